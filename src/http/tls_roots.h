#pragma once

#include <string_view>

namespace tarnwick {

/// The root certificates an HTTPS server must chain to, as PEM text built into the program
/// (the Mozilla set, on Windows, where the system's certificate store is not consulted);
/// empty where the system's own public root set is used.
[[nodiscard]] std::string_view built_in_root_certificates();

}  // namespace tarnwick
