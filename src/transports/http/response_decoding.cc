#include "transports/http/response_decoding.h"

#include <optional>
#include <string_view>

#include "base/diagnostics.h"
#include "base/text.h"
#include "http/http_status.h"
#include "json/json_reader.h"
#include "jsonrpc/json_rpc.h"

namespace tarnwick {
namespace {

bool is_event_stream(std::string_view body) {
  return body.starts_with("event:") || body.starts_with("data:") ||
         body.find("\ndata:") != std::string_view::npos;
}

/// The data of one event: a view of the body for a single data line, else the lines
/// joined with line feeds.
struct EventData {
  std::string_view single;
  std::string joined;
  bool is_joined = false;

  [[nodiscard]] std::string_view text() const { return is_joined ? joined : single; }
};

/// Walks the events of a stream: each call gives the data of the next event that has
/// any, or nullopt at the end.
class EventReader {
 public:
  explicit EventReader(std::string_view body) : rest_(body) {}

  std::optional<EventData> next_event_data() {
    while (!rest_.empty()) {
      EventData data;
      bool has_data_line = false;
      while (!rest_.empty()) {
        const std::string_view line = next_line();
        if (line.empty()) break;  // blank line: end of the event
        if (!line.starts_with("data:")) continue;
        std::string_view value = line.substr(5);
        if (value.starts_with(' ')) value.remove_prefix(1);
        if (!has_data_line) {
          data.single = value;
        } else {
          if (!data.is_joined) data.joined.assign(data.single);
          data.is_joined = true;
          data.joined.push_back('\n');
          data.joined.append(value);
        }
        has_data_line = true;
      }
      if (!data.text().empty()) return data;
    }
    return std::nullopt;
  }

 private:
  // The next line without its line feed and the carriage return before it; a last
  // line without a line feed keeps any carriage return.
  std::string_view next_line() {
    const std::size_t end = rest_.find('\n');
    if (end == std::string_view::npos) {
      const std::string_view line = rest_;
      rest_ = {};
      return line;
    }
    std::string_view line = rest_.substr(0, end);
    rest_.remove_prefix(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
  }

  std::string_view rest_;
};

bool is_response_message(const JsonValue& value) {
  return value.find("result") != nullptr || value.find("error") != nullptr;
}

ProxyError sse_parse_failure(const HttpReply& reply, std::string_view data,
                             const JsonReadError& error) {
  std::string message = "Failed to parse SSE JSON data. Status: ";
  message += format_status(reply.status);
  message += ", Data: ";
  message += data;
  return ProxyError::wrap(std::move(message), to_proxy_error(error));
}

Result<JsonValue> decode_event_stream(const HttpReply& reply) {
  EventReader events(reply.body);
  std::optional<EventData> first_data;
  // What the first data read as: its value, or else its error.
  JsonValue first_value;
  std::optional<JsonReadError> first_error;
  while (std::optional<EventData> data = events.next_event_data()) {
    auto read = read_json(data->text());
    if (read && is_response_message(*read)) return std::move(*read);
    if (!first_data) {
      first_data = std::move(data);
      if (read) {
        first_value = std::move(*read);
      } else {
        first_error = std::move(read.error());
      }
    }
  }
  if (!first_data) return fail("No data found in SSE response");
  if (first_error) return fail(sse_parse_failure(reply, first_data->text(), *first_error));
  return first_value;
}

Result<JsonValue> decode_plain_json(const HttpReply& reply) {
  auto read = read_json(reply.body);
  if (read) return std::move(*read);
  std::string message = "Failed to parse JSON response. Status: ";
  message += format_status(reply.status);
  message += ", Body: ";
  message += reply.body;
  return fail(ProxyError::wrap(std::move(message), to_proxy_error(read.error())));
}

// Event data longer than this that the scan does not take is left to decode_response_body
// without reading it here: it is likely the response itself.
constexpr std::size_t kSmallEventData = 64u << 10;

// Whether `text` reads as a response message.
bool is_response_text(std::string_view text) {
  auto read = read_json(text);
  return read && is_response_message(*read);
}

// The events in order, as decode_event_stream takes them: the first whose data reads as a
// response message is the answer.
std::optional<UpstreamReply> event_result_reply(std::string_view body,
                                                UpstreamReplyReader& replies) {
  EventReader events(body);
  while (std::optional<EventData> data = events.next_event_data()) {
    const std::string_view text =
        data->is_joined ? replies.hold(std::move(data->joined)) : data->single;
    if (auto reply = replies.read_text_reply(text, false)) return reply;
    const bool is_answer = text.size() > kSmallEventData || is_response_text(text);
    if (data->is_joined) (void)replies.take_back_held();
    if (is_answer) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<UpstreamReply> decode_result_reply(std::string_view body,
                                                 UpstreamReplyReader& replies, bool watched) {
  if (is_event_stream(body)) return event_result_reply(body, replies);
  return replies.read_text_reply(body, watched);
}

Result<JsonValue> decode_response_body(const HttpReply& reply) {
  if (trim_white_space(reply.body).empty()) return fail("Empty response body from MCP server");
  if (is_event_stream(reply.body)) return decode_event_stream(reply);
  return decode_plain_json(reply);
}

void report_http_status(const HttpReply& reply) {
  write_diagnostic("[!]", "MCP server returned error: " + format_status(reply.status));
  std::string line = "Response body: ";
  line += reply.body;
  write_diagnostic("[!]", line);
}

bool is_json_rpc_answer(const JsonValue& document) {
  if (!document.is_object()) return false;
  if (document.find("result") != nullptr) return true;
  const JsonValue* error = document.find("error");
  return error != nullptr && is_error_object(*error);
}

}  // namespace tarnwick
