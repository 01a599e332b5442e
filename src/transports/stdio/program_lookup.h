#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/proxy_error.h"

namespace tarnwick {

/// Where a bare program name is searched, in this order. Empty entries are skipped.
struct ProgramSearchPlaces {
  std::string own_directory;      // the directory of our own executable
  std::string system_directory;   // GetSystemDirectoryW
  std::string windows_directory;  // GetWindowsDirectoryW
  std::string path;               // the PATH variable: directories separated by ';'
};

/// Whether a regular file (not a directory) exists at the path.
using FileExists = std::function<bool(const std::string&)>;

/// The program that a command runs, resolved the way the Windows launcher does:
/// - empty, or ending in a slash or backslash: "program path has no file name";
/// - with a directory part (a '/' or '\'): the command itself, or the command with ".exe"
///   appended when it does not end in ".exe" (any case) and that file exists;
/// - a bare name (with ".exe" appended when it has no '.'): the first existing file in
///   the own, system and Windows directories, then each non-empty PATH entry;
///   "program not found" when there is none.
[[nodiscard]] Result<std::string> find_program(std::string_view command,
                                               const ProgramSearchPlaces& places,
                                               const FileExists& exists);

}  // namespace tarnwick
