// A child program for the Windows tests of the STDIO transport. By its one argument:
//   reply   for each request line, writes a notification line and then
//           {"id":1,"result":<the request>} (the request is a JSON value itself); the
//           handshake's notifications/initialized gets no answer
//   stderr  writes `kStderrSize` bytes of numbered lines to standard error, then as reply
//   exit    exits at once
#include <windows.h>

#include <string>
#include <string_view>

namespace {

constexpr std::size_t kStderrSize = 1'000'000;

bool write_all(HANDLE handle, std::string_view data) {
  while (!data.empty()) {
    DWORD put = 0;
    if (!::WriteFile(handle, data.data(), static_cast<DWORD>(data.size()), &put, nullptr)) {
      return false;
    }
    data.remove_prefix(put);
  }
  return true;
}

// One byte at a time, up to and without the line feed; false at the end of the stream.
bool read_line(HANDLE handle, std::string& line) {
  line.clear();
  char c;
  DWORD got = 0;
  while (::ReadFile(handle, &c, 1, &got, nullptr) && got == 1) {
    if (c == '\n') return true;
    line.push_back(c);
  }
  return false;
}

std::string numbered_lines(std::size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i) text += std::to_string(i) + '\n';
  text.resize(size);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "exit") return 0;
  if (mode == "stderr" &&
      !write_all(::GetStdHandle(STD_ERROR_HANDLE), numbered_lines(kStderrSize))) {
    return 1;
  }
  const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  std::string line;
  while (read_line(in, line)) {
    if (line.find(R"("method":"notifications/initialized")") != std::string::npos) continue;
    if (!write_all(out, R"({"jsonrpc":"2.0","method":"notifications/message"})"
                        "\n{\"id\":1,\"result\":" +
                            line + "}\n")) {
      return 1;
    }
  }
  return 0;
}
