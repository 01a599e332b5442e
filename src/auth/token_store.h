#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "auth/store_entry.h"
#include "auth/store_lock.h"
#include "base/proxy_error.h"

namespace tarnwick {

/// Where one server's sign-in is kept: the entry `{key}.json` and its lock `{key}.lock` in
/// the store directory, or memory alone when there is no usable directory (none found, or
/// open to other users: said once with "[!] ..." through `warn`).
class TokenStore {
 public:
  using Warn = std::function<void(std::string_view line)>;

  /// The store of `key` in `directory` (empty: memory only).
  TokenStore(std::string directory, std::string key, Warn warn);

  /// The entry, read afresh (no file or directory is made); an absent or unreadable entry
  /// is an empty one.
  [[nodiscard]] StoreEntry read();

  /// Replaces the entry atomically; in memory when the directory cannot be used.
  void write(const StoreEntry& entry);

  /// Deletes the entry.
  void remove();

  /// Takes the lock of the entry without waiting: a held lock, or nullopt when another
  /// process holds it. In memory the lock is always free.
  [[nodiscard]] std::optional<std::optional<StoreLock>> try_lock();

  /// Whether entries live in memory only.
  [[nodiscard]] bool in_memory() const { return directory_.empty(); }

 private:
  void fall_back_to_memory(const ProxyError& error);

  std::string directory_;
  std::string key_;
  Warn warn_;
  StoreEntry memory_;
};

}  // namespace tarnwick
