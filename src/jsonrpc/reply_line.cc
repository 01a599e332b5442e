#include "jsonrpc/reply_line.h"

#include <string>

#include "base/diagnostics.h"
#include "base/os_error.h"
#include "base/text.h"
#include "json/json_reader.h"
#include "json_canonical/written_form_rewrite.h"
#include "json_canonical/written_form_scan.h"
#include "jsonrpc/server_request.h"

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

std::optional<JsonValue> read_around(std::string_view text, TextSpan span) {
  std::string envelope;
  envelope.reserve(text.size() - (span.end - span.begin) + 1);
  envelope.append(text.substr(0, span.begin)).append("0").append(text.substr(span.end));
  auto value = read_json(trim_white_space(envelope));
  if (!value) return std::nullopt;
  return std::move(*value);
}

std::string_view member_in_written_form(std::string_view text, const FoundMember& found,
                                        const WrittenFormScan& scan, std::string& storage) {
  if (found.as_written) return text.substr(found.span.begin, found.span.end - found.span.begin);
  storage.clear();
  write_in_written_form(text, found, scan, storage);
  return storage;
}

namespace {

// Buffers up to this size are always kept.
constexpr std::size_t kKeptLineCapacity = std::size_t{1} << 20;

// Gives up the storage of `text` when the reply just read used less than a quarter of it:
// the text moves into storage of its own size.
void release_outgrown(std::string& text) {
  if (text.capacity() > kKeptLineCapacity && text.size() < text.capacity() / 4) {
    std::string(text).swap(text);
  }
}

// A line that is no message at all (log output, a banner, a blank line), unless the end of
// input ends it: then it is the reply, so a server that stops fails the request instead of
// leaving it waiting.
bool is_stray_line(std::string_view line) {
  if (!line.ends_with('\n')) return false;
  const std::string_view trimmed = trim_white_space(line);
  return trimmed.empty() || trimmed.front() != '{';
}

// A server message is passed over; a request among them gets its answer first, as the server
// may wait for it before it replies.
void pass_over(const JsonValue& message, const ReplyReading& reading) {
  if (reading.channel == nullptr || !is_server_request(message)) return;
  (void)reading.channel->send_line(answer_server_request(message, reading.verbose));
}

// The reply in `storage.line`, or the outcome of a line that is no reply (a server message,
// a fault); `result` watched the line arrive.
std::optional<Result<UpstreamReply>> take_line(ReplyStorage& storage, const WrittenFormScan& result,
                                               const std::optional<FoundMember>& found,
                                               const ReplyReading& reading) {
  const std::string& line = storage.line;
  if (!found || found->as_written) {
    // The reply does not use the result storage.
    storage.result.clear();
    release_outgrown(storage.result);
  }
  if (found) {
    if (auto envelope = read_around(line, found->span)) {
      if (is_server_message(*envelope)) {
        pass_over(*envelope, reading);
        return std::nullopt;
      }
      std::string_view text = member_in_written_form(line, *found, result, storage.result);
      if (!found->as_written) {
        release_outgrown(storage.result);
        text = storage.result;
      }
      return UpstreamReply(std::move(*envelope), text);
    }
  }
  auto reply = parse_reply_line(trim_white_space(line));
  if (reply && is_server_message(*reply)) {
    pass_over(*reply, reading);
    return std::nullopt;
  }
  if (!reply) return fail(std::move(reply.error()));
  return UpstreamReply(std::move(*reply));
}

// Looks for the "result" member while the line arrives. Its storage goes with the reply,
// before the response is written, so the heap is trimmed of it after an outsized one.
class ResultScan final : public LineProgress {
 public:
  void line_grew(std::string_view line_so_far) override { scan.advance(line_so_far); }
  WrittenFormScan scan{"result"};
};

}  // namespace

Result<UpstreamReply> read_reply(LineReader& reader, ReplyStorage& storage,
                                 const ReplyReading& reading) {
  ResultScan result;
  // Each line is parsed once: a server message is dropped, anything else is the reply.
  for (;;) {
    result.scan.reset();
    if (auto read = reader.read_line(storage.line, &result); !read) {
      return fail(os_error_text(read.error()));
    }
    release_outgrown(storage.line);
    if (is_stray_line(storage.line)) {
      if (reading.verbose) {
        write_diagnostic("[DEBUG]", "Skipped a line from the MCP server that is not a response");
      }
      continue;
    }
    if (!reader.line_is_utf8()) return fail("stream did not contain valid UTF-8");
    const std::optional<FoundMember> found = result.scan.finish(storage.line);
    if (auto reply = take_line(storage, result.scan, found, reading)) return std::move(*reply);
  }
}

}  // namespace tarnwick
