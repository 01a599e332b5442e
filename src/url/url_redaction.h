#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

/// `url` as it may appear in a log line: a password in the user-info part replaced by
/// `***`, everything else unchanged. Text without user-info comes back as it is.
[[nodiscard]] std::string redact_url_password(std::string_view url);

}  // namespace tarnwick
