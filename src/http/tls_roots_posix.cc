#include <unistd.h>

#include <cstdlib>

#include "http/tls_roots.h"

namespace tarnwick {

TrustedRoots find_trusted_roots() {
  const EnvironmentLookup environment = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  const FileExists exists = [](const char* path) { return ::access(path, F_OK) == 0; };
  return choose_system_roots(environment, exists, built_in_root_certificates());
}

}  // namespace tarnwick
