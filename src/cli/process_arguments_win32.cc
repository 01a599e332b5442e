/*
 * Splits the wide command line of the process, converts each element to UTF-8 and builds the same
 * kind of result as read_argument_vector.
 */
#include "cli/process_arguments.h"

#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <vector>

#include "base/wide_text_win32.h"

namespace tarnwick {

namespace {

// CommandLineToArgvW returns the pointers and their strings as one block, so a single LocalFree
// releases everything.
struct LocalFreeDeleter {
  void operator()(wchar_t** elements) const { (void)::LocalFree(elements); }
};

}  // namespace

// The C runtime's argv is in the ANSI code page, which loses characters; the wide command
// line has them all.
std::expected<ArgumentVector, std::string> process_argument_vector(std::span<const char* const>) {
  int count = 0;
  const std::unique_ptr<wchar_t*, LocalFreeDeleter> elements(
      ::CommandLineToArgvW(::GetCommandLineW(), &count));
  std::vector<std::string> converted;
  if (elements) converted.reserve(static_cast<std::size_t>(count));
  // If the split failed, elements is null and the loop is skipped; converted stays empty and the
  // missing program name is reported.
  for (int i = 0; elements && i < count; ++i) {
    Utf8Conversion element = wide_to_utf8(elements.get()[i]);
    if (!element.well_formed) return std::unexpected(invalid_argument_message(element.text));
    converted.push_back(std::move(element.text));
  }
  if (converted.empty()) return std::unexpected(std::string("No program name, argv is empty\n"));
  ArgumentVector vector{command_name(converted.front(), kWindowsPathSeparators), {}};
  // Moves from the second element on; the first was only read for the name.
  vector.arguments.assign(std::make_move_iterator(converted.begin() + 1),
                          std::make_move_iterator(converted.end()));
  return vector;
}

}  // namespace tarnwick
