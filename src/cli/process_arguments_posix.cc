/*
 * Passes argv to read_argument_vector with its default separator, '/'.
 */
#include "cli/process_arguments.h"

namespace tarnwick {

std::expected<ArgumentVector, std::string> process_argument_vector(
    std::span<const char* const> argv) {
  return read_argument_vector(argv);
}

}  // namespace tarnwick
