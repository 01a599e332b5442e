#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/fd_io.h"
#include "base/proxy_error.h"
#include "base/text_progress.h"
#include "json/json_value.h"

namespace tarnwick {

/// A reply read from the upstream server. When its "result" member was found written
/// exactly as a response writes it, `verbatim_result` is that member's text, to be copied
/// to the response as it stands, and `message` holds another value in its place. The text
/// lies in the storage of the UpstreamReplyReader that read it, until its release().
struct UpstreamReply {
  UpstreamReply(JsonValue whole) : message(std::move(whole)) {}  // NOLINT: a plain reply
  UpstreamReply(JsonValue envelope, std::string_view result)
      : message(std::move(envelope)), verbatim_result(result) {}

  JsonValue message;
  std::string_view verbatim_result;
};

/// Reads a trimmed reply line as one JSON value, or fails with
/// "Failed to parse JSON response: {text}" over the reader's error.
[[nodiscard]] Result<JsonValue> parse_reply_line(std::string_view trimmed_text);

/// Whether `value` is a message the server sent on its own (a JSON object with a
/// "method" member: a notification or a request), which is not a reply.
[[nodiscard]] bool is_server_message(const JsonValue& value);

/// Where a reply reader sends what the server is owed while the reply is awaited: the
/// answers to the server's own requests, on the channel the reply comes from.
class ServerChannel {
 public:
  /// Sends `line` (line feed included) to the server.
  [[nodiscard]] virtual Result<void> send_line(std::string_view line) = 0;

 protected:
  ~ServerChannel() = default;
};

/// How a reply line is read besides its bytes: whether skipped lines are logged, and where
/// the server's requests are answered (none: they are skipped unanswered).
struct ReplyReading {
  bool verbose = false;
  ServerChannel* channel = nullptr;
};

/// The one owner of "upstream bytes -> reply", for every transport. While a text arrives (a
/// reply line, an HTTP body) the reader watches it as its TextProgress and scans it for the
/// last "result" member of its top-level object; once it is whole, the reply is read around
/// that member, whose text is given in the written form (see UpstreamReply), or the text is
/// read whole. The reader holds every byte a reply lies in until release(), which the
/// request loop calls once the reply's response is written.
class UpstreamReplyReader final : public TextProgress {
 public:
  /// Whether records inside a result that are laid out otherwise than the writer writes them
  /// (objects below it out of key order or spaced that hold arrays or objects, many flat
  /// records out of order) are put in the written form from the text, or left to the JSON
  /// reader and writer, which take them in fewer instructions and twice the memory.
  enum class Relayout : std::uint8_t { Rewrite, LeaveToReader };

  explicit UpstreamReplyReader(Relayout relayout);
  UpstreamReplyReader(UpstreamReplyReader&&) noexcept;
  UpstreamReplyReader& operator=(UpstreamReplyReader&&) noexcept;
  ~UpstreamReplyReader();

  void text_started() override;
  void text_grew(std::string_view text_so_far) override;

  /// Reads lines from `reader` until one is not a server message and gives it parsed. A
  /// line that, trimmed, does not begin with "{" (log output, a banner, a blank line, invalid
  /// UTF-8) is skipped too, unless the end of input ends it; with `reading.verbose`:
  /// "[DEBUG] Skipped a line from the MCP server that is not a response". A server request
  /// (is_server_request) is answered on `reading.channel` at once (answer_server_request),
  /// whether or not that answer can be written, and reading goes on. Each other line must be
  /// valid UTF-8 ("stream did not contain valid UTF-8", the line consumed) and is trimmed
  /// before parse_reply_line; at end of input the reply is empty. A read error fails with the
  /// operating system's error text. Bytes after the reply stay buffered in `reader` for the
  /// next request.
  [[nodiscard]] Result<UpstreamReply> read_line_reply(LineReader& reader,
                                                      const ReplyReading& reading = {});

  /// Whether the last line read_line_reply read was the end of input, before any byte.
  [[nodiscard]] bool read_to_end_of_input() const;

  /// Keeps `text` (an HTTP body, the joined data of an event) until release(); gives it.
  std::string_view hold(std::string text);

  /// Gives back the text last held, when nothing read from it is needed any more.
  [[nodiscard]] std::string take_back_held();

  /// The JSON text `text` (held, or living until release()) read around its "result" member
  /// when the scan takes it: a JSON object whose last "result" member is made of written
  /// tokens, and which reads around it. `watched` tells that the reader saw `text` arrive as
  /// its progress and no other text since; otherwise it is scanned here. None when that is
  /// not proven: the caller then reads the text whole, and fails as it would.
  [[nodiscard]] std::optional<UpstreamReply> read_text_reply(std::string_view text, bool watched);

  /// Appends to `out` a rewrite of the written result `result`; false when it leaves the
  /// result as it is (and `out` alone).
  using ResultRewrite = bool (*)(std::string_view result, std::string& out);

  /// Replaces the verbatim result of `reply` with what `rewrite` makes of it, kept here.
  void rewrite_result(UpstreamReply& reply, ResultRewrite rewrite);

  /// Gives up the storage of the last reply: call once its response is written. Small
  /// buffers stay for the next reply; large ones go, so memory is back to idle.
  void release();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tarnwick
