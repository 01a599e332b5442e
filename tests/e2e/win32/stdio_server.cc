// An MCP server on standard input and output for the tests of the Windows launcher. Each
// request line gets one reply line that shows what this process was started with: the
// arguments as the system splits its command line, the path of its own executable, and
// the request line. STDIO_SERVER_MODE changes the behaviour:
//   stderr  also writes "stderr of request {n}" to standard error for each request
//   exit    exits after the first reply
//   crlf    ends each reply with a carriage return and a line feed
//   chatty  as it reads, writes a 16 KiB notification for every read from standard input
//           (so a long request fills its stdout pipe while it is still being written), and
//           replies with the length of the request line alone
//   linger  after the end of standard input writes "lingering" to standard error and
//           stays 20 seconds longer, its standard error still open
//   lines   replies to the n-th request with the n-th answer of the file that
//           STDIO_SERVER_LINES names (see scripted_answer)
//   python  refuses every request before notifications/initialized with -32602
//           "Invalid request parameters", as servers of one SDK do
//   log     writes a log line to standard output before each reply
//   ask     before each reply sends a sampling/createMessage request of its own (id "s")
//           and waits for its answer, which the reply then shows ("answer")
// The MCP handshake is met as a server that follows the lifecycle does: `initialize` gets a
// result, `notifications/initialized` no answer, and neither counts as a request.

#include <string>

#include "fixture_io.h"

namespace {

std::string arguments_as_json() {
  int count = 0;
  LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::string list = "[";
  for (int i = 1; i < count; ++i) {
    if (i > 1) list.push_back(',');
    list += fixture::json_string(fixture::utf8(argv[i]));
  }
  ::LocalFree(argv);
  return list + "]";
}

std::string own_path() {
  wchar_t path[4096];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, 4096);
  return fixture::utf8({path, length});
}

std::wstring variable(const wchar_t* name) {
  wchar_t value[4096];
  const DWORD length = ::GetEnvironmentVariableW(name, value, 4096);
  return length > 0 && length < 4096 ? std::wstring(value, length) : std::wstring();
}

std::string mode() {
  return fixture::utf8(variable(L"STDIO_SERVER_MODE"));
}

}  // namespace

int main() {
  const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  const std::string how = mode();
  const std::string head = R"({"jsonrpc":"2.0","id":1,"result":{"argv":)" + arguments_as_json() +
                           R"(,"program":)" + fixture::json_string(own_path());
  const std::string notification =
      R"({"jsonrpc":"2.0","method":"notifications/message","params":{"data":")" +
      std::string(16 * 1024, 'n') + "\"}}\n";
  fixture::BufferedLines lines(in);
  const auto on_read = [&](DWORD) {
    if (how == "chatty") fixture::write_all(out, notification);
  };
  std::string line;
  bool ready = false;
  for (int n = 0; lines.next(line, on_read);) {
    if (line.ends_with('\n')) line.pop_back();
    if (line.starts_with(R"({"jsonrpc":"2.0","method":"notifications/initialized")")) {
      ready = true;
      continue;
    }
    if (line.starts_with(R"({"jsonrpc":"2.0","id":1,"method":"initialize")")) {
      if (!fixture::write_all(out, R"({"jsonrpc":"2.0","id":1,"result":{"capabilities":{}}})"
                                   "\n")) {
        return 1;
      }
      continue;
    }
    if (how == "python" && !ready) {
      if (!fixture::write_all(out, R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,)"
                                   R"("message":"Invalid request parameters"}})"
                                   "\n")) {
        return 1;
      }
      continue;
    }
    ++n;
    std::string asked;
    if (how == "ask") {
      if (!fixture::write_all(
              out, R"({"jsonrpc":"2.0","id":"s","method":"sampling/createMessage","params":{}})"
                   "\n") ||
          !lines.next(asked, on_read)) {
        return 1;
      }
      if (asked.ends_with('\n')) asked.pop_back();
      asked = R"(,"answer":)" + fixture::json_string(asked);
    }
    if (how == "log" && !fixture::write_all(out, "[server] handling request\n")) return 1;
    if (how == "chatty") {
      const std::string length = std::to_string(line.size() + 1);
      if (!fixture::write_all(out,
                              R"({"jsonrpc":"2.0","id":1,"result":{"length":)" + length + "}}\n")) {
        return 1;
      }
      continue;
    }
    if (how == "lines") {
      if (!fixture::write_all(out, fixture::scripted_answer(variable(L"STDIO_SERVER_LINES"), n))) {
        return 1;
      }
      continue;
    }
    if (how == "stderr") {
      fixture::write_all(err, "stderr of request " + std::to_string(n) + "\n");
    }
    const std::string reply = head + asked + R"(,"request":)" + fixture::json_string(line) + "}}" +
                              (how == "crlf" ? "\r\n" : "\n");
    if (!fixture::write_all(out, reply)) return 1;
    if (how == "exit") return 0;
  }
  if (how == "linger") {
    fixture::write_all(err, "lingering\n");
    ::Sleep(20000);
  }
  return 0;
}
