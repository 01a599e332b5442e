#include "transports/pipe/local_stream.h"

#include <algorithm>

namespace tarnwick {

// Moves the buffered bytes up to and including the first line feed into `line`.
bool LocalStream::take_buffered(std::string& line) {
  const std::string_view pending = std::string_view(buffer_).substr(buffer_begin_);
  const std::size_t feed = pending.find('\n');
  const std::size_t take = feed == std::string_view::npos ? pending.size() : feed + 1;
  // A long line grows fourfold, so its outgrown buffers leave room for the document read
  // from it.
  if (line.size() + take > line.capacity()) {
    line.reserve(std::max(line.capacity() * 4, line.size() + take));
  }
  line.append(pending.substr(0, take));
  buffer_begin_ += take;
  return feed != std::string_view::npos;
}

std::expected<bool, int> LocalStream::read_line(std::string& line) {
  line.clear();
  for (;;) {
    if (take_buffered(line)) return true;
    auto received = receive();
    if (!received) return std::unexpected(received.error());
    if (*received == 0) return !line.empty();
  }
}

}  // namespace tarnwick
