#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/fd_io.h"
#include "base/proxy_error.h"
#include "json/json_value.h"
#include "json_canonical/written_form_scan.h"
#include "jsonrpc/json_rpc.h"

namespace tarnwick {

/// Reads a trimmed reply line as one JSON value, or fails with
/// "Failed to parse JSON response: {text}" over the reader's error.
[[nodiscard]] Result<JsonValue> parse_reply_line(std::string_view trimmed_text);

/// Whether `value` is a message the server sent on its own (a JSON object with a
/// "method" member: a notification or a request), which is not a reply.
[[nodiscard]] bool is_server_message(const JsonValue& value);

/// The text `text` read with the member at `span` (a value read_json reads) replaced by a
/// stand-in value: the reply around its "result" member, read without that member. None when
/// that reading fails, so the caller reads the text whole and fails as it would.
[[nodiscard]] std::optional<JsonValue> read_around(std::string_view text, TextSpan span);

/// The member `found` of `text`, found by `scan`, in the written form: a view of `text` when it
/// is written so already, else of `storage`, where it is put in that form.
[[nodiscard]] std::string_view member_in_written_form(std::string_view text,
                                                      const FoundMember& found,
                                                      const WrittenFormScan& scan,
                                                      std::string& storage);

/// What a transport keeps from reply to reply: the storage of the lines read, and of a
/// result put in the written form.
struct ReplyStorage {
  std::string line;
  std::string result;
};

/// Where a reply reader sends what the server is owed while the reply is awaited: the
/// answers to the server's own requests, on the channel the reply comes from.
class ServerChannel {
 public:
  /// Sends `line` (line feed included) to the server.
  [[nodiscard]] virtual Result<void> send_line(std::string_view line) = 0;

 protected:
  ~ServerChannel() = default;
};

/// How a reply is read besides its lines: whether skipped lines are logged, and where the
/// server's requests are answered (none: they are skipped unanswered).
struct ReplyReading {
  bool verbose = false;
  ServerChannel* channel = nullptr;
};

/// Reads lines until one is not a server message and gives it parsed. A line that, trimmed,
/// does not begin with "{" (log output, a banner, a blank line, invalid UTF-8) is skipped
/// too, unless the end of input ends it; with `reading.verbose`: "[DEBUG] Skipped a line
/// from the MCP server that is not a response". A server request (is_server_request) is
/// answered on `reading.channel` at once (answer_server_request), whether or not that
/// answer can be written, and reading goes on. A "result" member
/// made of written tokens is given as its text in the written form (see UpstreamReply),
/// found while the line arrives: as it stands in the line, or put in that form in
/// `storage.result`. Each line must be valid UTF-8 ("stream did not contain valid UTF-8",
/// the line consumed) and is trimmed before parse_reply_line; at end of input the reply is
/// empty. A read error fails with the operating system's error text. Bytes after the reply
/// stay buffered for the next request. A caller that keeps `storage` from reply to reply
/// reads a run of large replies into one buffer, without growing a new one (and touching
/// fresh memory) each time; a buffer is given up once a reply needs far less of it, so
/// memory goes back down after the large replies. The reply's verbatim text lies in
/// `storage`.
[[nodiscard]] Result<UpstreamReply> read_reply(LineReader& reader, ReplyStorage& storage,
                                              const ReplyReading& reading = {});

}  // namespace tarnwick
