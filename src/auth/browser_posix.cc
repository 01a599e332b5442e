#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "auth/browser.h"
#include "base/os_error.h"

extern char** environ;

namespace tarnwick {
namespace {

bool is_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

// Browsers started before and gone since are reaped at the next start, so none stays a zombie
// for long; only our own children are waited for, never blocking.
void reap_finished(pid_t started) {
  static std::mutex mutex;
  static std::vector<pid_t> running;
  const std::lock_guard lock(mutex);
  std::erase_if(running, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
  running.push_back(started);
}

// Starts `program url` with /dev/null as its standard streams and leaves it running.
Result<void> spawn_detached(const std::string& program, std::string_view url) {
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd) {
    ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  std::string argument(url);
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), argument.data(), nullptr};
  pid_t pid = 0;
  const int status = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (status != 0) {
    return fail(
        ProxyError("Failed to start the browser " + program).with_cause(os_error_text(status)));
  }
  reap_finished(pid);
  return {};
}

}  // namespace

Result<bool> open_browser(std::string_view url) {
  if (!url.starts_with("https://") && !url.starts_with("http://")) {
    return fail("Failed to start the browser: not a web address");
  }
  if (is_set("BROWSER")) {
    if (auto started = spawn_detached(std::getenv("BROWSER"), url); !started) {
      return fail(started.error());
    }
    return true;
  }
  if (!is_set("DISPLAY") && !is_set("WAYLAND_DISPLAY")) return false;
  if (auto started = spawn_detached("xdg-open", url); !started) return fail(started.error());
  return true;
}

}  // namespace tarnwick
