#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tarnwick {

/// The value of the environment variable `name` as UTF-8, or nothing when it is not set. On
/// POSIX systems the bytes of getenv; on Windows the wide environment (GetEnvironmentVariableW,
/// names in any letter case), each unpaired surrogate as U+FFFD, so a value is not narrowed
/// through the ANSI code page.
[[nodiscard]] std::optional<std::string> environment_variable(const char* name);

/// Looks up an environment variable: its value, or nullopt when it is not set. Code that
/// reads the environment takes one, so tests can give it a made-up environment.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

}  // namespace tarnwick
