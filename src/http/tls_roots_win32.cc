#include "http/tls_roots.h"

#include "built_in_roots.inc"

namespace tarnwick {

std::string_view built_in_root_certificates() {
  return {kBuiltInRoots, sizeof kBuiltInRoots - 1};
}

}  // namespace tarnwick
