/*
 * Orders keys that key_less cannot settle by first byte.
 */
#include "json/key_order.h"

namespace tarnwick::json_scan {

bool key_less_in_full(std::string_view a, std::string_view b) {
  // Bytes compare as unsigned, matching precedes.
  return a < b;
}

}  // namespace tarnwick::json_scan
