#include "http/tls_roots.h"

namespace tarnwick {

std::string_view built_in_root_certificates() {
  return {};
}

}  // namespace tarnwick
