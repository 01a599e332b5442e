#include "cli/args.h"

namespace tarnwick {

std::string command_name(std::string_view argv0) { return std::string(argv0); }

std::variant<Args, CommandLineExit> parse_args(std::span<const std::string>, std::string_view) {
  return Args{};
}

}  // namespace tarnwick
