#include "transports/stdio/reply_line.h"

#include <string>

#include "json/json_reader.h"
#include "base/text.h"

namespace tarnwick {

Result<JsonValue> parse_reply_line(std::string_view trimmed_text) {
  auto value = read_json(trimmed_text);
  if (!value) {
    return fail(ProxyError::wrap("Failed to parse JSON response: " + std::string(trimmed_text),
                                 to_proxy_error(value.error())));
  }
  return std::move(*value);
}

bool is_server_message(const JsonValue& value) {
  return value.find("method") != nullptr;
}

namespace {

// Buffers up to this size are always kept.
constexpr std::size_t kKeptLineCapacity = std::size_t{1} << 20;

// Gives up the storage of `line` when the reply just read used less than a quarter of it.
void release_outgrown(std::string& line) {
  if (line.capacity() > kKeptLineCapacity && line.size() < line.capacity() / 4) {
    std::string().swap(line);
  }
}

Result<JsonValue> read_reply_into(LineReader& reader, std::string& line) {
  for (;;) {
    if (auto read = reader.read_line(line); !read) return fail(os_error_text(read.error()));
    if (!reader.line_is_utf8()) return fail("stream did not contain valid UTF-8");
    auto reply = parse_reply_line(trim_white_space(line));
    // Each line is parsed once: a server message is dropped, anything else is the reply.
    if (!reply || !is_server_message(*reply)) return reply;
  }
}

}  // namespace

Result<JsonValue> read_reply(LineReader& reader, std::string& line) {
  Result<JsonValue> reply = read_reply_into(reader, line);
  release_outgrown(line);
  return reply;
}

}  // namespace tarnwick
