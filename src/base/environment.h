#pragma once

#include <optional>
#include <string>

namespace tarnwick {

/// The value of the process's environment variable `name` (UTF-8 on Windows, whose names
/// ignore letter case), or nothing when it is not set. A variable set to "" is set.
[[nodiscard]] std::optional<std::string> environment_variable(const std::string& name);

}  // namespace tarnwick
