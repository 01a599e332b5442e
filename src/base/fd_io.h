#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/native_handle.h"
#include "base/text.h"
#include "base/text_progress.h"

namespace tarnwick {

// Error numbers here are the platform's: errno values, or GetLastError codes on Windows.

/// Reads at most `size` bytes into `data`; 0 is end of input. A handle that is not open
/// reads as end of input, and so does a pipe whose writer has gone; interrupted reads are
/// retried. On failure gives the error number.
[[nodiscard]] std::expected<std::size_t, int> read_some(NativeHandle handle, char* data,
                                                        std::size_t size);

/// Writes a first part of `data` (not empty) and gives its size; 0 when the write took no
/// byte. Interrupted writes are retried. On failure gives the error number.
[[nodiscard]] std::expected<std::size_t, int> write_some(NativeHandle handle,
                                                         std::string_view data);

/// Writes all of `data` to `handle`, retrying interrupted and partial writes. On failure
/// gives the error number (0 when a write took no byte: "write zero").
[[nodiscard]] std::expected<void, int> write_all(NativeHandle handle, std::string_view data);

/// The text for a failure of write_all: "write zero" for 0, else the OS error text.
[[nodiscard]] std::string write_error_text(int error_number);

/// Buffered reading of lines from a handle, or from any source through a read function. A
/// line is the bytes up to and including the next line feed, or up to the end of input.
/// Lines have no length limit; bytes read past a line feed stay buffered for the next call.
/// Each line is checked as UTF-8 while it arrives, so the check of a long line overlaps its
/// transfer instead of following it.
class LineReader {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  /// One read of at most `size` bytes from `source` into `data`: the number of bytes read
  /// (0 at end of input), or the error number.
  using ReadFunction = std::expected<std::size_t, int> (*)(const void* source, char* data,
                                                           std::size_t size);

  /// Lines read from `handle` with read_some.
  explicit LineReader(NativeHandle handle) : handle_(handle) { buffer_.reserve(kBufferSize); }
  /// Lines read from `source` with `read`; `source` must outlive the reader.
  LineReader(ReadFunction read, const void* source) : read_(read), source_(source) {
    buffer_.reserve(kBufferSize);
  }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  /// Replaces `line` with the next line. Gives false at end of input before any byte, or
  /// the error number of a failed read (read_some says what counts as end of input). A
  /// `progress` hears that a line starts, and of the line after each read that does not end
  /// it (without its end).
  [[nodiscard]] std::expected<bool, int> read_line(std::string& line,
                                                   TextProgress* progress = nullptr);

  /// Whether the line last given by read_line is well-formed UTF-8 (is_valid_utf8).
  [[nodiscard]] bool line_is_utf8() const { return utf8_.valid(); }

  /// Reads once from the source onto the end of the buffer, for a caller that must drain
  /// the source while it waits on something else; read_line takes these bytes first. Call
  /// it only when a read will not block. Gives false at end of input, or the error number
  /// of a failed read.
  [[nodiscard]] std::expected<bool, int> buffer_available();

 private:
  [[nodiscard]] bool take_buffered_line(std::string& line);
  [[nodiscard]] std::expected<bool, int> read_into_line(std::string& line);
  [[nodiscard]] std::expected<std::size_t, int> append_read(std::string& text, std::size_t chunk);

  NativeHandle handle_{};
  ReadFunction read_ = nullptr;
  const void* source_ = nullptr;
  std::string buffer_;
  std::size_t buffer_begin_ = 0;
  GrowingUtf8Check utf8_;
};

}  // namespace tarnwick
