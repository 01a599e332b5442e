#pragma once

#include <string>

namespace tarnwick {

/// The operating system's text for an error number: strerror's on POSIX systems; on
/// Windows FormatMessageW's for a GetLastError code, without its line break.
[[nodiscard]] std::string os_error_text(int error_number);

}  // namespace tarnwick
