#include "auth/token_store.h"

#include "auth/private_files.h"

namespace tarnwick {
namespace {

// Errors of the store that mean others could read it; every other failure is passing.
bool is_open_to_others(const ProxyError& error) {
  return error.message().ends_with(" is open to other users; not used");
}

}  // namespace

TokenStore::TokenStore(std::string directory, std::string key, Warn warn)
    : directory_(std::move(directory)), key_(std::move(key)), warn_(std::move(warn)) {}

void TokenStore::fall_back_to_memory(const ProxyError& error) {
  if (is_open_to_others(error)) warn_(error.message());
  directory_.clear();
}

StoreEntry TokenStore::read() {
  if (in_memory()) return memory_;
  auto text = read_private_file(directory_, key_ + ".json");
  if (!text) {
    fall_back_to_memory(text.error());
    return memory_;
  }
  if (!*text) return StoreEntry{};
  auto entry = read_store_entry(**text);
  return entry ? std::move(*entry) : StoreEntry{};
}

void TokenStore::write(const StoreEntry& entry) {
  memory_ = entry;
  if (in_memory()) return;
  auto text = write_store_entry(entry);
  if (!text) return fall_back_to_memory(text.error());
  if (auto written = write_private_file(directory_, key_ + ".json", *text); !written) {
    fall_back_to_memory(written.error());
  }
}

void TokenStore::remove() {
  memory_ = StoreEntry{};
  if (in_memory()) return;
  (void)remove_private_file(directory_, key_ + ".json");
}

std::optional<std::optional<StoreLock>> TokenStore::try_lock() {
  if (in_memory()) return std::optional<StoreLock>();
  if (auto made = make_private_directory(directory_); !made) {
    fall_back_to_memory(made.error());
    return std::optional<StoreLock>();
  }
  auto lock = StoreLock::try_take(store_path(directory_, key_ + ".lock"));
  if (!lock) {
    fall_back_to_memory(lock.error());
    return std::optional<StoreLock>();
  }
  if (!*lock) return std::nullopt;
  return std::move(*lock);
}

}  // namespace tarnwick
