#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/proxy_error.h"

namespace tarnwick {

/// The `url` option as sign-ins are keyed by: trailing slashes removed, parsed as the HTTP
/// transport parses it (scheme and host in lower case), without its fragment.
[[nodiscard]] Result<std::string> canonical_resource_url(std::string_view url_option);

/// The store key of a server: the first 32 hexadecimal digits (lower case) of SHA-256 over
/// "tarnwick-auth-v1\n{canonical url}\n{client id or nothing}".
[[nodiscard]] Result<std::string> store_key(std::string_view canonical_url,
                                            std::string_view client_id);

/// The loopback port that a key's sign-ins first try: 20000 plus the key's first four bytes,
/// read big-endian, modulo 10000.
[[nodiscard]] std::uint16_t preferred_callback_port(std::string_view key);

}  // namespace tarnwick
