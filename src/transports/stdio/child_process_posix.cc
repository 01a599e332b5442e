#include "transports/stdio/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

#include "base/fd_io.h"
#include "base/os_error.h"
#include "base/unique_handle.h"

extern char** environ;

namespace tarnwick {

namespace {

constexpr int kPipeBufferSize = 64 * 1024;

struct Pipe {
  UniqueHandle reader;
  UniqueHandle writer;
};

// Moves `fd` above the standard streams so that the child's dup2 calls onto 0, 1 and 2
// cannot overwrite another pipe end (our own standard streams may have been closed).
std::expected<UniqueHandle, int> above_standard_streams(int fd) {
  UniqueHandle owned(fd);
  if (fd > STDERR_FILENO) return owned;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (moved < 0) return std::unexpected(errno);
  return UniqueHandle(moved);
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

// Our end only: the child's end of the pipe is a separate open file and stays blocking.
int set_non_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return errno;
  return 0;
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

  // We ignore SIGPIPE and SIGXFSZ; the child starts with their default actions, as from a
  // shell.
  int restore_default_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGPIPE);
    sigaddset(&signals, SIGXFSZ);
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

// Copies the child's standard error to ours. When our standard error fails the output is
// still read and dropped, so the child never blocks on a full pipe.
class StderrCopier {
 public:
  StderrCopier(UniqueHandle child_stderr, UniqueHandle stop)
      : child_stderr_(std::move(child_stderr)), stop_(std::move(stop)) {}

  // Copies until the child's stderr ends, or until `stop` is closed: then only what the
  // pipe already holds, so a child that keeps writing cannot hold us up.
  void run() {
    std::array<pollfd, 2> fds{{{child_stderr_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}}};
    for (;;) {
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return copy_buffered();
      if (fds[0].revents != 0 && copy_some(buffer_.size()) == 0) return;
    }
  }

 private:
  // Copies one read of at most `limit` bytes; 0 at the end of the child's stderr.
  std::size_t copy_some(std::size_t limit) {
    ssize_t n;
    do {
      n = ::read(child_stderr_.get(), buffer_.data(), std::min(limit, buffer_.size()));
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return 0;
    const auto size = static_cast<std::size_t>(n);
    if (forward_) forward_ = write_all(STDERR_FILENO, {buffer_.data(), size}).has_value();
    return size;
  }

  void copy_buffered() {
    int pending = 0;
    if (::ioctl(child_stderr_.get(), FIONREAD, &pending) != 0) return;
    auto left = static_cast<std::size_t>(pending);
    while (left > 0) {
      const std::size_t copied = copy_some(left);
      if (copied == 0) return;
      left -= copied;
    }
  }

  UniqueHandle child_stderr_;
  UniqueHandle stop_;
  bool forward_ = true;
  std::vector<char> buffer_ = std::vector<char>(64 * 1024);
};

// Waits until the child's stdin can take more bytes. Meanwhile whatever the child writes
// to its stdout goes into `output`: a child that writes as it reads (echoes, logs,
// notifies) would otherwise fill its stdout pipe while we fill its stdin pipe, and both
// would wait for ever. At the end of the child's stdout, `output_open` turns false and
// that pipe is no longer watched.
std::expected<void, int> wait_until_writable(int input_fd, int output_fd, LineReader& output,
                                             bool& output_open) {
  for (;;) {
    std::array<pollfd, 2> fds{{{input_fd, POLLOUT, 0}, {output_open ? output_fd : -1, POLLIN, 0}}};
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (fds[1].revents != 0) {
      auto more = output.buffer_available();
      if (!more) return std::unexpected(more.error());
      output_open = *more;
    }
    // An error or hang-up on stdin is left to the next write to report.
    if (fds[0].revents != 0) return {};
  }
}

}  // namespace

struct ChildProcess::Impl {
  ~Impl() {
    stdin_writer.reset();
    stdout_reader.reset();
    stop_writer.reset();  // the copier sees the stop pipe close
    if (copier.joinable()) copier.join();
    if (pid > 0) (void)::waitpid(pid, nullptr, WNOHANG);
  }

  pid_t pid = 0;
  UniqueHandle stdin_writer;
  UniqueHandle stdout_reader;
  UniqueHandle stop_writer;
  std::thread copier;
};

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() = default;

std::expected<void, int> ChildProcess::write_input(std::string_view data, LineReader& output) {
  const int input_fd = impl_->stdin_writer.get();
  bool output_open = true;
  if (data.empty()) return {};
  for (;;) {
    const ssize_t n = ::write(input_fd, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      if (data.empty()) return {};
      // A part was taken: the pipe is full, so wait rather than try again.
    } else if (n == 0) {
      return std::unexpected(0);
    } else if (errno == EINTR) {
      continue;
    } else if (errno != EAGAIN) {
      return std::unexpected(errno);
    }
    auto ready = wait_until_writable(input_fd, stdout_handle(), output, output_open);
    if (!ready) return ready;
  }
}
NativeHandle ChildProcess::stdout_handle() const {
  return impl_->stdout_reader.get();
}

Result<ChildProcess> ChildProcess::start(const std::string& program,
                                         const std::vector<std::string>& args) {
  auto in = make_pipe();
  if (!in) return fail(os_error_text(in.error()));
  auto out = make_pipe();
  if (!out) return fail(os_error_text(out.error()));
  auto err = make_pipe();
  if (!err) return fail(os_error_text(err.error()));
  auto stop = make_pipe();
  if (!stop) return fail(os_error_text(stop.error()));

  if (int e = set_non_blocking(in->writer.get())) return fail(os_error_text(e));

  SpawnSetup setup;
  if (int e = setup.connect_standard_streams(*in, *out, *err)) return fail(os_error_text(e));
  if (int e = setup.restore_default_signals()) return fail(os_error_text(e));
  const auto argv = make_argv(program, args);
  auto impl = std::make_unique<Impl>();
  // glibc reports a failed exec (missing program, no permission) here, not in the child.
  if (int e = ::posix_spawnp(&impl->pid, program.c_str(), setup.actions(), setup.attributes(),
                             argv.data(), environ)) {
    return fail(os_error_text(e));
  }
  impl->stdin_writer = std::move(in->writer);
  impl->stdout_reader = std::move(out->reader);
  impl->stop_writer = std::move(stop->writer);
  try {
    impl->copier =
        std::thread([copier = StderrCopier(std::move(err->reader),
                                           std::move(stop->reader))]() mutable { copier.run(); });
  } catch (const std::system_error& error) {
    return fail(os_error_text(error.code().value()));
  }
  return ChildProcess(std::move(impl));
}

}  // namespace tarnwick
