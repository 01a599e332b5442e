#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/proxy_error.h"

namespace tarnwick {

/// An absolute URL taken apart, its user info percent-decoded and removed.
struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case, may be empty; an IPv6 address keeps its brackets
  std::string port;    // the explicit port, else the scheme's default (empty when unknown)
  std::string url;     // the whole URL without user info
  std::optional<std::string> username;
  std::optional<std::string> password;

  bool operator==(const UrlParts&) const = default;
};

/// Parses `text` as an absolute URL with any scheme; fails with the parser's reason.
[[nodiscard]] Result<UrlParts> parse_url(std::string_view text);

/// `text` with every %XX (two hexadecimal digits) replaced by its byte.
[[nodiscard]] std::string percent_decode(std::string_view text);

/// Whether `a` and `b` name the same host and port (where credentials may go).
[[nodiscard]] bool same_host_and_port(const UrlParts& a, const UrlParts& b);

}  // namespace tarnwick
