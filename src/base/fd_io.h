#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tarnwick {

/// Writes all of `data` to the file descriptor, retrying interrupted and partial writes.
/// On failure gives the errno value (0 when a write took no byte: "write zero").
[[nodiscard]] std::expected<void, int> write_all(int fd, std::string_view data);

/// The text for a failure of write_all: "write zero" for 0, else the OS error text.
[[nodiscard]] std::string write_error_text(int error_number);

/// Buffered reading of lines from a file descriptor. A line is the bytes up to and
/// including the next line feed, or up to the end of input. Lines have no length limit;
/// bytes read past a line feed stay buffered for the next call.
class LineReader {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  explicit LineReader(int fd) : fd_(fd) { buffer_.reserve(kBufferSize); }

  /// Replaces `line` with the next line. Gives false at end of input before any byte,
  /// or the errno value of a failed read. A descriptor that is not open (EBADF) reads as
  /// end of input; interrupted reads are retried.
  [[nodiscard]] std::expected<bool, int> read_line(std::string& line);

  /// Reads once from the descriptor onto the end of the buffer, for a caller that must
  /// drain the source while it waits on something else; read_line takes these bytes
  /// first. Call it only when a read will not block. Gives false at end of input, or the
  /// errno value of a failed read.
  [[nodiscard]] std::expected<bool, int> buffer_available();

 private:
  [[nodiscard]] bool take_buffered_line(std::string& line);
  [[nodiscard]] std::expected<bool, int> read_into_line(std::string& line);

  int fd_;
  std::string buffer_;
  std::size_t buffer_begin_ = 0;
};

}  // namespace tarnwick
