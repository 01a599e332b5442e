#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/environment.h"

namespace tarnwick {

/// A header given with -H/--header, sent to the MCP server: its name as typed and its value
/// with every ${NAME} replaced.
struct HeaderOption {
  std::string name;
  std::string value;

  bool operator==(const HeaderOption&) const = default;
};

/// Reads a -H/--header value "Name: value". The name is an HTTP token, neither one of the
/// headers tarnwick sets itself nor one of `earlier` (names compare in any letter case);
/// the spaces and tabs after the colon are dropped and each ${NAME} ([A-Za-z_][A-Za-z0-9_]*)
/// is replaced by the variable's value from `lookup`. On failure gives the reason, in the
/// words of the option error; it never holds a variable's value.
[[nodiscard]] std::expected<HeaderOption, std::string> read_header_option(
    std::string_view text, std::span<const HeaderOption> earlier, const EnvironmentLookup& lookup);

/// Whether tarnwick sets the header `name` itself (any letter case), so -H may not.
[[nodiscard]] bool is_own_header(std::string_view name);

/// Whether `headers` hold an Authorization header: the user's own credentials.
[[nodiscard]] bool has_authorization_header(std::span<const HeaderOption> headers);

}  // namespace tarnwick
