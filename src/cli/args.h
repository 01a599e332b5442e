#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/environment.h"
#include "cli/header_option.h"

namespace tarnwick {

/// What --auth asks of the OAuth sign-in: when the server asks (the default), never, sign in
/// now and exit, or forget the sign-in and exit.
enum class AuthMode { Auto, Off, Login, Logout };

/// The parsed command line.
struct Args {
  std::optional<std::string> url;
  std::optional<std::string> command;
  std::optional<std::string> args;
  std::optional<std::string> pipe;
  std::uint64_t timeout = 30;
  bool verbose = false;
  /// -H/--header, in the order given: sent to an HTTP upstream after the program's own.
  std::vector<HeaderOption> headers;
  /// --auth; absent means AuthMode::Auto.
  std::optional<AuthMode> auth;
  /// --client-id: the OAuth client to use instead of registering one.
  std::optional<std::string> client_id;

  bool operator==(const Args&) const = default;
};

/// The early end of parsing: the help text (success) or an error text.
struct CommandLineExit {
  std::string text;
  bool is_help = false;

  bool operator==(const CommandLineExit&) const = default;
};

/// The argument vector after its checks: the program name and the arguments after argv[0].
struct ArgumentVector {
  std::string command_name;
  std::vector<std::string> arguments;
};

/// The characters that separate path components: '/' on POSIX systems, also '\' on Windows.
inline constexpr std::string_view kPosixPathSeparators = "/";
inline constexpr std::string_view kWindowsPathSeparators = "\\/";

/// The program name shown in the usage line: the final path component of argv[0], or
/// argv[0] whole when it has none (it ends in ".." or is a bare root).
[[nodiscard]] std::string command_name(std::string_view argv0,
                                       std::string_view separators = kPosixPathSeparators);

/// Checks every element for UTF-8 and the vector for a program name. On failure gives the
/// whole message for standard error ("Invalid utf8: ..." or "No program name, argv is
/// empty", with its line feed); the process then ends with status 1.
[[nodiscard]] std::expected<ArgumentVector, std::string> read_argument_vector(
    std::span<const char* const> argv, std::string_view separators = kPosixPathSeparators);

/// The message for an argument that is not valid Unicode: "Invalid utf8: ", `shown` (the
/// argument with its invalid parts as U+FFFD) and a line feed.
[[nodiscard]] std::string invalid_argument_message(std::string_view shown);

/// Parses the arguments after argv[0]; the first fault ends parsing. ${NAME} in a header
/// value is read through `lookup`, the process's environment by default.
[[nodiscard]] std::variant<Args, CommandLineExit> parse_args(
    std::span<const std::string> arguments, std::string_view command_name,
    const EnvironmentLookup& lookup = environment_variable);

/// The candidate option name most like the unknown argument `guess` (valid UTF-8).
[[nodiscard]] std::string_view suggest_option(std::string_view guess);

/// The help text, every line ended by a line feed.
[[nodiscard]] std::string help_text(std::string_view command_name);

/// Everything an early end writes: the help and one more line feed, or the error text,
/// an empty line and the "Run ... --help" hint.
[[nodiscard]] std::string command_line_exit_output(const CommandLineExit& exit,
                                                   std::string_view command_name);

}  // namespace tarnwick
