/*
 * Puts the path into one fixed refusal sentence, returned by value.
 */
#include "auth/private_files.h"

namespace tarnwick {

std::string open_to_others_message(std::string_view path) {
  return "Token store " + std::string(path) + " is open to other users; not used";
}

}  // namespace tarnwick
