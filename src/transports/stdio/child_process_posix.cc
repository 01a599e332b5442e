#include "transports/stdio/child_process_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>
#include <thread>

#include "service/fd_io.h"

extern char** environ;

namespace tarnwick {

namespace {

constexpr int kPipeBufferSize = 64 * 1024;

struct Pipe {
  UniqueFd reader;
  UniqueFd writer;
};

// Moves `fd` above the standard streams so that the child's dup2 calls onto 0, 1 and 2
// cannot overwrite another pipe end (our own standard streams may have been closed).
std::expected<UniqueFd, int> above_standard_streams(int fd) {
  UniqueFd owned(fd);
  if (fd > STDERR_FILENO) return owned;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (moved < 0) return std::unexpected(errno);
  return UniqueFd(moved);
}

std::expected<Pipe, int> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
  auto reader = above_standard_streams(fds[0]);
  auto writer = above_standard_streams(fds[1]);
  if (!reader) return std::unexpected(reader.error());
  if (!writer) return std::unexpected(writer.error());
  // Best effort: the kernel may refuse a size above the user's limit.
  (void)::fcntl(reader->get(), F_SETPIPE_SZ, kPipeBufferSize);
  return Pipe{std::move(*reader), std::move(*writer)};
}

// Owns the resources of posix_spawn so that every path out releases them.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // The child's fds 0, 1 and 2 become the pipe ends; dup2 clears close-on-exec on them.
  int connect_standard_streams(const Pipe& in, const Pipe& out, const Pipe& err) {
    if (int e = posix_spawn_file_actions_adddup2(&actions_, in.reader.get(), 0)) return e;
    if (int e = posix_spawn_file_actions_adddup2(&actions_, out.writer.get(), 1)) return e;
    return posix_spawn_file_actions_adddup2(&actions_, err.writer.get(), 2);
  }

  // We ignore SIGPIPE; the child starts with the default action, as from a shell.
  int restore_sigpipe() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGPIPE);
    if (int e = posix_spawnattr_setsigdefault(&attributes_, &signals)) return e;
    return posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF);
  }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

std::vector<char*> make_argv(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Copies the child's standard error to ours until it closes, then reaps the child. When
// our standard error fails, the output is still drained so the child never blocks on it.
void copy_child_stderr(int fd, pid_t pid) {
  std::array<char, 64 * 1024> buffer;
  bool forward = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (forward) {
      forward = write_all(STDERR_FILENO, {buffer.data(), static_cast<std::size_t>(n)}).has_value();
    }
  }
  ::close(fd);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

std::expected<void, int> start_stderr_copier(UniqueFd& stderr_reader, pid_t pid) {
  try {
    std::thread(copy_child_stderr, stderr_reader.get(), pid).detach();
  } catch (const std::system_error& error) {
    return std::unexpected(error.code().value());
  }
  (void)stderr_reader.release();  // the thread closes it
  return {};
}

}  // namespace

Result<ChildPipes> start_child_process(const std::string& program,
                                       const std::vector<std::string>& args) {
  auto in = make_pipe();
  if (!in) return fail(os_error_text(in.error()));
  auto out = make_pipe();
  if (!out) return fail(os_error_text(out.error()));
  auto err = make_pipe();
  if (!err) return fail(os_error_text(err.error()));

  SpawnSetup setup;
  if (int e = setup.connect_standard_streams(*in, *out, *err)) return fail(os_error_text(e));
  if (int e = setup.restore_sigpipe()) return fail(os_error_text(e));
  const auto argv = make_argv(program, args);
  pid_t pid = 0;
  // glibc reports a failed exec (missing program, no permission) here, not in the child.
  if (int e = ::posix_spawnp(&pid, program.c_str(), setup.actions(), setup.attributes(),
                             argv.data(), environ)) {
    return fail(os_error_text(e));
  }
  in->reader.reset();
  out->writer.reset();
  err->writer.reset();
  if (auto started = start_stderr_copier(err->reader, pid); !started) {
    return fail(os_error_text(started.error()));
  }
  return ChildPipes{std::move(in->writer), std::move(out->reader)};
}

}  // namespace tarnwick
