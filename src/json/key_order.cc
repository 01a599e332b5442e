/*
 * Compares two keys as unsigned bytes, a prefix coming first.
 */
#include "json/key_order.h"

namespace tarnwick::key_order {

// Either key may be empty; equal keys give false.
bool key_less_in_full(std::string_view a, std::string_view b) {
  return a < b;
}

}  // namespace tarnwick::key_order
