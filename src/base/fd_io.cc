#include "base/fd_io.h"

#include <algorithm>
#include <cstring>

#include "base/os_error.h"
#include "base/proxy_error.h"
#include "base/text.h"

namespace tarnwick {

std::expected<void, int> write_all(NativeHandle handle, std::string_view data) {
  while (!data.empty()) {
    auto n = write_some(handle, data);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return std::unexpected(0);
    data.remove_prefix(*n);
  }
  return {};
}

std::string write_error_text(int error_number) {
  if (error_number == 0) return "write zero";
  return os_error_text(error_number);
}

bool LineReader::take_buffered_line(std::string& line) {
  const char* begin = buffer_.data() + buffer_begin_;
  const std::size_t available = buffer_.size() - buffer_begin_;
  const void* feed = std::memchr(begin, '\n', available);
  std::size_t take = feed ? static_cast<const char*>(feed) - begin + 1 : available;
  line.append(begin, take);
  buffer_begin_ += take;
  if (buffer_begin_ == buffer_.size()) {
    buffer_.clear();
    buffer_begin_ = 0;
  }
  return feed != nullptr;
}

namespace {

// Bytes to read onto the end of a text of `size` bytes: at least one buffer, and more as the
// text grows (up to 1 MiB), so a long line or a long backlog takes few reads.
std::size_t read_chunk(std::size_t size) {
  return std::max(LineReader::kBufferSize, std::min<std::size_t>(size, 1 << 20));
}

}  // namespace

// One read appended to `text`, without zero-filling the room first. Gives the number of
// bytes read (0 at end of input) or the error number.
std::expected<std::size_t, int> LineReader::append_read(std::string& text, std::size_t chunk) {
  const std::size_t old_size = text.size();
  int read_error = 0;
  std::size_t got = 0;
  text.resize_and_overwrite(old_size + chunk, [&](char* data, std::size_t) {
    auto n =
        read_ ? read_(source_, data + old_size, chunk) : read_some(handle_, data + old_size, chunk);
    if (n)
      got = *n;
    else
      read_error = n.error();
    return old_size + got;
  });
  if (read_error != 0) return std::unexpected(read_error);
  return got;
}

// Reads straight into the end of `line`, so a long line is neither copied twice nor read a
// small buffer at a time. Bytes past the first line feed go back to the buffer.
std::expected<bool, int> LineReader::read_into_line(std::string& line) {
  const std::size_t old_size = line.size();
  const std::size_t chunk = read_chunk(old_size);
  // A long line grows fourfold: its outgrown buffers, added up, then leave a hole where the
  // document read from it fits, instead of a third copy's worth of heap.
  if (old_size + chunk > line.capacity()) {
    line.reserve(std::max(line.capacity() * 4, old_size + chunk));
  }
  auto got = append_read(line, chunk);
  if (!got) return std::unexpected(got.error());
  if (*got == 0) return false;
  const void* feed = std::memchr(line.data() + old_size, '\n', *got);
  if (!feed) return true;
  const std::size_t line_end = static_cast<const char*>(feed) - line.data() + 1;
  buffer_.assign(line, line_end);
  buffer_begin_ = 0;
  line.resize(line_end);
  return true;
}

std::expected<bool, int> LineReader::buffer_available() {
  auto got = append_read(buffer_, read_chunk(buffer_.size()));
  if (!got) return std::unexpected(got.error());
  return *got != 0;
}

std::expected<bool, int> LineReader::read_line(std::string& line, TextProgress* progress) {
  line.clear();
  if (progress != nullptr) progress->text_started();
  utf8_.reset();
  if (buffer_begin_ < buffer_.size() && take_buffered_line(line)) {
    utf8_.check(line, true);
    return true;
  }
  for (;;) {
    auto more = read_into_line(line);
    if (!more) return std::unexpected(more.error());
    if (!*more || line.back() == '\n') {
      utf8_.check(line, true);
      return *more || !line.empty();
    }
    utf8_.check(line, false);
    if (progress != nullptr) progress->text_grew(line);
  }
}

}  // namespace tarnwick
