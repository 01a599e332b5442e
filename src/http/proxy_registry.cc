#include "http/proxy_registry.h"

#include <utility>

#include "base/ascii.h"
#include "base/environment.h"

namespace tarnwick {

namespace {

std::string_view trim_spaces(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t") + 1 - begin);
}

// One scheme=address pair into `settings`; false when the pair is malformed. Pairs for
// schemes other than http and https are accepted and not used; the first pair of a scheme
// counts.
bool take_pair(std::string_view pair, ProxySettings& settings) {
  const std::size_t equals = pair.find('=');
  if (equals == std::string_view::npos) return false;
  const std::string_view scheme = trim_spaces(pair.substr(0, equals));
  const std::string_view address = trim_spaces(pair.substr(equals + 1));
  if (scheme.empty() || address.empty()) return false;
  std::optional<ProxyServer>* slot = equals_ignoring_ascii_case(scheme, "http")    ? &settings.http
                                     : equals_ignoring_ascii_case(scheme, "https") ? &settings.https
                                                                                   : nullptr;
  if (slot != nullptr && !*slot) *slot = parse_proxy_server(address);
  return true;
}

}  // namespace

ProxySettings proxy_settings_from_proxy_server(std::string_view text) {
  ProxySettings settings;
  if (text.find('=') == std::string_view::npos) {
    settings.http = parse_proxy_server(text);
    settings.https = settings.http;
    return settings;
  }
  while (!text.empty()) {
    const std::size_t end = text.find(';');
    const std::string_view pair = trim_spaces(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Nothing between two separators (or after the last) is no pair at all.
    if (!pair.empty() && !take_pair(pair, settings)) return {};
  }
  return settings;
}

ProxySettings choose_proxy_settings(const EnvironmentLookup& lookup,
                                    const std::optional<std::string>& registry_proxy_server) {
  ProxySettings settings = read_proxy_settings(lookup);
  if (settings.http || settings.https || settings.all || !registry_proxy_server) return settings;
  ProxySettings registry = proxy_settings_from_proxy_server(*registry_proxy_server);
  registry.no_proxy = std::move(settings.no_proxy);
  return registry;
}

ProxySettings system_proxy_settings() {
  return choose_proxy_settings(environment_variable, enabled_registry_proxy_server());
}

}  // namespace tarnwick
