#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <vector>

#include "base/fd_io.h"
#include "base/standard_streams.h"
#include "base/unique_handle.h"
#include "base/wide_text_win32.h"
#include "transports/stdio/child_process.h"
#include "transports/stdio/program_lookup.h"
#include "transports/stdio/windows_command_line.h"

namespace tarnwick {

namespace {

constexpr DWORD kPipeBufferSize = 64 * 1024;

struct Pipe {
  UniqueHandle reader;
  UniqueHandle writer;
};

// Neither end is inheritable: the child's ends are handed over by the handle list alone.
std::expected<Pipe, DWORD> make_pipe() {
  HANDLE reader = nullptr;
  HANDLE writer = nullptr;
  if (!::CreatePipe(&reader, &writer, nullptr, kPipeBufferSize)) {
    return std::unexpected(::GetLastError());
  }
  return Pipe{UniqueHandle(reader), UniqueHandle(writer)};
}

// A Win32 call that fills a wide-character buffer and gives the length it needs when the
// buffer is too small, as GetSystemDirectoryW and GetEnvironmentVariableW do.
template <typename Fill>
std::string wide_result(Fill fill) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = fill(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) {
      buffer.resize(length);
      return wide_to_utf8(buffer).text;
    }
    buffer.resize(length);
  }
}

// GetModuleFileNameW truncates instead of giving the length it needs.
std::string own_directory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? std::string() : wide_to_utf8(path.substr(0, separator)).text;
}

ProgramSearchPlaces search_places() {
  return {
      .own_directory = own_directory(),
      .system_directory = wide_result([](wchar_t* b, DWORD n) { return ::GetSystemDirectoryW(b, n); }),
      .windows_directory = wide_result([](wchar_t* b, DWORD n) { return ::GetWindowsDirectoryW(b, n); }),
      .path = wide_result([](wchar_t* b, DWORD n) { return ::GetEnvironmentVariableW(L"PATH", b, n); }),
  };
}

bool is_regular_file(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(utf8_to_wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// What CreateProcessW runs: the program itself, or cmd.exe for a batch file.
struct Launch {
  std::wstring application;
  std::wstring command_line;
};

Result<Launch> plan_launch(const std::string& command, const std::vector<std::string>& args) {
  const ProgramSearchPlaces places = search_places();
  auto program = find_program(command, places, is_regular_file);
  if (!program) return fail(program.error());
  if (!is_batch_file(*program)) {
    return Launch{utf8_to_wide(*program), utf8_to_wide(windows_command_line(*program, args))};
  }
  auto line = batch_command_line(*program, args);
  if (!line) return fail(line.error());
  return Launch{utf8_to_wide(places.system_directory + "\\cmd.exe"), utf8_to_wide(*line)};
}

// The attribute list that limits inheritance to the child's three pipe ends.
class InheritedHandles {
 public:
  explicit InheritedHandles(const std::array<HANDLE, 3>& handles) : handles_(handles) {}
  ~InheritedHandles() {
    if (ready_) ::DeleteProcThreadAttributeList(list());
  }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;

  DWORD prepare() {
    SIZE_T size = 0;
    (void)::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    if (!::InitializeProcThreadAttributeList(list(), 1, 0, &size)) return ::GetLastError();
    ready_ = true;
    for (HANDLE handle : handles_) {
      if (!::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
        return ::GetLastError();
      }
    }
    if (!::UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     sizeof handles_, nullptr, nullptr)) {
      return ::GetLastError();
    }
    return ERROR_SUCCESS;
  }

  LPPROC_THREAD_ATTRIBUTE_LIST list() {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
  }

 private:
  std::array<HANDLE, 3> handles_;
  std::vector<char> storage_;
  bool ready_ = false;
};

std::expected<UniqueHandle, DWORD> create_process(Launch& launch, const Pipe& in, const Pipe& out,
                                                  const Pipe& err) {
  InheritedHandles inherited({in.reader.get(), out.writer.get(), err.writer.get()});
  if (DWORD error = inherited.prepare()) return std::unexpected(error);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = in.reader.get();
  startup.StartupInfo.hStdOutput = out.writer.get();
  startup.StartupInfo.hStdError = err.writer.get();
  startup.lpAttributeList = inherited.list();
  PROCESS_INFORMATION process{};
  // EXTENDED_STARTUPINFO_PRESENT only says that the handle list is there.
  if (!::CreateProcessW(launch.application.c_str(), launch.command_line.data(), nullptr, nullptr,
                        TRUE, EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                        &startup.StartupInfo, &process)) {
    return std::unexpected(::GetLastError());
  }
  ::CloseHandle(process.hThread);
  return UniqueHandle(process.hProcess);
}

// Copies the child's standard error to ours on a thread of its own. When our standard
// error fails the output is still read and dropped, so the child never blocks on a full
// pipe. stop() copies what the pipe already holds and ends the thread, even while the
// child keeps its standard error open.
class StderrCopier {
 public:
  explicit StderrCopier(UniqueHandle child_stderr) : child_stderr_(std::move(child_stderr)) {}
  StderrCopier(const StderrCopier&) = delete;
  StderrCopier& operator=(const StderrCopier&) = delete;
  ~StderrCopier() { stop(); }

  DWORD start() {
    thread_.reset(::CreateThread(nullptr, 0, &StderrCopier::run, this, 0, nullptr));
    return thread_.valid() ? ERROR_SUCCESS : ::GetLastError();
  }

  // A blocking read is ended by cancelling it; the request is repeated because the thread
  // may not have entered the read yet when it comes.
  void stop() {
    if (!thread_.valid()) return;
    stopping_.store(true);
    while (::WaitForSingleObject(thread_.get(), 0) == WAIT_TIMEOUT) {
      (void)::CancelSynchronousIo(thread_.get());
      (void)::WaitForSingleObject(thread_.get(), 10);
    }
    thread_.reset();
  }

 private:
  static DWORD WINAPI run(void* self) {
    static_cast<StderrCopier*>(self)->copy();
    return 0;
  }

  void copy() {
    while (!stopping_.load()) {
      auto n = read_some(child_stderr_.get(), buffer_.data(), buffer_.size());
      if (!n && n.error() == ERROR_OPERATION_ABORTED) continue;
      if (!n || *n == 0) return;
      forward(*n);
    }
    copy_buffered();
  }

  void copy_buffered() {
    DWORD pending = 0;
    if (!::PeekNamedPipe(child_stderr_.get(), nullptr, 0, nullptr, &pending, nullptr)) return;
    while (pending > 0) {
      auto n = read_some(child_stderr_.get(), buffer_.data(), std::min<std::size_t>(pending, buffer_.size()));
      if (!n || *n == 0) return;
      forward(*n);
      pending -= static_cast<DWORD>(*n);
    }
  }

  void forward(std::size_t size) {
    if (forward_) forward_ = write_all(standard_error(), {buffer_.data(), size}).has_value();
  }

  UniqueHandle child_stderr_;
  UniqueHandle thread_;
  std::atomic<bool> stopping_ = false;
  bool forward_ = true;
  std::vector<char> buffer_ = std::vector<char>(64 * 1024);
};

}  // namespace

struct ChildProcess::Impl {
  ~Impl() {
    stdin_writer.reset();
    stdout_reader.reset();
    if (copier) copier->stop();
  }

  UniqueHandle process;
  UniqueHandle stdin_writer;
  UniqueHandle stdout_reader;
  std::unique_ptr<StderrCopier> copier;
};

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() = default;

NativeHandle ChildProcess::stdin_handle() const {
  return impl_->stdin_writer.get();
}
NativeHandle ChildProcess::stdout_handle() const {
  return impl_->stdout_reader.get();
}

Result<ChildProcess> ChildProcess::start(const std::string& program,
                                         const std::vector<std::string>& args) {
  auto launch = plan_launch(program, args);
  if (!launch) return fail(launch.error());
  auto in = make_pipe();
  if (!in) return fail(os_error_text(static_cast<int>(in.error())));
  auto out = make_pipe();
  if (!out) return fail(os_error_text(static_cast<int>(out.error())));
  auto err = make_pipe();
  if (!err) return fail(os_error_text(static_cast<int>(err.error())));
  auto process = create_process(*launch, *in, *out, *err);
  if (!process) return fail(os_error_text(static_cast<int>(process.error())));

  auto impl = std::make_unique<Impl>();
  impl->process = std::move(*process);
  impl->stdin_writer = std::move(in->writer);
  impl->stdout_reader = std::move(out->reader);
  impl->copier = std::make_unique<StderrCopier>(std::move(err->reader));
  if (DWORD error = impl->copier->start()) return fail(os_error_text(static_cast<int>(error)));
  return ChildProcess(std::move(impl));
}

}  // namespace tarnwick
