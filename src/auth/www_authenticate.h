#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/proxy_error.h"

namespace tarnwick {

/// One challenge of a WWW-Authenticate field (RFC 9110 section 11.6.1): its scheme and
/// either a token68 or its parameters, names in lower case, quoted values unquoted.
struct AuthChallenge {
  std::string scheme;
  std::optional<std::string> token68;
  std::vector<std::pair<std::string, std::string>> params;

  /// The value of the parameter `name` (lower case), or nullptr.
  [[nodiscard]] const std::string* param(std::string_view name) const;

  bool operator==(const AuthChallenge&) const = default;
};

/// Reads a WWW-Authenticate field value as a list of challenges. Fails with the byte offset
/// of the first text that the grammar does not allow, and for a parameter given twice in one
/// challenge.
[[nodiscard]] Result<std::vector<AuthChallenge>> parse_www_authenticate(std::string_view value);

/// What a Bearer challenge (RFC 6750, RFC 9728) asks for.
struct BearerChallenge {
  std::optional<std::string> resource_metadata;
  std::optional<std::string> scope;
  std::optional<std::string> error;

  bool operator==(const BearerChallenge&) const = default;
};

/// The first Bearer challenge among the values of every WWW-Authenticate field of one
/// answer; a field value that does not parse is passed over. nullopt when none has one.
[[nodiscard]] std::optional<BearerChallenge> find_bearer_challenge(
    std::span<const std::string> field_values);

}  // namespace tarnwick
