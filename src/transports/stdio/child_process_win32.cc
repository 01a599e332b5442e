#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <vector>

#include "base/fd_io.h"
#include "base/os_error.h"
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
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? std::string()
                                         : wide_to_utf8(path.substr(0, separator)).text;
}

ProgramSearchPlaces search_places() {
  return {
      .own_directory = own_directory(),
      .system_directory =
          wide_result([](wchar_t* b, DWORD n) { return ::GetSystemDirectoryW(b, n); }),
      .windows_directory =
          wide_result([](wchar_t* b, DWORD n) { return ::GetWindowsDirectoryW(b, n); }),
      .path =
          wide_result([](wchar_t* b, DWORD n) { return ::GetEnvironmentVariableW(L"PATH", b, n); }),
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
                        TRUE, EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo,
                        &process)) {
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
      auto n = read_some(child_stderr_.get(), buffer_.data(),
                         std::min<std::size_t>(pending, buffer_.size()));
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

// Writes requests to the child's standard input on a thread of its own, so that the caller
// can meanwhile read what the child writes to its standard output. Anonymous pipes have no
// overlapped mode, so this thread is what lets both go on at once.
class InputWriter {
 public:
  explicit InputWriter(HANDLE input) : input_(input) {}
  InputWriter(const InputWriter&) = delete;
  InputWriter& operator=(const InputWriter&) = delete;
  // Only called between writes: the thread is waiting for the next one.
  ~InputWriter() {
    if (!thread_.valid()) return;
    quit_ = true;
    (void)::SetEvent(request_.get());
    (void)::WaitForSingleObject(thread_.get(), INFINITE);
  }

  DWORD start() {
    request_.reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    done_.reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!request_.valid() || !done_.valid()) return ::GetLastError();
    thread_.reset(::CreateThread(nullptr, 0, &InputWriter::run, this, 0, nullptr));
    return thread_.valid() ? ERROR_SUCCESS : ::GetLastError();
  }

  // Starts writing `data`, which must stay alive until wait() has seen the write end.
  void begin(std::string_view data) {
    data_ = data;
    (void)::SetEvent(request_.get());
  }

  // Whether the write has ended, waiting at most `milliseconds` for it.
  bool wait(DWORD milliseconds) {
    return ::WaitForSingleObject(done_.get(), milliseconds) == WAIT_OBJECT_0;
  }

  [[nodiscard]] std::expected<void, int> result() const { return result_; }

 private:
  static DWORD WINAPI run(void* self) {
    auto& writer = *static_cast<InputWriter*>(self);
    for (;;) {
      (void)::WaitForSingleObject(writer.request_.get(), INFINITE);
      if (writer.quit_) return 0;
      writer.result_ = write_all(writer.input_, writer.data_);
      (void)::SetEvent(writer.done_.get());
    }
  }

  HANDLE input_;
  UniqueHandle request_;
  UniqueHandle done_;
  UniqueHandle thread_;
  std::string_view data_;
  std::expected<void, int> result_;
  bool quit_ = false;  // read by the thread after the event that follows the write
};

}  // namespace

struct ChildProcess::Impl {
  ~Impl() {
    input.reset();
    stdin_writer.reset();
    stdout_reader.reset();
    if (copier) copier->stop();
  }

  UniqueHandle process;
  UniqueHandle stdin_writer;
  UniqueHandle stdout_reader;
  std::unique_ptr<InputWriter> input;
  std::unique_ptr<StderrCopier> copier;
};

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() = default;

// The writer thread writes while this thread drains the child's stdout into `output`
// whenever it holds bytes, so neither pipe stays full. Anonymous pipes cannot be waited on
// for data, so while the write goes on the stdout pipe is looked at every few milliseconds;
// the end of the write wakes the wait at once.
std::expected<void, int> ChildProcess::write_input(std::string_view data, LineReader& output) {
  if (data.empty()) return {};
  constexpr DWORD kPollMilliseconds = 5;
  InputWriter& writer = *impl_->input;
  writer.begin(data);
  bool output_open = true;
  std::expected<void, int> read_status;
  DWORD pause = kPollMilliseconds;
  while (!writer.wait(output_open ? pause : INFINITE)) {
    DWORD available = 0;
    if (!::PeekNamedPipe(impl_->stdout_reader.get(), nullptr, 0, nullptr, &available, nullptr)) {
      output_open = false;  // the child closed its stdout: the reply reads that as the end
      continue;
    }
    if (available == 0) {
      pause = kPollMilliseconds;
      continue;
    }
    // Bytes are waiting, so this read does not block.
    auto more = output.buffer_available();
    if (!more) read_status = std::unexpected(more.error());
    output_open = more.value_or(false);
    pause = 0;
  }
  if (!writer.result()) return writer.result();
  return read_status;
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
  impl->input = std::make_unique<InputWriter>(impl->stdin_writer.get());
  if (DWORD error = impl->input->start()) return fail(os_error_text(static_cast<int>(error)));
  impl->copier = std::make_unique<StderrCopier>(std::move(err->reader));
  if (DWORD error = impl->copier->start()) return fail(os_error_text(static_cast<int>(error)));
  return ChildProcess(std::move(impl));
}

}  // namespace tarnwick
