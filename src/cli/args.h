#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace tarnwick {

/// The parsed command line.
struct Args {
  std::optional<std::string> url;
  std::optional<std::string> command;
  std::optional<std::string> args;
  std::optional<std::string> pipe;
  std::uint64_t timeout = 30;
  bool verbose = false;
};

/// The early end of parsing: the help text (success) or an error text.
struct CommandLineExit {
  std::string text;
  bool is_help = false;
};

/// The program name shown in the usage line: the final path component of argv[0].
[[nodiscard]] std::string command_name(std::string_view argv0);

/// Parses the arguments after argv[0].
[[nodiscard]] std::variant<Args, CommandLineExit> parse_args(std::span<const std::string> arguments,
                                                             std::string_view command_name);

}  // namespace tarnwick
