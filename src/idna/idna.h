#pragma once

#include <string>
#include <string_view>

#include "base/proxy_error.h"

namespace tarnwick {

/// A domain as URLs carry it, in ASCII: UTS #46 ToASCII with nontransitional processing,
/// CheckBidi and CheckJoiners, without the STD3 rules or a DNS length check. Fails when
/// processing records an error or the result is empty.
[[nodiscard]] Result<std::string> domain_to_ascii(std::u32string_view domain);

}  // namespace tarnwick
