#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/proxy_error.h"
#include "url/percent_encoding.h"

namespace tarnwick {

/// A scheme the parser accepts, with the port that the serialisation leaves out for it.
struct UrlScheme {
  std::string_view name;
  std::optional<std::uint16_t> default_port;
};

/// The schemes of the upstream and its redirects.
inline constexpr UrlScheme kHttpSchemes[] = {{"http", 80}, {"https", 443}};

/// A parsed URL of a scheme that has a host (http, https). Components are kept in their
/// serialised, percent-encoded forms.
struct Url {
  std::string scheme;
  std::string username;
  std::string password;
  std::string host;                   // the serialised host: name, IPv4 or [IPv6]
  std::optional<std::uint16_t> port;  // absent when it is the scheme's default
  std::optional<std::uint16_t> default_port;
  std::string path;  // "/" and the segments joined by "/"
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  /// The whole URL, as the WHATWG URL Standard serialises it.
  [[nodiscard]] std::string href() const;
  /// The URL that goes on the wire: no user name, password or fragment.
  [[nodiscard]] std::string request_url() const;
  /// The explicit port, else the scheme's default (0 when the scheme has none).
  [[nodiscard]] std::uint16_t effective_port() const;

  bool operator==(const Url&) const = default;
};

/// Parses `text` as the WHATWG URL Standard's basic URL parser does, against `base` when
/// given (a relative reference is resolved against it). Fails for a scheme not in `schemes`
/// (http and https unless told otherwise) and for every text the standard fails.
[[nodiscard]] Result<Url> parse_url(std::string_view text, const Url* base = nullptr,
                                    std::span<const UrlScheme> schemes = kHttpSchemes);

/// Where parse_url would find a non-empty password in `text`, as byte offsets [first, last)
/// of `text`, reading any scheme as it reads http's; also when it would refuse the text after
/// the user-info (for instance for its host). nullopt when there is none.
[[nodiscard]] std::optional<std::pair<std::size_t, std::size_t>> find_url_password(
    std::string_view text);

}  // namespace tarnwick
