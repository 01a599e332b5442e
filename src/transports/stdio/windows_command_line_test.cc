/*
 * Checks the two builders of command lines, one for a plain program and one for a batch file run
 * by cmd.exe. Tables pin the exact text written, and split_like_windows undoes the quoting, so a
 * round trip shows that the arguments come back as they went in. For cmd.exe a second model,
 * expect_nothing_outside_quotes, follows only the quotes, since that interpreter reads the line
 * before a program splits it. The remaining tests cover the batch file suffixes and the texts that
 * must be refused.
 */
#include "transports/stdio/windows_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

// Splits a command line as CommandLineToArgvW does: the program runs to the next space,
// or between quotes without escapes; after it 2n backslashes before a quote give n and the
// quote toggles quoting, 2n+1 give n and a literal quote, other backslashes are literal.
std::vector<std::string> split_like_windows(std::string_view line) {
  std::vector<std::string> argv;
  std::size_t i = 0;
  if (line.starts_with('"')) {
    i = line.find('"', 1);
    argv.emplace_back(line.substr(1, i - 1));
    ++i;
  } else {
    i = std::min(line.find(' '), line.size());
    argv.emplace_back(line.substr(0, i));
  }
  const auto is_blank = [](char c) { return c == ' ' || c == '\t'; };
  while (true) {
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i == line.size()) break;
    // An argument starts at the first character that is not blank, even if that is a quote, so
    // `""` yields an empty argument and not none.
    std::string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || !is_blank(line[i]))) {
      std::size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') ++backslashes, ++i;
      // With three backslashes and a quote, 3 / 2 gives one backslash and the odd one left makes
      // the quote literal; with two, one backslash is kept and the quote toggles `quoted`.
      if (i < line.size() && line[i] == '"') {
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          arg.push_back('"');
        } else {
          quoted = !quoted;
        }
        ++i;
      } else if (backslashes > 0) {
        // The character after the run is left unread, so the loop condition decides whether a
        // blank there ends the argument.
        arg.append(backslashes, '\\');
      } else {
        arg.push_back(line[i++]);
      }
    }
    argv.push_back(std::move(arg));
  }
  return argv;
}

TEST(WindowsCommandLine, QuotesOnlyWhatNeedsIt) {
  struct Case {
    std::string arg;
    std::string written;
  };
  // One backslash before an inner quote becomes 2 * 1 + 1 = 3, and two become 5. A trailing
  // backslash is doubled only when the argument is quoted, because only then does a quote follow
  // it. The last row stays bare: the characters special to cmd.exe and bytes from 0x80 up mean
  // nothing to this splitting.
  const Case cases[] = {
      {"plain", "plain"},
      {"", R"("")"},
      {"a b", R"("a b")"},
      {"tab\there", "\"tab\there\""},
      {R"(C:\dir\file)", R"(C:\dir\file)"},
      {R"(trailing\)", R"(trailing\)"},
      {R"(with space\)", R"("with space\\")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(a\"b)", R"("a\\\"b")"},
      {R"(a\\"b)", R"("a\\\\\"b")"},
      {R"(")", R"("\"")"},
      {R"('a)", R"('a)"},
      {"caf\xc3\xa9&|<>^%", "caf\xc3\xa9&|<>^%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    std::string line;
    append_windows_argument(line, c.arg);
    EXPECT_EQ(c.written, line);
  }
}

TEST(WindowsCommandLine, SplitsBackIntoExactlyTheArguments) {
  const std::vector<std::string> args = {
      "--port",
      "8080",
      "'a",
      "b'",
      "",
      R"(\)",
      R"(\\)",
      R"(\")",
      R"(\\")",
      R"("\)",
      R"(a\\b\\\c)",
      R"(x"y"z)",
      R"("")",
      "two words",
      R"(two words\\)",
      "\x01\x7f",
      R"(C:\Program Files\node\)",
      R"(--json={"a":"b\\"})",
  };
  const std::string program = R"(C:\Program Files\server\server.exe)";
  std::vector<std::string> expected = {program};
  expected.insert(expected.end(), args.begin(), args.end());
  EXPECT_EQ(expected, split_like_windows(windows_command_line(program, args)));
  EXPECT_EQ(R"("C:\s.exe" a "" "b c")", windows_command_line(R"(C:\s.exe)", {"a", "", "b c"}));
  EXPECT_EQ(R"("s")", windows_command_line("s", {}));
}

TEST(WindowsCommandLine, RecognisesBatchFilesInAnyCase) {
  for (const char* path : {"a.bat", "a.cmd", R"(C:\x\A.BAT)", "s.Cmd", ".bat", "a.b.bAt"}) {
    EXPECT_TRUE(is_batch_file(path)) << path;
  }
  for (const char* path : {"a.exe", "a.bat.exe", "bat", "acmd", "a.ba", "a.bat ", ""}) {
    EXPECT_FALSE(is_batch_file(path)) << path;
  }
}

TEST(BatchCommandLine, QuotesEveryArgumentTheInterpreterWouldRead) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  // Ends after the path's closing quote, while the outer quote after /c is still open; so each
  // expected line adds one more quote at its end, and a final empty argument shows as three in a
  // row.
  const std::string head = R"(cmd.exe /e:ON /v:OFF /d /c ""C:\s\print args.bat")";
  const Case cases[] = {
      {{}, head + R"(")"},
      {{"-y", "@scope/pkg", R"(C:\dir\)", "a+b#$~:x"},
       head + R"( -y @scope/pkg C:\dir\ a+b#$~:x")"},
      {{""}, head + R"( """)"},
      {{"a&b", "|", "<in", ">out", "(x)", "^", "!PATH!"},
       head + R"-( "a&b" "|" "<in" ">out" "(x)" "^" "!PATH!"")-"},
      {{"a,b", "a;b", "a=b", "caf\xc3\xa9"}, head + " \"a,b\" \"a;b\" \"a=b\" \"caf\xc3\xa9\"\""},
      // A backslash run before the closing quote is doubled for the program behind %*.
      {{R"(&dir\)", R"(&dir\\)"}, head + R"( "&dir\\" "&dir\\\\"")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto line = batch_command_line(R"(C:\s\print args.bat)", c.args);
    ASSERT_TRUE(line.has_value()) << line.error().message();
    EXPECT_EQ(c.line, *line);
  }
}

// What cmd.exe treats specially outside quotes: command separators, redirections, groups,
// the escape character and the separators of batch file arguments.
bool is_special_to_cmd(char c) {
  return std::string_view("&|<>()^,;=\t").find(c) != std::string_view::npos;
}

// After cmd.exe has removed the outer pair of quotes, every special character must lie
// between quotes, and the quoting must be closed at the end of the line.
void expect_nothing_outside_quotes(std::string_view line) {
  const std::string_view marker = R"(/c ")";
  std::string_view command = line.substr(line.find(marker) + marker.size());
  ASSERT_TRUE(command.ends_with('"'));
  command.remove_suffix(1);
  bool quoted = false;
  for (std::size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (c == '"') {
      // Backslashes are not looked at: cmd.exe does not let one escape a quote, so each quote
      // toggles.
      quoted = !quoted;
    } else {
      EXPECT_TRUE(quoted || !is_special_to_cmd(c)) << "unquoted " << c << " at " << i;
    }
  }
  EXPECT_FALSE(quoted);
}

TEST(BatchCommandLine, LeavesNoHostileCharacterOutsideQuotes) {
  std::vector<std::string> args = {"&calc", "a&&b", "x|more",  "<nul", ">pwned",  "2>&1",  "(echo",
                                   "x)",    "^",    "^^&",     "!x!",  "a,b;c=d", "\\&\\", "\\\\",
                                   "@echo", "call", "&exit/b", "&&",   "||",      "a^&b"};
  auto line = batch_command_line(R"(C:\t\args.cmd)", args);
  ASSERT_TRUE(line.has_value());
  expect_nothing_outside_quotes(*line);
  // A program behind the batch file's %* splits the arguments back unchanged.
  std::string after_cmd = line->substr(line->find(R"(/c ")") + 4);
  // The 4 above skips `/c "` with the outer opening quote; this drops its closing partner. What is
  // left starts with the quoted path, which the splitter takes as the program.
  after_cmd.pop_back();
  std::vector<std::string> expected = {R"(C:\t\args.cmd)"};
  expected.insert(expected.end(), args.begin(), args.end());
  EXPECT_EQ(expected, split_like_windows(after_cmd));
}

TEST(BatchCommandLine, RefusesWhatCannotPassTheInterpreterSafely) {
  const std::vector<std::string> refused = {
      "%PATH%", "%", "100%", "a\"b", "\"", "\"&calc&\"", "a\nb", "a\rb", "\x1a", "x\x7f",
  };
  for (const auto& arg : refused) {
    SCOPED_TRACE(arg);
    // The refused argument comes second, so an accepted one before it must not let a partial line
    // through.
    auto line = batch_command_line(R"(C:\s.bat)", {"fine", arg});
    ASSERT_FALSE(line.has_value());
    // Spelled out instead of using kInvalidBatchArguments, so a change of the message shows up
    // here.
    EXPECT_EQ(ProxyError("batch file arguments are invalid"), line.error());
  }
  for (const char* path : {R"(C:\100%\s.bat)", "C:\\a\nb\\s.bat", R"(C:\a"&calc&"\s.bat)"}) {
    SCOPED_TRACE(path);
    auto line = batch_command_line(path, {});
    ASSERT_FALSE(line.has_value());
    EXPECT_EQ(ProxyError("batch file arguments are invalid"), line.error());
  }
}

}  // namespace
}  // namespace tarnwick
