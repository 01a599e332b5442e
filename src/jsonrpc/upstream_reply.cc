#include "jsonrpc/upstream_reply.h"

#include <deque>
#include <string>
#include <utility>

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

namespace {

// Buffers up to this size are kept from reply to reply, so a run of large replies reads into
// one buffer; larger ones go with their reply. It is the size from which the allocator maps
// each buffer on its own (see start-up): those go back to the system once freed, while a
// smaller one freed would stay on the heap, costing the same memory as keeping it.
constexpr std::size_t kKeptCapacity = std::size_t{32} << 20;

void give_up_large(std::string& text) {
  if (text.capacity() > kKeptCapacity) {
    std::string().swap(text);
  } else {
    text.clear();
  }
}

WrittenFormScan::Relayout scan_policy(UpstreamReplyReader::Relayout relayout) {
  return relayout == UpstreamReplyReader::Relayout::Rewrite
             ? WrittenFormScan::Relayout::Rewrite
             : WrittenFormScan::Relayout::LeaveToReader;
}

// `text` read with the member at `span` replaced by a stand-in value: the reply around its
// "result" member. None when that reading fails, so the caller reads the text whole and fails
// as it would.
std::optional<JsonValue> read_around(std::string_view text, TextSpan span) {
  std::string envelope;
  envelope.reserve(text.size() - (span.end - span.begin) + 1);
  envelope.append(text.substr(0, span.begin)).append("0").append(text.substr(span.end));
  auto value = read_json(trim_white_space(envelope));
  if (!value) return std::nullopt;
  return std::move(*value);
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

}  // namespace

struct UpstreamReplyReader::State {
  explicit State(Relayout relayout) : scan("result", scan_policy(relayout)) {}

  // The member `found` of `text` in the written form: a view of `text` when it is written
  // so already, else of `result`, where it is put in that form.
  std::string_view member_in_written_form(std::string_view text, const FoundMember& found) {
    if (found.as_written) return text.substr(found.span.begin, found.span.end - found.span.begin);
    result.clear();
    write_in_written_form(text, found, scan, result);
    return result;
  }

  // `text` read around its member `found`, unless that reading fails.
  std::optional<UpstreamReply> reply_around(std::string_view text, const FoundMember& found) {
    auto envelope = read_around(text, found.span);
    if (!envelope) return std::nullopt;
    return UpstreamReply(std::move(*envelope), member_in_written_form(text, found));
  }

  // Once the reply is taken: the records the scan kept for a rewrite go (a scan that kept
  // none is left as it is: starting it over costs more than a small reply).
  void scan_done() {
    if (!scan.recorded_values().empty() || !scan.written_records().empty()) scan.reset();
  }

  // The reply in `line`, or nothing for a server message; the scan watched the line arrive.
  std::optional<Result<UpstreamReply>> take_line(const ReplyReading& reading) {
    const std::optional<FoundMember> found = scan.finish(line);
    std::optional<JsonValue> envelope;
    if (found) envelope = read_around(line, found->span);
    if (envelope) {
      if (is_server_message(*envelope)) {
        pass_over(*envelope, reading);
        scan_done();
        return std::nullopt;
      }
      UpstreamReply reply(std::move(*envelope), member_in_written_form(line, *found));
      scan_done();
      return reply;
    }
    scan_done();
    auto reply = parse_reply_line(trim_white_space(line));
    if (reply && is_server_message(*reply)) {
      pass_over(*reply, reading);
      return std::nullopt;
    }
    if (!reply) return fail(std::move(reply.error()));
    return UpstreamReply(std::move(*reply));
  }

  WrittenFormScan scan;
  bool scanned_pieces = false;   // the scan has seen a text arrive in pieces since release()
  std::string line;              // the last line read
  std::deque<std::string> held;  // texts kept for their reply (a deque: they never move)
  std::string result;            // a result put in the written form
  std::string rewritten;         // a result rewritten by rewrite_result
};

UpstreamReplyReader::UpstreamReplyReader(Relayout relayout)
    : state_(std::make_unique<State>(relayout)) {}
UpstreamReplyReader::UpstreamReplyReader(UpstreamReplyReader&&) noexcept = default;
UpstreamReplyReader& UpstreamReplyReader::operator=(UpstreamReplyReader&&) noexcept = default;
UpstreamReplyReader::~UpstreamReplyReader() = default;

void UpstreamReplyReader::text_started() {
  state_->scan.reset();
}

void UpstreamReplyReader::text_grew(std::string_view text_so_far) {
  state_->scanned_pieces = true;
  state_->scan.advance(text_so_far);
}

Result<UpstreamReply> UpstreamReplyReader::read_line_reply(LineReader& reader,
                                                           const ReplyReading& reading) {
  // Each line is parsed once: a server message is dropped, anything else is the reply.
  for (;;) {
    if (auto read = reader.read_line(state_->line, this); !read) {
      return fail(os_error_text(read.error()));
    }
    if (is_stray_line(state_->line)) {
      state_->scan_done();
      if (reading.verbose) {
        write_diagnostic("[DEBUG]", "Skipped a line from the MCP server that is not a response");
      }
      continue;
    }
    if (!reader.line_is_utf8()) return fail("stream did not contain valid UTF-8");
    if (auto reply = state_->take_line(reading)) return std::move(*reply);
  }
}

bool UpstreamReplyReader::read_to_end_of_input() const {
  return state_->line.empty();
}

std::string_view UpstreamReplyReader::hold(std::string text) {
  return state_->held.emplace_back(std::move(text));
}

std::string UpstreamReplyReader::take_back_held() {
  std::string text = std::move(state_->held.back());
  state_->held.pop_back();
  return text;
}

std::optional<UpstreamReply> UpstreamReplyReader::read_text_reply(std::string_view text,
                                                                  bool watched) {
  State& state = *state_;
  if (!watched) state.scan.reset();
  const std::optional<FoundMember> found = state.scan.finish(text);
  std::optional<UpstreamReply> reply;
  if (found) reply = state.reply_around(text, *found);
  state.scan_done();
  return reply;
}

void UpstreamReplyReader::rewrite_result(UpstreamReply& reply, ResultRewrite rewrite) {
  if (reply.verbatim_result.empty()) return;
  // Written apart: the result may lie in the storage of an earlier rewrite.
  std::string out;
  if (!rewrite(reply.verbatim_result, out)) return;
  state_->rewritten = std::move(out);
  reply.verbatim_result = state_->rewritten;
}

void UpstreamReplyReader::release() {
  State& state = *state_;
  // A text that came in pieces may have left records in the scan (an HTTP answer not read
  // through it, say); the scan of a text that came whole holds none.
  if (state.scanned_pieces) {
    state.scan.reset();
    state.scanned_pieces = false;
  }
  give_up_large(state.line);
  give_up_large(state.result);
  give_up_large(state.rewritten);
  state.held.clear();
}

}  // namespace tarnwick
