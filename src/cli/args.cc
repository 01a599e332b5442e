/*
 * Turns the program's arguments into either a filled Args or a text to print before exiting.
 * read_argument_vector comes first: it checks the UTF-8 that the later steps rely on and splits
 * off the program name. parse_args then goes through the rest from left to right, looks each
 * option up in one table, stores its value and stops at the first fault. An unknown option is
 * answered with the closest known name, found by comparing groups of three characters.
 * command_line_exit_output gives the exit text its final form.
 */
#include "cli/args.h"

#include <algorithm>
#include <array>
#include <limits>

#include "base/text.h"

namespace tarnwick {

namespace {

// The short and the long name of an option share one field, so "-u a --url b" is caught as a
// duplicate.
enum class Field { Url, Command, ArgsText, Pipe, Timeout, Verbose, Header, Auth, ClientId };

// What an option takes: nothing (a flag), one value, or one value each time it is given.
enum class Takes { Nothing, OneValue, EachTime };

struct OptionName {
  std::string_view name;
  Field field;
  Takes takes;
};

// The only table parse_args matches against. A new option also has to be entered in kCandidates to
// be suggested and in help_text to be shown.
constexpr std::array<OptionName, 16> kOptions = {{
    {"-u", Field::Url, Takes::OneValue},
    {"--url", Field::Url, Takes::OneValue},
    {"-c", Field::Command, Takes::OneValue},
    {"--command", Field::Command, Takes::OneValue},
    {"-a", Field::ArgsText, Takes::OneValue},
    {"--args", Field::ArgsText, Takes::OneValue},
    {"-p", Field::Pipe, Takes::OneValue},
    {"--pipe", Field::Pipe, Takes::OneValue},
    {"-t", Field::Timeout, Takes::OneValue},
    {"--timeout", Field::Timeout, Takes::OneValue},
    {"-v", Field::Verbose, Takes::Nothing},
    {"--verbose", Field::Verbose, Takes::Nothing},
    {"-H", Field::Header, Takes::EachTime},
    {"--header", Field::Header, Takes::EachTime},
    {"--auth", Field::Auth, Takes::OneValue},
    {"--client-id", Field::ClientId, Takes::OneValue},
}};

// The suggestion candidates: the first twelve option names, the help words, then the names
// added since. Ties go to the earlier candidate, so a later name changes a suggestion only
// where it is strictly closer.
constexpr std::array<std::string_view, 18> kCandidates = {
    "-u",     "--url",  "-c", "--command", "-a",     "--args",
    "-p",     "--pipe", "-t", "--timeout", "-v",     "--verbose",
    "--help", "help",   "-H", "--header",  "--auth", "--client-id"};

bool is_help_word(std::string_view argument) {
  return argument == "--help" || argument == "help";
}

// Matches the whole argument, so "--url=x" and "-vv" are unknown options. The pointer goes into
// the constant table and stays valid.
const OptionName* find_option(std::string_view argument) {
  auto it = std::find_if(kOptions.begin(), kOptions.end(),
                         [&](const OptionName& option) { return option.name == argument; });
  return it == kOptions.end() ? nullptr : &*it;
}

using Trigram = std::array<char32_t, 3>;

// The m + 1 trigrams of the characters of `text` (valid UTF-8), as if padded with two spaces
// in front and one behind.
std::vector<Trigram> trigrams(std::string_view text) {
  // Works on characters, not bytes, so that a non-ASCII letter counts once.
  const std::u32string s = decode_utf8(text);
  // Takes a signed index because the first window starts at -2; any place outside the text reads
  // as a space.
  auto at = [&](std::ptrdiff_t i) -> char32_t {
    return i < 0 || i >= static_cast<std::ptrdiff_t>(s.size()) ? U' ' : s[i];
  };
  std::vector<Trigram> result;
  result.reserve(s.size() + 1);
  // Runs one step past the last character to take in the trailing space. For "-u" the windows are
  // "  -", " -u" and "-u ". An empty text still yields one window of three spaces, so the result
  // is never empty and similarity can divide by its size.
  for (std::ptrdiff_t i = 0; i <= static_cast<std::ptrdiff_t>(s.size()); ++i) {
    result.push_back({at(i - 2), at(i - 1), at(i)});
  }
  return result;
}

// The share of the guess's trigrams that also occur in the candidate. The guess "--ur" has five,
// of which "--url" contains all but "ur ", giving 4 / 5 = 0.8. The measure is one-sided: extra
// trigrams in the candidate cost nothing.
float similarity(const std::vector<Trigram>& guess, std::string_view candidate) {
  const std::vector<Trigram> theirs = trigrams(candidate);
  std::size_t shared = 0;
  for (const Trigram& t : guess) {
    if (std::find(theirs.begin(), theirs.end(), t) != theirs.end()) ++shared;
  }
  const float score = static_cast<float>(shared) / static_cast<float>(guess.size());
  return score >= 0.0f && score <= 1.0f ? score : 0.0f;
}

// Reasons for an unreadable timeout, in the words users of the option see.
constexpr std::string_view kEmptyNumber = "cannot parse integer from empty string";
constexpr std::string_view kInvalidDigit = "invalid digit found in string";
constexpr std::string_view kNumberTooLarge = "number too large to fit in target type";
constexpr std::string_view kDuplicateValue = "duplicate values provided";
constexpr std::string_view kBadAuthMode = "expected auto, off, login or logout";
constexpr std::string_view kEmptyClientId = "expected a client id";

// Exact, lower-case words only; anything else, the empty text included, gives nullopt.
std::optional<AuthMode> parse_auth_mode(std::string_view text) {
  if (text == "auto") return AuthMode::Auto;
  if (text == "off") return AuthMode::Off;
  if (text == "login") return AuthMode::Login;
  if (text == "logout") return AuthMode::Logout;
  return std::nullopt;
}

// An unsigned decimal with an optional "+", checked from left to right so the first
// fault met decides the reason.
std::expected<std::uint64_t, std::string_view> parse_timeout(std::string_view text) {
  if (text.empty()) return std::unexpected(kEmptyNumber);
  // Only one sign is dropped, and only when something follows it: "+" alone and "++5" both fail on
  // the plus as an invalid digit.
  if (text.size() > 1 && text.front() == '+') text.remove_prefix(1);
  std::uint64_t value = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : text) {
    if (c < '0' || c > '9') return std::unexpected(kInvalidDigit);
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checked before the multiplication, which would otherwise wrap around unnoticed. The maximum
    // is 18446744073709551615: after 1844674407370955161 a final 5 still fits and a 6 does not.
    // The first comparison keeps the product in the second from overflowing.
    if (value > kMax / 10 || value * 10 > kMax - digit) return std::unexpected(kNumberTooLarge);
    value = value * 10 + digit;
  }
  return value;
}

CommandLineExit error_exit(std::string text) {
  return CommandLineExit{std::move(text), false};
}

std::string unrecognized(std::string_view argument) {
  return "Unrecognized argument: " + std::string(argument) + "\n";
}

std::string unknown_option(std::string_view argument) {
  return "Unrecognized argument: \"" + std::string(argument) + "\". Did you mean \"" +
         std::string(suggest_option(argument)) + "\"?\n";
}

std::string value_error(std::string_view option, std::string_view value, std::string_view reason) {
  return "Error parsing option '" + std::string(option) + "' with value '" + std::string(value) +
         "': " + std::string(reason) + "\n";
}

// Gives nullptr for the fields that are not plain text: timeout, verbose, header and auth.
std::optional<std::string>* text_field(Args& args, Field field) {
  switch (field) {
    case Field::Url:
      return &args.url;
    case Field::Command:
      return &args.command;
    case Field::ArgsText:
      return &args.args;
    case Field::Pipe:
      return &args.pipe;
    case Field::ClientId:
      return &args.client_id;
    default:
      return nullptr;
  }
}

// Stores one option value; gives the reason when it cannot be stored.
std::optional<std::string> store_value(Args& args, bool& timeout_given, Field field,
                                       const std::string& value, const EnvironmentLookup& lookup) {
  // Headers may repeat, so this branch has no duplicate check of its own; the reader is handed the
  // headers collected so far along with the new text.
  if (field == Field::Header) {
    auto header = read_header_option(value, args.headers, lookup);
    if (!header) return std::move(header.error());
    args.headers.push_back(std::move(*header));
    return std::nullopt;
  }
  if (field == Field::Timeout) {
    // Comes before the parsing, so a second timeout is reported as a duplicate even when its value
    // is unreadable.
    if (timeout_given) return std::string(kDuplicateValue);
    auto timeout = parse_timeout(value);
    if (!timeout) return std::string(timeout.error());
    args.timeout = *timeout;
    timeout_given = true;
    return std::nullopt;
  }
  if (field == Field::Auth) {
    // Here the optional itself records that the option was given. A bad mode leaves it empty, but
    // parse_args stops at that error.
    if (args.auth) return std::string(kDuplicateValue);
    args.auth = parse_auth_mode(value);
    if (!args.auth) return std::string(kBadAuthMode);
    return std::nullopt;
  }
  // Not null here: header, timeout and auth have returned above, and verbose takes no value and so
  // never gets this far.
  std::optional<std::string>* slot = text_field(args, field);
  // Tests for presence, not content: an empty url given first still makes a second one a
  // duplicate.
  if (slot->has_value()) return std::string(kDuplicateValue);
  // An empty client id would silently mean "register one".
  if (field == Field::ClientId && value.empty()) return std::string(kEmptyClientId);
  *slot = value;
  return std::nullopt;
}

}  // namespace

// `separators` is a set of characters, each of which divides the path. Where no usable name is
// found, as in "/" or a path ending in "..", the text is returned unchanged.
std::string command_name(std::string_view argv0, std::string_view separators) {
  // The last component that is neither empty nor "."; "a/b/" and "a/b/." both name b.
  std::string_view rest = argv0;
  std::string_view last;
  while (!rest.empty()) {
    // Works from the end. For "a/b/." the first component is ".", which is skipped; the rest is
    // then "a/b", whose last component "b" is the name.
    const std::size_t slash = rest.find_last_of(separators);
    const std::string_view component =
        slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(0, slash);
    if (!component.empty() && component != ".") {
      last = component;
      break;
    }
  }
  if (last.empty() || last == "..") return std::string(argv0);
  return std::string(last);
}

// Expects null-terminated strings. The program name is checked like the others, and the first
// element that is not UTF-8 decides the message, shown in a lossy but printable form.
std::expected<ArgumentVector, std::string> read_argument_vector(std::span<const char* const> argv,
                                                                std::string_view separators) {
  for (const char* element : argv) {
    const std::string_view bytes(element);
    if (!is_valid_utf8(bytes)) return std::unexpected(invalid_argument_message(to_utf8_lossy(bytes)));
  }
  // Has to come before argv[0] and argv.begin() + 1 are used; the loop above simply does nothing
  // for an empty vector.
  if (argv.empty()) return std::unexpected(std::string("No program name, argv is empty\n"));
  ArgumentVector vector{command_name(argv[0], separators), {}};
  vector.arguments.assign(argv.begin() + 1, argv.end());
  return vector;
}

std::string invalid_argument_message(std::string_view shown) {
  std::string message = "Invalid utf8: ";
  message.append(shown).push_back('\n');
  return message;
}

std::variant<Args, CommandLineExit> parse_args(std::span<const std::string> arguments,
                                               std::string_view command_name,
                                               const EnvironmentLookup& lookup) {
  Args args;
  bool timeout_given = false;
  // Help is only noted, not returned at once, because a fault further on takes precedence: "--help
  // -v" and "--help x" are errors, while "--help --" still shows the help.
  bool help_seen = false;
  bool options_ended = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (!options_ended && is_help_word(argument)) {
      help_seen = true;
      continue;
    }
    // There are no positional arguments, so whatever follows "--" is refused, even a help word or
    // a second "--". An empty argument ends up here too.
    if (options_ended || !argument.starts_with('-')) return error_exit(unrecognized(argument));
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    if (help_seen) return error_exit("Trailing arguments are not allowed after `help`.");
    const OptionName* option = find_option(argument);
    if (option == nullptr) return error_exit(unknown_option(argument));
    // Verbose is the only flag, so the table's field is not consulted; another flag would need a
    // distinction here.
    if (option->takes == Takes::Nothing) {
      args.verbose = true;
      continue;
    }
    if (i + 1 == arguments.size()) {
      return error_exit("No value provided for option '" + argument + "'.\n");
    }
    // The next argument is taken as the value whatever it looks like: "-u -v" sets the url to
    // "-v", and "-u --help" does not ask for help. The increment keeps the loop from reading it
    // again as an option.
    const std::string& value = arguments[++i];
    if (auto reason = store_value(args, timeout_given, option->field, value, lookup)) {
      return error_exit(value_error(argument, value, *reason));
    }
  }
  if (help_seen) return CommandLineExit{help_text(command_name), true};
  return args;
}

std::string_view suggest_option(std::string_view guess) {
  const std::vector<Trigram> mine = trigrams(guess);
  std::string_view best = kCandidates.front();
  // Lower than the lowest possible score of 0, so the first candidate is always taken and the
  // answer is a real option name even when nothing matches.
  float best_score = -1.0f;
  // Strictly greater keeps the earliest of equal scores, as a stable sort would.
  for (std::string_view candidate : kCandidates) {
    const float score = similarity(mine, candidate);
    if (score > best_score) {
      best = candidate;
      best_score = score;
    }
  }
  return best;
}

// Written by hand, not built from kOptions, so the two have to be changed together.
std::string help_text(std::string_view command_name) {
  std::string text = "Usage: ";
  text.append(command_name);
  text.append(
      " [-u <url>] [-c <command>] [-a <args>] [-p <pipe>] [-t <timeout>] [-v] [-H <header>]"
      " [--auth <mode>] [--client-id <id>]\n"
      "\n"
      "Tarnwick - Proxies MCP requests to remote HTTP-based or STDIO-based MCP servers\n"
      "\n"
      "Options:\n"
      "  -u, --url         URL of the remote HTTP-based MCP server to proxy requests to\n"
      "  -c, --command     command to execute for STDIO-based MCP server\n"
      "  -a, --args        arguments for the STDIO-based MCP server command\n"
      "  -p, --pipe        path to named pipe for named pipe-based MCP server (Unix:\n"
      "                    /path/to/pipe, Windows: pipename or \\\\.\\pipe\\pipename)\n"
      "  -t, --timeout     timeout in seconds for HTTP requests (ignored for STDIO and\n"
      "                    named pipe)\n"
      "  -v, --verbose     enable verbose logging\n"
      "  -H, --header      HTTP header \"Name: value\" for the MCP server; repeat for\n"
      "                    more; ${NAME} in a value is read from the environment\n"
      "  --auth            OAuth sign-in: auto (default: when the server asks), off,\n"
      "                    login (sign in now, then exit), logout (forget, then exit)\n"
      "  --client-id       OAuth client to use instead of registering one: a client\n"
      "                    id, or the https URL of a client metadata document\n"
      "  --help, help      display usage information\n");
  return text;
}

// Help is printed as it is with one more line break. An error gets a hint after it; where its text
// already ends in a line break, the one added here leaves a blank line between them.
std::string command_line_exit_output(const CommandLineExit& exit, std::string_view command_name) {
  if (exit.is_help) return exit.text + "\n";
  std::string output = exit.text;
  output.append("\nRun ");
  output.append(command_name);
  output.append(" --help for more information.\n");
  return output;
}

}  // namespace tarnwick
