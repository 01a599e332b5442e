#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/proxy_error.h"
#include "json/json_value.h"
#include "jsonrpc/upstream_reply.h"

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

/// What decode_response_body finds in `body` (a body already decoded to text, held by
/// `replies` or living until its release), when the JSON text of its answer (the body, or the
/// data of its response event) is an object whose "result" member `replies` reads around (see
/// UpstreamReplyReader::read_text_reply). `watched` tells that `replies` saw `body` arrive.
/// None when that is not proven, and then decode_response_body reads the body.
[[nodiscard]] std::optional<UpstreamReply> decode_result_reply(std::string_view body,
                                                               UpstreamReplyReader& replies,
                                                               bool watched);

/// Writes "[!] MCP server returned error: {status}" and "[!] Response body: {body}" to
/// standard error.
void report_http_status(const HttpReply& reply);

/// Whether `document` is a JSON-RPC answer: an object with a "result" member, or an
/// object whose "error" member is an object with an integer "code" and a string "message".
[[nodiscard]] bool is_json_rpc_answer(const JsonValue& document);

}  // namespace tarnwick
