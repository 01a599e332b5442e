// Small helpers shared by the Windows fixture programs: UTF-8 conversion, JSON strings,
// whole writes and line reads on handles.
#pragma once

#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include <string>
#include <string_view>

namespace fixture {

inline std::string utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                        nullptr, nullptr);
  return text;
}

inline std::wstring wide(std::string_view text) {
  if (text.empty()) return {};
  const int size =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                        size);
  return result;
}

// `text` as a JSON string; bytes at or above 0x80 are passed through (UTF-8).
inline std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte < 0x20) {
      static const char digits[] = "0123456789abcdef";
      out.append("\\u00");
      out.push_back(digits[byte >> 4]);
      out.push_back(digits[byte & 15]);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

inline bool write_all(HANDLE handle, std::string_view data) {
  while (!data.empty()) {
    DWORD put = 0;
    if (!::WriteFile(handle, data.data(), static_cast<DWORD>(data.size()), &put, nullptr)) {
      return false;
    }
    data.remove_prefix(put);
  }
  return true;
}

// Reads up to and including the next line feed; false when the stream ends first with
// nothing read. One byte at a time: for pipes whose rest belongs to someone else.
inline bool read_line(HANDLE handle, std::string& line) {
  line.clear();
  char c;
  DWORD got = 0;
  while (::ReadFile(handle, &c, 1, &got, nullptr) && got == 1) {
    line.push_back(c);
    if (c == '\n') return true;
  }
  return !line.empty();
}

// Reads lines through a 64 KiB buffer; after each read from the handle it calls
// `on_read` with the number of bytes read.
class BufferedLines {
 public:
  explicit BufferedLines(HANDLE handle) : handle_(handle) {}

  template <typename OnRead>
  bool next(std::string& line, OnRead on_read) {
    line.clear();
    for (;;) {
      const std::size_t feed = buffer_.find('\n');
      if (feed != std::string::npos) {
        line.append(buffer_, 0, feed + 1);
        buffer_.erase(0, feed + 1);
        return true;
      }
      line += buffer_;
      buffer_.clear();
      char chunk[65536];
      DWORD got = 0;
      if (!::ReadFile(handle_, chunk, sizeof chunk, &got, nullptr) || got == 0) {
        return !line.empty();
      }
      buffer_.assign(chunk, got);
      on_read(got);
    }
  }

 private:
  HANDLE handle_;
  std::string buffer_;
};

// The `number`-th answer (counted from 1) of the file at `path`, whose answers are
// separated by lines of "---", followed by a line feed; the last one once they run out.
inline std::string scripted_answer(const std::wstring& path, int number) {
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "no such file\n";
  std::string text;
  char chunk[65536];
  DWORD got = 0;
  while (::ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got != 0) text.append(chunk, got);
  ::CloseHandle(file);
  constexpr std::string_view kSeparator = "\n---\n";
  std::size_t begin = 0;
  for (int n = 1; n < number; ++n) {
    const std::size_t next = text.find(kSeparator, begin);
    if (next == std::string::npos) break;
    begin = next + kSeparator.size();
  }
  const std::size_t end = text.find(kSeparator, begin);
  return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin) + "\n";
}

// The program's arguments after its own name, split by the system's rules.
inline std::wstring argument(int index) {
  int count = 0;
  LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::wstring value = index < count ? argv[index] : L"";
  ::LocalFree(argv);
  return value;
}

}  // namespace fixture
