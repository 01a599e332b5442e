/*
 * Keeps small files in a directory that only the effective user may use. A read opens the
 * directory, checks it through its descriptor, opens the file relative to that descriptor and
 * checks it the same way before reading a byte. A write makes and checks the directory, fills a
 * randomly named temporary file beside the target, flushes it and renames it into place, so a
 * reader finds the old bytes or the new ones. System failures come back as errors with the errno
 * text as their cause.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

#include "auth/private_files.h"
#include "auth/system_random.h"
#include "base/os_error.h"
#include "base/unique_handle.h"

namespace tarnwick {
namespace {

// The error number is a parameter, so a caller can also pass one that no call has set, as
// make_private_directory does with ENOENT.
std::unexpected<ProxyError> os_failure(std::string message, int error) {
  return fail(ProxyError(std::move(message)).with_cause(os_error_text(error)));
}

// Whether an object that only this user may use: owned by us, nothing for group or others.
bool is_private(const struct stat& st, mode_t type) {
  // The mask 077 holds the group and other bits: 0600 & 077 is 0 and passes, 0640 & 077 is 040 and
  // does not. The type must match too, so a device or pipe in place of a file is refused.
  return (st.st_mode & S_IFMT) == type && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// Opens `directory` when it exists and is private; an invalid fd when it does not exist.
Result<UniqueHandle> open_private_directory(std::string_view directory) {
  const std::string path(directory);
  // O_NOFOLLOW applies to the last component only; links higher up the path are still followed.
  UniqueHandle fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT) return UniqueHandle();
    // A link or a non-directory at this path ends here, with the same refusal as a directory whose
    // mode is too open.
    if (errno == ENOTDIR || errno == ELOOP) return fail(open_to_others_message(path));
    return os_failure("Failed to open token store " + path, errno);
  }
  struct stat st {};
  // fstat looks at the object already opened, so swapping the path afterwards cannot change what
  // was checked.
  if (::fstat(fd.get(), &st) != 0) return os_failure("Failed to open token store " + path, errno);
  if (!is_private(st, S_IFDIR)) return fail(open_to_others_message(path));
  return fd;
}

Result<std::string> read_all(int fd, const std::string& path) {
  std::string text;
  std::array<char, 8192> buffer{};
  while (true) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got == 0) return text;
    if (got < 0) {
      // A signal arrived before any data was read, so the read is repeated.
      if (errno == EINTR) continue;
      return os_failure("Failed to read token store " + path, errno);
    }
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

Result<void> write_all(int fd, std::string_view bytes, const std::string& path) {
  // write may take fewer bytes than offered; the view drops those taken and the loop offers the
  // rest. Empty input succeeds at once and leaves an empty file.
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return os_failure("Failed to write token store " + path, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

// Eight random bytes give 16 hex digits, so k.json becomes .k.json. plus the digits plus .tmp, and
// writers running at once do not share a temporary file.
Result<std::string> temporary_name(std::string_view name) {
  std::array<std::uint8_t, 8> bytes{};
  if (auto filled = fill_system_random(bytes); !filled) return fail(filled.error());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "." + std::string(name) + ".";
  for (const std::uint8_t b : bytes) {
    // The high half comes first: 0xA7 gives kHex[10] and kHex[7], so "a7".
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out + ".tmp";
}

}  // namespace

Result<std::string> store_directory() {
  // XDG_STATE_HOME counts only when it is an absolute path (the XDG Base Directory rules).
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::string(state) + "/tarnwick/auth";
  const char* home = std::getenv("HOME");
  // A relative or empty HOME counts as unset, so a returned path is absolute.
  if (home == nullptr || home[0] != '/') {
    return fail("Failed to find the token store: neither XDG_STATE_HOME nor HOME is set");
  }
  return std::string(home) + "/.local/state/tarnwick/auth";
}

std::string store_path(std::string_view directory, std::string_view name) {
  return std::string(directory) + "/" + std::string(name);
}

Result<std::optional<std::string>> read_private_file(std::string_view directory,
                                                     std::string_view name) {
  auto dir = open_private_directory(directory);
  if (!dir) return fail(dir.error());
  // An invalid descriptor stands for a missing directory, which reads as nothing stored.
  if (!dir->valid()) return std::nullopt;
  const std::string path = store_path(directory, name);
  // openat needs a terminated string, which a string_view does not promise.
  const std::string file_name(name);
  UniqueHandle fd(::openat(dir->get(), file_name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT) return std::nullopt;
    if (errno == ELOOP) return fail(open_to_others_message(path));
    return os_failure("Failed to read token store " + path, errno);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return os_failure("Failed to read token store " + path, errno);
  if (!is_private(st, S_IFREG)) return fail(open_to_others_message(path));
  return read_all(fd.get(), path);
}

Result<void> make_private_directory(std::string_view directory) {
  // Each missing directory on the way is made 0700; existing ones are left as they are.
  std::string path(directory);
  // The search starts at 1 so that the leading slash gives no empty part. For /a/b the parts are
  // /a and then, when find returns npos, the whole path.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    // EEXIST also comes back when a plain file is in the way; the next mkdir or the check after
    // the loop then fails.
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      return os_failure("Failed to make token store " + part, errno);
    }
    if (slash == std::string::npos) break;
  }
  auto dir = open_private_directory(directory);
  if (!dir) return fail(dir.error());
  if (!dir->valid()) return os_failure("Failed to make token store " + path, ENOENT);
  return {};
}

Result<void> write_private_file(std::string_view directory, std::string_view name,
                                std::string_view bytes) {
  if (auto made = make_private_directory(directory); !made) return made;
  auto dir = open_private_directory(directory);
  if (!dir) return fail(dir.error());
  const std::string path = store_path(directory, name);
  auto temporary = temporary_name(name);
  if (!temporary) return fail(temporary.error());
  // O_EXCL fails if the name exists, so nothing already there is written through. The mode is
  // given at creation, so the file is never open to others in between.
  UniqueHandle fd(::openat(dir->get(), temporary->c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return os_failure("Failed to write token store " + path, errno);
  auto written = write_all(fd.get(), bytes, path);
  // The bytes must be on disk before the rename, or a crash could leave the real name on an
  // incomplete file.
  if (written && ::fsync(fd.get()) != 0)
    written = os_failure("Failed to write token store " + path, errno);
  if (written &&
      ::renameat(dir->get(), temporary->c_str(), dir->get(), std::string(name).c_str()) != 0) {
    written = os_failure("Failed to write token store " + path, errno);
  }
  // Whichever step failed, the temporary file is removed and the old file is still in place.
  if (!written) {
    ::unlinkat(dir->get(), temporary->c_str(), 0);
    return written;
  }
  // The rename is durable once the directory is flushed; a failure here loses nothing now.
  ::fsync(dir->get());
  return {};
}

Result<void> remove_private_file(std::string_view directory, std::string_view name) {
  const std::string path = store_path(directory, name);
  // ENOENT covers a missing directory as well as a missing file.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return os_failure("Failed to delete token store " + path, errno);
  }
  return {};
}

}  // namespace tarnwick
