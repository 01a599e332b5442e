// A named-pipe MCP server for the tests of the Windows pipe client:
//   pipe_server.exe <full pipe path> <mode> <log file> [<answers file>]
// It creates the pipe, writes "ready" and a line feed to standard output, and serves one
// connection at a time: it reads one request line, appends "{connection}: {line}" to the
// log file, and then, by mode:
//   answer      replies {"jsonrpc":"2.0","id":1,"result":{"connection":n,"request":line}}
//   two-lines   that reply, then a second line
//   no-newline  that reply without a line feed, then closes the connection
//   close       closes the connection without writing
//   silent      never answers and keeps the connection open
//   lines       replies with the n-th answer of the answers file (see scripted_answer)
//   busy        as answer, but the pipe has one instance and this program holds it as a
//               client itself, so every other client finds it busy
//   ask         writes a log line and a ping request of its own (id 5), reads and logs the
//               answer, then replies as answer
//   python      refuses a request with -32602 "Invalid request parameters" unless the
//               connection began with initialize (answered) and notifications/initialized
//               (both logged), as servers of one SDK do
// It runs until it is killed.
#include <string>

#include "fixture_io.h"

namespace {

constexpr DWORD kBufferSize = 64 * 1024;

HANDLE create_instance(const std::wstring& path, DWORD instances) {
  return ::CreateNamedPipeW(path.c_str(), PIPE_ACCESS_DUPLEX,
                            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, instances, kBufferSize,
                            kBufferSize, 0, nullptr);
}

void log_request(const std::wstring& log_path, int connection, const std::string& line) {
  const HANDLE log = ::CreateFileW(log_path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                   OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  fixture::write_all(log, std::to_string(connection) + ": " + line);
  ::CloseHandle(log);
}

std::string reply(int connection, std::string line) {
  if (line.ends_with('\n')) line.pop_back();
  return R"({"jsonrpc":"2.0","id":1,"result":{"connection":)" + std::to_string(connection) +
         R"(,"request":)" + fixture::json_string(line) + "}}";
}

void serve(HANDLE pipe, const std::string& mode, int connection, const std::wstring& log_path,
           const std::wstring& answers_path) {
  std::string line;
  fixture::read_line(pipe, line);
  log_request(log_path, connection, line);
  if (mode == "ask") {
    fixture::write_all(pipe,
                       "[server] thinking\n{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"ping\"}\n");
    std::string answer;
    fixture::read_line(pipe, answer);
    log_request(log_path, connection, answer);
    fixture::write_all(pipe, reply(connection, line) + "\n");
  } else if (mode == "python") {
    if (line.starts_with(R"({"jsonrpc":"2.0","id":1,"method":"initialize")")) {
      fixture::write_all(pipe, R"({"jsonrpc":"2.0","id":1,"result":{"capabilities":{}}})"
                               "\n");
      for (int i = 0; i < 2; ++i) {
        fixture::read_line(pipe, line);
        log_request(log_path, connection, line);
      }
      fixture::write_all(pipe, reply(connection, line) + "\n");
    } else {
      fixture::write_all(pipe, R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,)"
                               R"("message":"Invalid request parameters"}})"
                               "\n");
    }
  } else if (mode == "answer" || mode == "busy") {
    fixture::write_all(pipe, reply(connection, line) + "\n");
  } else if (mode == "two-lines") {
    fixture::write_all(pipe, reply(connection, line) + "\n" +
                                 R"({"jsonrpc":"2.0","id":1,"result":{"second":true}})" + "\n");
  } else if (mode == "lines") {
    fixture::write_all(pipe, fixture::scripted_answer(answers_path, connection));
  } else if (mode == "no-newline") {
    fixture::write_all(pipe, reply(connection, line));
  } else if (mode == "silent") {
    ::Sleep(INFINITE);
  }
  ::FlushFileBuffers(pipe);
}

}  // namespace

int main() {
  const std::wstring path = fixture::argument(1);
  const std::string mode = fixture::utf8(fixture::argument(2));
  const std::wstring log_path = fixture::argument(3);
  const std::wstring answers_path = fixture::argument(4);
  const bool busy = mode == "busy";
  HANDLE pipe = create_instance(path, busy ? 1 : PIPE_UNLIMITED_INSTANCES);
  if (pipe == INVALID_HANDLE_VALUE) return 2;
  if (busy) {
    // Our own client holds the only instance.
    HANDLE holder = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    if (holder == INVALID_HANDLE_VALUE) return 3;
  }
  fixture::write_all(::GetStdHandle(STD_OUTPUT_HANDLE), "ready\n");
  // The next instance is made before a connection is served, so a client never finds the
  // pipe between instances (that would fail it as busy: clients here do not wait).
  for (int connection = 1;; ++connection) {
    if (!::ConnectNamedPipe(pipe, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) return 4;
    HANDLE next = busy ? INVALID_HANDLE_VALUE : create_instance(path, PIPE_UNLIMITED_INSTANCES);
    serve(pipe, mode, connection, log_path, answers_path);
    ::DisconnectNamedPipe(pipe);
    if (next == INVALID_HANDLE_VALUE) continue;
    ::CloseHandle(pipe);
    pipe = next;
  }
}
