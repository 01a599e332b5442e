#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/proxy_error.h"

namespace tarnwick {

/// The files of the token store: a directory of this user's only, files that only this user
/// may read, each replaced whole. Paths are UTF-8.

/// The store directory: `${XDG_STATE_HOME:-$HOME/.local/state}/tarnwick/auth` on Linux,
/// `%LOCALAPPDATA%\tarnwick\auth` on Windows. Nothing is created. Fails when the environment
/// names no such place.
[[nodiscard]] Result<std::string> store_directory();

/// `directory` and `name` joined with the platform's separator.
[[nodiscard]] std::string store_path(std::string_view directory, std::string_view name);

/// The bytes of the file `name` in `directory`, or nullopt when it or the directory does not
/// exist. On Linux fails with "Token store {path} is open to other users; not used" when the
/// directory or the file belongs to another user, is open to group or others, or is not a
/// plain directory or file (a link included).
[[nodiscard]] Result<std::optional<std::string>> read_private_file(std::string_view directory,
                                                                   std::string_view name);

/// Makes `directory` and its missing parents (on Linux mode 0700), then checks it as
/// read_private_file does.
[[nodiscard]] Result<void> make_private_directory(std::string_view directory);

/// Replaces the file `name` in `directory` (made first) with `bytes` atomically: a new file
/// (on Linux mode 0600) written and flushed, then renamed over the old one.
[[nodiscard]] Result<void> write_private_file(std::string_view directory, std::string_view name,
                                              std::string_view bytes);

/// Deletes the file `name` in `directory`; one that does not exist is no failure.
[[nodiscard]] Result<void> remove_private_file(std::string_view directory, std::string_view name);

/// The message of a store that is open to other users.
[[nodiscard]] std::string open_to_others_message(std::string_view path);

}  // namespace tarnwick
