#include "http/proxy_registry.h"

namespace tarnwick {

std::optional<std::string> enabled_registry_proxy_server() {
  return std::nullopt;
}

}  // namespace tarnwick
