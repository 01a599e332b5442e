#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/environment.h"

namespace tarnwick {

/// A proxy as handed to libcurl: "scheme://host:port" and its Basic credentials.
struct ProxyServer {
  std::string url;
  std::optional<std::string> username;
  std::optional<std::string> password;

  bool operator==(const ProxyServer&) const = default;
};

/// The proxy address `value` of an environment variable ("host:port" means http), or
/// nullopt when it is empty or unusable (not a URL, an unknown scheme, no host).
[[nodiscard]] std::optional<ProxyServer> parse_proxy_server(std::string_view value);

/// The hosts of a NO_PROXY list: "*", host names (a name also covers its subdomains; a
/// leading "." or "*." is ignored), IP addresses and CIDR ranges, separated by commas.
class NoProxyList {
 public:
  NoProxyList() = default;
  [[nodiscard]] static NoProxyList parse(std::string_view text);

  /// Whether `host` (a name, an IPv4 address or a bracketed IPv6 address) is reached directly.
  [[nodiscard]] bool matches(std::string_view host) const;

 private:
  struct IpRange {
    int family = 0;
    std::array<std::uint8_t, 16> address{};
    unsigned prefix_bits = 0;
  };
  [[nodiscard]] static std::optional<IpRange> parse_range(std::string_view entry);
  [[nodiscard]] bool in_ranges(const IpRange& address) const;

  bool everything_ = false;
  std::vector<std::string> names_;
  std::vector<IpRange> ranges_;
};

/// The proxies of the run, read from the environment once when the client is created.
struct ProxySettings {
  std::optional<ProxyServer> http;   // HTTP_PROXY / http_proxy
  std::optional<ProxyServer> https;  // HTTPS_PROXY / https_proxy
  std::optional<ProxyServer> all;    // ALL_PROXY / all_proxy
  NoProxyList no_proxy;

  /// The proxy for a target with this scheme and host, or nullptr for a direct connection.
  /// A scheme-specific proxy wins over ALL_PROXY.
  [[nodiscard]] const ProxyServer* proxy_for(std::string_view scheme, std::string_view host) const;
};

/// The settings from HTTP_PROXY, http_proxy (both ignored when REQUEST_METHOD is set),
/// HTTPS_PROXY, https_proxy, ALL_PROXY, all_proxy, NO_PROXY and no_proxy; the upper-case
/// name is tried first, and an empty or unusable value counts as not set.
[[nodiscard]] ProxySettings read_proxy_settings(const EnvironmentLookup& lookup);

/// read_proxy_settings over the process environment.
[[nodiscard]] ProxySettings proxy_settings_from_environment();

}  // namespace tarnwick
