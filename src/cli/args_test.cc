/*
 * Checks the command line from the raw argument vector to the text written on an early end, with
 * tables of input and expected result. The parse helper supplies a fixed program name and a small
 * stand-alone environment, so no result hangs on the variables of the machine that runs the tests.
 * Accepted lines are compared as parsed values and faults by their exact text, so a changed word
 * in a message fails here. In the table loops SCOPED_TRACE names the current case; a failed ASSERT
 * ends the whole test there, while a failed EXPECT lets the loop go on.
 */
#include "cli/args.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarnwick {
namespace {

// The environment of these tests: only TOKEN is set.
std::optional<std::string> test_environment(const char* name) {
  // The view makes this a comparison of characters; comparing the bare pointers would depend on
  // where the two texts are stored.
  if (std::string_view(name) == "TOKEN") return "s3cr3t";
  return std::nullopt;
}

// Taking the vector by value lets a test pass a braced list. The vector is gone when this returns,
// which is harmless because both result types own their strings.
std::variant<Args, CommandLineExit> parse(std::vector<std::string> arguments) {
  return parse_args(arguments, "tarnwick", test_environment);
}

// Args with the given fields; the defaults are absent texts, timeout 30 and verbose false.
Args make_args(std::optional<std::string> url, std::optional<std::string> command,
               std::optional<std::string> args_text, std::optional<std::string> pipe,
               std::uint64_t timeout, bool verbose) {
  // The headers, auth and client_id keep their defaults, so comparing with this value also demands
  // that none of them was set by the parser.
  Args args;
  args.url = std::move(url);
  args.command = std::move(command);
  args.args = std::move(args_text);
  args.pipe = std::move(pipe);
  args.timeout = timeout;
  args.verbose = verbose;
  return args;
}

// The brackets show where arguments begin and end, and make an empty one visible: "-c" and "" give
// "[-c][]".
std::string join(const std::vector<std::string>& arguments) {
  std::string text;
  for (const auto& a : arguments) text += "[" + a + "]";
  return text;
}

// An option takes the next argument as its value whatever it looks like, so "-u --help" sets the
// URL to "--help" and asks for no help. A "--" in option position is accepted with nothing after
// it. Repeating -v is harmless, unlike repeating an option with a value. The timeout may have a
// plus sign or leading zeros and reaches 18446744073709551615, the largest 64-bit value. An empty
// value counts as given: "-c" with "" yields a present, empty command.
TEST(ParseArgsTest, AcceptedCommandLines) {
  struct Case {
    std::vector<std::string> arguments;
    Args expected;
  };
  const Case cases[] = {
      {{}, make_args({}, {}, {}, {}, 30, false)},
      {{"-u", "x", "-t", "5", "-v"}, make_args("x", {}, {}, {}, 5, true)},
      {{"--timeout", "+7"}, make_args({}, {}, {}, {}, 7, false)},
      {{"-t", "0"}, make_args({}, {}, {}, {}, 0, false)},
      {{"-t", "18446744073709551615"}, make_args({}, {}, {}, {}, 18446744073709551615ULL, false)},
      {{"-t", "007"}, make_args({}, {}, {}, {}, 7, false)},
      {{"-v", "-v", "--verbose"}, make_args({}, {}, {}, {}, 30, true)},
      {{"-u", "--help"}, make_args("--help", {}, {}, {}, 30, false)},
      {{"-u", "--"}, make_args("--", {}, {}, {}, 30, false)},
      {{"-a", "-x --y"}, make_args({}, {}, "-x --y", {}, 30, false)},
      {{"-c", ""}, make_args({}, "", {}, {}, 30, false)},
      {{"-u", "a", "--"}, make_args("a", {}, {}, {}, 30, false)},
      {{"--"}, make_args({}, {}, {}, {}, 30, false)},
      {{"--command", "node", "--args", "server.js --stdio", "--pipe", "p", "--url", "u"},
       make_args("u", "node", "server.js --stdio", "p", 30, false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(join(c.arguments));
    auto result = parse(c.arguments);
    // The streamed message is evaluated only when the assertion fails, so std::get does not throw
    // here on the expected path.
    ASSERT_TRUE(std::holds_alternative<Args>(result)) << std::get<CommandLineExit>(result).text;
    EXPECT_EQ(std::get<Args>(result), c.expected);
  }
}

// -H may be repeated and mixed with other options, and both spellings feed one list. The value
// "-v: -v" is a header named "-v", not the verbose option, and "X-Empty:" gives a header with an
// empty value.
TEST(ParseArgsTest, HeadersAreKeptInTheOrderGiven) {
  auto result = parse({"-H", "X-Api-Key: ${TOKEN}", "-u", "x", "--header",
                       "Authorization: Bearer b", "-H", "-v: -v", "-H", "X-Empty:"});
  ASSERT_TRUE(std::holds_alternative<Args>(result)) << std::get<CommandLineExit>(result).text;
  // Built by hand because make_args has no parameter for headers. The first expected value is the
  // one of TOKEN, which shows that the lookup given to parse_args reaches the header reader.
  Args expected = make_args("x", {}, {}, {}, 30, false);
  expected.headers = {
      {"X-Api-Key", "s3cr3t"}, {"Authorization", "Bearer b"}, {"-v", "-v"}, {"X-Empty", ""}};
  EXPECT_EQ(std::get<Args>(result), expected);
}

// Leaving out --auth gives an absent value, not AuthMode::Auto, so a caller can still tell "not
// given" from "--auth auto". The modes login and logout parse without a URL here, so the parser
// itself does not demand one.
TEST(ParseArgsTest, AuthModeAndClientId) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<AuthMode> auth;
    std::optional<std::string> client_id;
  };
  const Case cases[] = {
      {{"-u", "x"}, std::nullopt, std::nullopt},
      {{"--auth", "auto"}, AuthMode::Auto, std::nullopt},
      {{"--auth", "off"}, AuthMode::Off, std::nullopt},
      {{"--auth", "login", "--client-id", "my-client"}, AuthMode::Login, "my-client"},
      {{"--client-id", "https://app.example/client.json", "--auth", "logout"},
       AuthMode::Logout,
       "https://app.example/client.json"},
      // A value that looks like an option is still the value.
      {{"--client-id", "-v"}, std::nullopt, "-v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(join(c.arguments));
    auto result = parse(c.arguments);
    ASSERT_TRUE(std::holds_alternative<Args>(result)) << std::get<CommandLineExit>(result).text;
    // The two fields are compared separately, so one failing case reports both when both are
    // wrong.
    EXPECT_EQ(std::get<Args>(result).auth, c.auth);
    EXPECT_EQ(std::get<Args>(result).client_id, c.client_id);
  }
}

// Pins the order of the checks as well as the wording. A missing value is reported before a
// repeated option ("-u a --url"), and a repeated option before a bad value ("-t 5 -t abc"). The
// message names the option as typed, so "-u a --url b" blames "--url". An unknown argument that
// starts with a dash gets a suggestion, but not after "--", where "-u" is a plain unrecognized
// argument. After --help, "foo" is unrecognized while "-u" is a trailing argument.
TEST(ParseArgsTest, FaultsAndTheirMessages) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // The timeout 18446744073709551616 is one above the largest 64-bit value, so it is the smallest
  // number that must be refused as too large.
  const Case cases[] = {
      {{"-t", "abc"},
       "Error parsing option '-t' with value 'abc': invalid digit found in string\n"},
      {{"-t", ""},
       "Error parsing option '-t' with value '': cannot parse integer from empty string\n"},
      {{"-t", "-5"}, "Error parsing option '-t' with value '-5': invalid digit found in string\n"},
      {{"-t", "+"}, "Error parsing option '-t' with value '+': invalid digit found in string\n"},
      {{"-t", "-"}, "Error parsing option '-t' with value '-': invalid digit found in string\n"},
      {{"-t", " 5"}, "Error parsing option '-t' with value ' 5': invalid digit found in string\n"},
      {{"-t", "++5"},
       "Error parsing option '-t' with value '++5': invalid digit found in string\n"},
      {{"--timeout", "18446744073709551616"},
       "Error parsing option '--timeout' with value '18446744073709551616': number too large to "
       "fit in target type\n"},
      // Left to right: the overflow comes before the bad character.
      {{"-t", "99999999999999999999x"},
       "Error parsing option '-t' with value '99999999999999999999x': number too large to fit in "
       "target type\n"},
      {{"-u", "a", "--url", "b"},
       "Error parsing option '--url' with value 'b': duplicate values provided\n"},
      {{"-t", "5", "-t", "abc"},
       "Error parsing option '-t' with value 'abc': duplicate values provided\n"},
      {{"-a", "", "--args", ""},
       "Error parsing option '--args' with value '': duplicate values provided\n"},
      {{"-u"}, "No value provided for option '-u'.\n"},
      {{"-u", "a", "--url"}, "No value provided for option '--url'.\n"},
      {{"foo"}, "Unrecognized argument: foo\n"},
      {{""}, "Unrecognized argument: \n"},
      {{"--", "help"}, "Unrecognized argument: help\n"},
      {{"--", "-u"}, "Unrecognized argument: -u\n"},
      {{"--", "--"}, "Unrecognized argument: --\n"},
      {{"--help", "foo"}, "Unrecognized argument: foo\n"},
      {{"--help", "-u", "x"}, "Trailing arguments are not allowed after `help`."},
      {{"--verbos"}, "Unrecognized argument: \"--verbos\". Did you mean \"--verbose\"?\n"},
      {{"--url=x"}, "Unrecognized argument: \"--url=x\". Did you mean \"--url\"?\n"},
      {{"-vt", "5"}, "Unrecognized argument: \"-vt\". Did you mean \"-v\"?\n"},
      // The first fault wins.
      {{"-x", "-t", "abc"}, "Unrecognized argument: \"-x\". Did you mean \"-u\"?\n"},
      {{"-t", "abc", "-x"},
       "Error parsing option '-t' with value 'abc': invalid digit found in string\n"},
      {{"-H"}, "No value provided for option '-H'.\n"},
      {{"-H", "A: b", "--header"}, "No value provided for option '--header'.\n"},
      // Header values are shown as typed, never with a variable's value.
      {{"-H", "Authorization: Bearer ${UNSET}"},
       "Error parsing option '-H' with value 'Authorization: Bearer ${UNSET}': environment "
       "variable UNSET is not set\n"},
      {{"-H", "X-Api-Key: ${TOKEN}", "--header", "x-api-key: ${TOKEN}"},
       "Error parsing option '--header' with value 'x-api-key: ${TOKEN}': duplicate header\n"},
      {{"--header", "Accept: */*"},
       "Error parsing option '--header' with value 'Accept: */*': header is set by tarnwick\n"},
      {{"-H", "X-Api-Key ${TOKEN}"},
       "Error parsing option '-H' with value 'X-Api-Key ${TOKEN}': expected \"Name: value\"\n"},
      {{"-H", "A: x\ny"},
       "Error parsing option '-H' with value 'A: x\ny': header value holds a line break or "
       "NUL\n"},
      {{"--headers", "A: b"}, "Unrecognized argument: \"--headers\". Did you mean \"--header\"?\n"},
      {{"--auth"}, "No value provided for option '--auth'.\n"},
      {{"--client-id"}, "No value provided for option '--client-id'.\n"},
      {{"--auth", "on"},
       "Error parsing option '--auth' with value 'on': expected auto, off, login or logout\n"},
      {{"--auth", "Login"},
       "Error parsing option '--auth' with value 'Login': expected auto, off, login or logout\n"},
      {{"--auth", ""},
       "Error parsing option '--auth' with value '': expected auto, off, login or logout\n"},
      {{"--auth", "off", "--auth", "off"},
       "Error parsing option '--auth' with value 'off': duplicate values provided\n"},
      {{"--auth", "off", "--auth", "bad"},
       "Error parsing option '--auth' with value 'bad': duplicate values provided\n"},
      {{"--client-id", "a", "--client-id", "b"},
       "Error parsing option '--client-id' with value 'b': duplicate values provided\n"},
      {{"--client-id", ""},
       "Error parsing option '--client-id' with value '': expected a client id\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(join(c.arguments));
    auto result = parse(c.arguments);
    // This must be an ASSERT: std::get below throws when the variant holds Args.
    ASSERT_TRUE(std::holds_alternative<CommandLineExit>(result));
    EXPECT_EQ(std::get<CommandLineExit>(result).text, c.message);
    // Holds for the cases with --help too: a fault after the help word turns the request into an
    // error, and the help text is not shown.
    EXPECT_FALSE(std::get<CommandLineExit>(result).is_help);
  }
}

// A help word counts after valid options, may be repeated and may be followed by "--". It must
// stand where an option could stand; as the value of another option it is plain text.
TEST(ParseArgsTest, HelpWordsAskForHelp) {
  const std::vector<std::string> cases[] = {
      {"--help"},       {"help"},         {"-u", "x", "--help"},
      {"help", "help"}, {"--help", "--"}, {"-v", "help"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(join(arguments));
    auto result = parse(arguments);
    ASSERT_TRUE(std::holds_alternative<CommandLineExit>(result));
    // The outer parentheses are needed because the preprocessor would otherwise split the macro's
    // arguments at the comma inside the braces.
    EXPECT_EQ(std::get<CommandLineExit>(result), (CommandLineExit{help_text("tarnwick"), true}));
  }
}

// Letter case counts as a difference: "--ARGS" leads to "--url", not "--args", and "-V" to "-u",
// not "-v". The guess "-x" shares just its dash with the short names, so its answer "-u" pins
// which name wins among equals. Reordering the candidates or changing the measure can therefore
// break cases whose own names did not change.
TEST(SuggestOptionTest, PicksTheClosestCandidate) {
  struct Case {
    std::string guess;
    std::string_view suggestion;
  };
  const Case cases[] = {
      {"--verbos", "--verbose"},
      {"--time", "--timeout"},
      {"--URL", "--url"},
      {"--url=x", "--url"},
      {"-h", "-u"},
      {"-x", "-u"},
      {"--hlep", "--help"},
      {"--pip", "--pipe"},
      {"--comand", "--command"},
      {"-V", "-u"},
      {"--ARGS", "--url"},
      {"-é", "-u"},
      {"-", "-u"},
      {"-helpx", "--help"},
      {"-c0", "-c"},
      // Names added after the help words win only where they are strictly closer.
      {"--heder", "--header"},
      {"--head", "--header"},
      {"-HH", "-H"},
      {"--HEADER", "--url"},
      {"--ath", "--auth"},
      {"--oauth", "--auth"},
      {"--client", "--client-id"},
      {"--clientid", "--client-id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.guess);
    EXPECT_EQ(suggest_option(c.guess), c.suggestion);
  }
}

// An exact match must beat the names that come close to it: "help" and "--help" differ just by the
// dashes, and "-H" must not fall to another short name. A new option belongs in this list too.
TEST(SuggestOptionTest, EveryNameSuggestsItself) {
  for (std::string_view name :
       {"-u", "--url", "-c", "--command", "-a", "--args", "-p", "--pipe", "-t", "--timeout", "-v",
        "--verbose", "-H", "--header", "--auth", "--client-id", "--help", "help"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(suggest_option(name), name);
  }
}

// Trailing separators and a final "." are passed over, so "bin/tool/." still gives "tool". A final
// ".." names no program, so the text comes back whole, as do bare roots, "." and the empty text.
// With the default separators a backslash is an ordinary character, which keeps "C:\bin\tool.exe"
// in one piece.
TEST(CommandNameTest, FinalPathComponent) {
  struct Case {
    std::string argv0;
    std::string name;
  };
  const Case cases[] = {
      {"tarnwick", "tarnwick"},
      {"/usr/local/bin/tarnwick", "tarnwick"},
      {"./tool", "tool"},
      {"bin/tool/", "tool"},
      {"bin/tool/.", "tool"},
      {"bin//tool", "tool"},
      {"bin/..", "bin/.."},
      {"..", ".."},
      {"/", "/"},
      {"//", "//"},
      {".", "."},
      {"", ""},
      {"C:\\bin\\tool.exe", "C:\\bin\\tool.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv0);
    EXPECT_EQ(command_name(c.argv0), c.name);
  }
}

// Either slash ends a component, even mixed in one path: "C:\bin/sub\tool.exe" gives "tool.exe".
// The rules for a trailing separator, "." and ".." stay the same as on POSIX.
TEST(CommandNameTest, WindowsSeparatesAtBothSlashes) {
  struct Case {
    std::string argv0;
    std::string name;
  };
  const Case cases[] = {
      {"C:\\bin\\tool.exe", "tool.exe"},
      {"C:/bin/tool.exe", "tool.exe"},
      {"C:\\bin/sub\\tool.exe", "tool.exe"},
      {"tool.exe", "tool.exe"},
      {"bin\\tool\\", "tool"},
      {"bin\\tool\\.", "tool"},
      {"bin\\..", "bin\\.."},
      {"\\", "\\"},
      {"/usr/bin/tarnwick", "tarnwick"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv0);
    // The separators are passed explicitly, so these cases run the same on every platform.
    EXPECT_EQ(command_name(c.argv0, kWindowsPathSeparators), c.name);
  }
}

TEST(ArgumentVectorTest, ChecksUtf8AndProgramName) {
  const char* const good[] = {"/x/tarnwick", "-u", "é"};
  auto vector = read_argument_vector(good);
  // Stops the test before the arrow operator below, which needs a value to be present.
  ASSERT_TRUE(vector.has_value());
  EXPECT_EQ(vector->command_name, "tarnwick");
  EXPECT_EQ(vector->arguments, (std::vector<std::string>{"-u", "é"}));

  // Two elements are invalid, and the expected message shows the earlier one, so checking stops at
  // the first fault.
  const char* const bad[] = {"tarnwick", "-u", "a\xff\xc3z", "\xfe"};
  // The byte 0xFF can't occur in UTF-8 and 0xC3 needs a continuation byte that "z" is not, so each
  // becomes its own U+FFFD (EF BF BD) and the "z" survives.
  EXPECT_EQ(read_argument_vector(bad).error(), "Invalid utf8: a\xEF\xBF\xBD\xEF\xBF\xBDz\n");
  // The program name is checked like the arguments. Here the text ends in the middle of a two-byte
  // character, which gives one U+FFFD.
  const char* const bad_name[] = {"tar\xc3"};
  EXPECT_EQ(read_argument_vector(bad_name).error(), "Invalid utf8: tar\xEF\xBF\xBD\n");
  // An empty vector is an error of its own, since there is no argv[0] to take a name from.
  EXPECT_EQ(read_argument_vector({}).error(), "No program name, argv is empty\n");
}

// An error is followed by one line feed and the hint. A text that ends its own line therefore gets
// an empty line before the hint, while the trailing-arguments text, which has no line feed, gets
// the hint on the very next line.
TEST(CommandLineExitTest, OutputLayout) {
  EXPECT_EQ(command_line_exit_output({"Unrecognized argument: foo\n", false}, "tool.exe"),
            "Unrecognized argument: foo\n\nRun tool.exe --help for more information.\n");
  EXPECT_EQ(
      command_line_exit_output({"Trailing arguments are not allowed after `help`.", false}, "t"),
      "Trailing arguments are not allowed after `help`.\nRun t --help for more information.\n");
  // Help gets the extra line feed but no hint, since the hint would point to the text just shown.
  EXPECT_EQ(command_line_exit_output({"Usage: t\n", true}, "t"), "Usage: t\n\n");
}

// Checks the two ends of the text and leaves the middle free to change. The usage line must list
// each option, so adding one means updating it here.
TEST(HelpTextTest, UsageLineNamesTheProgram) {
  const std::string text = help_text("tool.exe");
  EXPECT_TRUE(text.starts_with(
      "Usage: tool.exe [-u <url>] [-c <command>] [-a <args>] [-p <pipe>] [-t <timeout>] [-v] "
      "[-H <header>] [--auth <mode>] [--client-id <id>]\n\n"));
  // The single line feed belongs to the help text itself; command_line_exit_output adds the second
  // one.
  EXPECT_TRUE(text.ends_with("  --help, help      display usage information\n"));
}

}  // namespace
}  // namespace tarnwick
