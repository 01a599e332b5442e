#include "http/proxy_settings.h"

#if defined(_WIN32)
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <sys/socket.h>
#endif

#include <charconv>
#include <initializer_list>

#include "base/ascii.h"
#include "base/environment.h"
#include "url/url.h"
#include "url/url_host.h"

namespace tarnwick {
namespace {

constexpr std::string_view kDefaultProxyScheme = "http://";

// Proxy URLs are read like http URLs, whatever their scheme.
constexpr UrlScheme kProxySchemes[] = {
    {"http", 80},      {"https", 443},   {"socks4", 1080},
    {"socks4a", 1080}, {"socks5", 1080}, {"socks5h", 1080},
};

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string_view strip_brackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

// The first of `names` that holds a usable proxy address.
std::optional<ProxyServer> first_proxy(const EnvironmentLookup& lookup,
                                       std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (auto value = lookup(name)) {
      if (auto proxy = parse_proxy_server(*value)) return proxy;
    }
  }
  return std::nullopt;
}

std::optional<std::string> first_non_empty(const EnvironmentLookup& lookup,
                                           std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (auto value = lookup(name); value && !trim_blanks(*value).empty()) return value;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ProxyServer> parse_proxy_server(std::string_view value) {
  value = trim_blanks(value);
  if (value.empty()) return std::nullopt;
  std::string text(value);
  if (text.find("://") == std::string::npos) text.insert(0, kDefaultProxyScheme);
  auto url = parse_url(text, nullptr, kProxySchemes);
  if (!url) return std::nullopt;
  ProxyServer proxy;
  proxy.url = url->scheme + "://" + url->host + ":" + std::to_string(url->effective_port());
  if (!url->username.empty() || !url->password.empty()) {
    proxy.username = percent_decode(url->username);
    if (!url->password.empty()) proxy.password = percent_decode(url->password);
  }
  return proxy;
}

std::optional<NoProxyList::IpRange> NoProxyList::parse_range(std::string_view entry) {
  std::string_view address = entry;
  std::optional<unsigned> prefix;
  if (const std::size_t slash = entry.find('/'); slash != std::string_view::npos) {
    address = entry.substr(0, slash);
    const std::string_view bits = entry.substr(slash + 1);
    unsigned value = 0;
    auto [end, error] = std::from_chars(bits.data(), bits.data() + bits.size(), value);
    if (error != std::errc() || end != bits.data() + bits.size() || bits.empty()) {
      return std::nullopt;
    }
    prefix = value;
  }
  const std::string text(strip_brackets(address));
  IpRange range;
  if (inet_pton(AF_INET, text.c_str(), range.address.data()) == 1) {
    range.family = AF_INET;
    range.prefix_bits = prefix.value_or(32);
    if (range.prefix_bits > 32) return std::nullopt;
  } else if (inet_pton(AF_INET6, text.c_str(), range.address.data()) == 1) {
    range.family = AF_INET6;
    range.prefix_bits = prefix.value_or(128);
    if (range.prefix_bits > 128) return std::nullopt;
  } else {
    return std::nullopt;
  }
  return range;
}

NoProxyList NoProxyList::parse(std::string_view text) {
  NoProxyList list;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view raw = trim_blanks(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (raw.empty()) continue;
    if (raw == "*") {
      list.everything_ = true;
    } else if (auto range = parse_range(raw)) {
      list.ranges_.push_back(*range);
    } else {
      std::string_view name = raw;
      if (name.starts_with("*.")) name.remove_prefix(2);
      if (name.starts_with('.')) name.remove_prefix(1);
      // A port after a host name is not looked at: the entry covers every port.
      if (const std::size_t colon = name.rfind(':'); colon != std::string_view::npos) {
        name = name.substr(0, colon);
      }
      if (name.ends_with('.')) name.remove_suffix(1);
      // Compared with hosts as URLs normalise them (IDNA, IPv4 forms), where possible.
      if (name.empty()) continue;
      auto host = parse_host(name);
      if (auto address = host ? parse_range(*host) : std::nullopt) {
        list.ranges_.push_back(*address);
      } else {
        list.names_.push_back(host ? std::move(*host) : ascii_lowercase(name));
      }
    }
  }
  return list;
}

bool NoProxyList::in_ranges(const IpRange& address) const {
  for (const IpRange& range : ranges_) {
    if (range.family != address.family) continue;
    const unsigned full_bytes = range.prefix_bits / 8;
    const unsigned rest_bits = range.prefix_bits % 8;
    bool inside = std::equal(range.address.begin(), range.address.begin() + full_bytes,
                             address.address.begin());
    if (inside && rest_bits != 0) {
      const auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest_bits));
      inside = (range.address[full_bytes] & mask) == (address.address[full_bytes] & mask);
    }
    if (inside) return true;
  }
  return false;
}

bool NoProxyList::matches(std::string_view host) const {
  if (everything_) return true;
  if (host.find('/') == std::string_view::npos) {
    if (auto address = parse_range(host)) return in_ranges(*address);
  }
  std::string name = ascii_lowercase(host);
  if (name.ends_with('.')) name.pop_back();
  for (const std::string& entry : names_) {
    if (name == entry) return true;
    if (name.size() > entry.size() && name.ends_with(entry) &&
        name[name.size() - entry.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

const ProxyServer* ProxySettings::proxy_for(std::string_view scheme, std::string_view host) const {
  const std::optional<ProxyServer>* chosen = &all;
  if (scheme == "http" && http) chosen = &http;
  if (scheme == "https" && https) chosen = &https;
  if (!*chosen || no_proxy.matches(host)) return nullptr;
  return &**chosen;
}

ProxySettings read_proxy_settings(const EnvironmentLookup& lookup) {
  ProxySettings settings;
  // Under CGI, HTTP_PROXY may come from a request's "Proxy:" header, so it is not trusted.
  if (!lookup("REQUEST_METHOD")) settings.http = first_proxy(lookup, {"HTTP_PROXY", "http_proxy"});
  settings.https = first_proxy(lookup, {"HTTPS_PROXY", "https_proxy"});
  settings.all = first_proxy(lookup, {"ALL_PROXY", "all_proxy"});
  if (auto list = first_non_empty(lookup, {"NO_PROXY", "no_proxy"})) {
    settings.no_proxy = NoProxyList::parse(*list);
  }
  return settings;
}

ProxySettings proxy_settings_from_environment() {
  return read_proxy_settings(environment_variable);
}

}  // namespace tarnwick
