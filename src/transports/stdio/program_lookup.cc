/*
 * Turns a command into the path of the program to run, touching the file system only through the
 * caller's exists callback. find_program rejects a command without a file name, then hands one
 * holding a slash or backslash to find_with_directory_part and a bare name to search_bare_name. No
 * state is kept between calls.
 */
#include "transports/stdio/program_lookup.h"

#include <algorithm>
#include <array>

#include "base/ascii.h"

namespace tarnwick {

namespace {

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

bool ends_with_exe(std::string_view name) {
  return ends_with_ignoring_ascii_case(name, ".exe");
}

std::string join(std::string_view directory, std::string_view name) {
  std::string path(directory);
  // back() needs a non-empty directory, so callers skip empty entries first.
  if (!is_separator(path.back())) path.push_back('\\');
  path.append(name);
  return path;
}

Result<std::string> find_with_directory_part(std::string_view command, const FileExists& exists) {
  std::string path(command);
  // Only the .exe form is probed: tools\run gives tools\run.exe if that exists, else tools\run
  // unchecked, so success does not prove the file exists.
  if (!ends_with_exe(command)) {
    std::string with_exe = path + ".exe";
    if (exists(with_exe)) return with_exe;
  }
  return path;
}

Result<std::string> search_bare_name(std::string_view command, const ProgramSearchPlaces& places,
                                     const FileExists& exists) {
  std::string name(command);
  // Any dot counts: tool becomes tool.exe, but tool.v2 is searched as it stands.
  if (command.find('.') == std::string_view::npos) name.append(".exe");
  const std::array<std::string_view, 3> fixed = {places.own_directory, places.system_directory,
                                                 places.windows_directory};
  for (const std::string_view directory : fixed) {
    if (directory.empty()) continue;
    if (std::string path = join(directory, name); exists(path)) return path;
  }
  std::string_view rest = places.path;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find(';'), rest.size());
    const std::string_view directory = rest.substr(0, end);
    // The last entry has no ';' after it, so min keeps end + 1 within the text: "a;b" loses 2
    // characters, then 1.
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (directory.empty()) continue;
    if (std::string path = join(directory, name); exists(path)) return path;
  }
  return fail("program not found");
}

}  // namespace

Result<std::string> find_program(std::string_view command, const ProgramSearchPlaces& places,
                                 const FileExists& exists) {
  if (command.empty() || is_separator(command.back())) {
    return fail("program path has no file name");
  }
  if (std::ranges::any_of(command, is_separator)) return find_with_directory_part(command, exists);
  return search_bare_name(command, places, exists);
}

}  // namespace tarnwick
