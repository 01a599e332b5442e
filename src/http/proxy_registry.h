#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/proxy_settings.h"

namespace tarnwick {

/// The current user's Internet Settings value ProxyServer, when ProxyEnable is the 32-bit
/// value 1 and ProxyServer is a string; nothing otherwise, and always where there is no
/// Windows registry.
[[nodiscard]] std::optional<std::string> enabled_registry_proxy_server();

/// The proxies of a ProxyServer text. A text that holds "=" is a list of scheme=address
/// pairs separated by ";" whose http and https pairs name the proxies of those schemes; one
/// malformed pair (no "=", or nothing before or after it) voids the whole list. Any other
/// text is one address for both schemes. An address without a scheme is used with http.
[[nodiscard]] ProxySettings proxy_settings_from_proxy_server(std::string_view text);

/// The proxies of the environment (read_proxy_settings over `lookup`); only when they name
/// no proxy at all, those of `registry_proxy_server` (when given), the environment's
/// NO_PROXY list still applying.
[[nodiscard]] ProxySettings choose_proxy_settings(
    const EnvironmentLookup& lookup, const std::optional<std::string>& registry_proxy_server);

/// choose_proxy_settings over the process environment and the current user's registry.
[[nodiscard]] ProxySettings system_proxy_settings();

}  // namespace tarnwick
