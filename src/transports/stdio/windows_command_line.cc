#include "transports/stdio/windows_command_line.h"

#include <algorithm>

#include "base/ascii.h"

namespace tarnwick {

namespace {

bool needs_quotes(std::string_view arg) {
  return arg.empty() || std::ranges::any_of(arg, [](char c) {
           const auto byte = static_cast<unsigned char>(c);
           return byte <= 0x20 || byte == 0x7f || c == '"';
         });
}

// Backslashes are literal except in a run that ends at a double quote: there each one is
// doubled, and the quote itself gets one more, so the closing quote stays a delimiter.
void append_quoted(std::string& line, std::string_view arg) {
  line.push_back('"');
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    line.push_back(c);
    backslashes = 0;
  }
  line.append(2 * backslashes, '\\');
  line.push_back('"');
}

// A percent sign starts a variable expansion, even between quotes; a double quote would
// toggle the interpreter's quoting; a line break ends the command; other control
// characters have no safe form.
bool passes_cmd_safely(std::string_view text) {
  return std::ranges::none_of(text, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return c == '%' || c == '"' || byte < 0x20 || byte == 0x7f;
  });
}

// Characters that mean nothing to cmd.exe and do not separate batch file arguments;
// anything else (& | < > ( ) ^ , ; = ! space, non-ASCII, ...) is passed in quotes.
bool is_plain_for_cmd(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-_.:/\\+@#$~").find(c) != std::string_view::npos;
}

void append_batch_argument(std::string& line, std::string_view arg) {
  if (!arg.empty() && std::ranges::all_of(arg, is_plain_for_cmd)) {
    line.append(arg);
  } else {
    append_quoted(line, arg);
  }
}

}  // namespace

void append_windows_argument(std::string& line, std::string_view arg) {
  if (needs_quotes(arg)) {
    append_quoted(line, arg);
  } else {
    line.append(arg);
  }
}

std::string windows_command_line(std::string_view program, const std::vector<std::string>& args) {
  std::string line;
  line.reserve(program.size() + 2);
  line.push_back('"');
  line.append(program);
  line.push_back('"');
  for (const auto& arg : args) {
    line.push_back(' ');
    append_windows_argument(line, arg);
  }
  return line;
}

bool is_batch_file(std::string_view path) {
  return ends_with_ignoring_ascii_case(path, ".bat") || ends_with_ignoring_ascii_case(path, ".cmd");
}

Result<std::string> batch_command_line(std::string_view batch_path,
                                       const std::vector<std::string>& args) {
  if (!passes_cmd_safely(batch_path)) return fail(std::string(kInvalidBatchArguments));
  std::string line = R"(cmd.exe /e:ON /v:OFF /d /c "")";
  line.append(batch_path);
  line.push_back('"');
  for (const auto& arg : args) {
    if (!passes_cmd_safely(arg)) return fail(std::string(kInvalidBatchArguments));
    line.push_back(' ');
    append_batch_argument(line, arg);
  }
  // cmd.exe removes this quote and the first one, and runs what lies between.
  line.push_back('"');
  return line;
}

}  // namespace tarnwick
