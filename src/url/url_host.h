#pragma once

#include <string>
#include <string_view>

#include "base/proxy_error.h"

namespace tarnwick {

/// Parses the host of an http(s) URL as the WHATWG URL Standard's host parser does and gives
/// its serialisation: a bracketed IPv6 address in its shortest form, a dotted-decimal IPv4
/// address (from any of the decimal, octal, hexadecimal and short forms), or a domain in
/// ASCII (percent-decoded, mapped by UTS #46, without forbidden code points).
[[nodiscard]] Result<std::string> parse_host(std::u32string_view input);

/// parse_host over UTF-8 text.
[[nodiscard]] Result<std::string> parse_host(std::string_view input);

}  // namespace tarnwick
