#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/proxy_error.h"
#include "json/json_value.h"
#include "json_canonical/written_form_scan.h"
#include "jsonrpc/json_rpc.h"

namespace tarnwick {

/// An upstream answer as read by the HTTP transport: its status and its body as text.
struct HttpReply {
  std::uint16_t status = 0;
  std::string body;
};

/// The JSON document of the answer: the body read as plain JSON, or, when it is an event
/// stream ("event:" at its start or a line starting "data:"), the data of its response event.
/// Fails with "Empty response body from MCP server", "No data found in SSE response",
/// "Failed to parse SSE JSON data. Status: {status}, Data: {data}" or
/// "Failed to parse JSON response. Status: {status}, Body: {body}" (over the reader's error).
[[nodiscard]] Result<JsonValue> decode_response_body(const HttpReply& reply);

/// What decode_response_body finds in `body` (a body already decoded to text), when it is a
/// JSON object whose last "result" member `scan` (a scan for "result") finds: that object read
/// around the member, with the member's text in the written form (see UpstreamReply). The
/// text lies in `body`, in `event_data` (the data of an event with several data lines) or in
/// `result` (a result put in the written form). `scanned` tells that `scan` has seen the
/// start of `body` as it arrived (and nothing else since its reset). None when that is not
/// proven, and then decode_response_body reads the body.
[[nodiscard]] std::optional<UpstreamReply> decode_result_reply(std::string_view body,
                                                               WrittenFormScan& scan, bool scanned,
                                                               std::string& event_data,
                                                               std::string& result);

/// Writes "[!] MCP server returned error: {status}" and "[!] Response body: {body}" to
/// standard error.
void report_http_status(const HttpReply& reply);

/// Whether `document` is a JSON-RPC answer: an object with a "result" member, or an
/// object whose "error" member is an object with an integer "code" and a string "message".
[[nodiscard]] bool is_json_rpc_answer(const JsonValue& document);

}  // namespace tarnwick
