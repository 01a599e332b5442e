#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/proxy_error.h"
#include "json/json_value.h"
#include "jsonrpc/upstream_handshake.h"
#include "transports/http/response_decoding.h"

namespace tarnwick {

/// A session that the upstream started for us: its id and the protocol version that its
/// initialize result named.
struct UpstreamSession {
  std::string id;
  std::string protocol_version;
  /// "Mcp-Session-Id: {id}" and "MCP-Protocol-Version: {version}": sent with every request
  /// of the session.
  std::array<std::string, 2> headers;
};

/// The answer header that carries the session id.
inline constexpr std::string_view kSessionIdHeader = "Mcp-Session-Id";

/// The body of the handshake's initialize request.
inline constexpr std::string_view kSessionInitializeBody = kInitializeRequest;

/// The body of the notification that completes the handshake.
inline constexpr std::string_view kSessionInitializedBody = kInitializedNotification;

/// Whether the answer to a request for `method` sent without a session refuses it for want
/// of one: 400, 404 or 422 with a session cue in the body and not one of the JSON-RPC errors
/// -32020, -32021, -32022; or a 2xx JSON-RPC error whose message is exactly
/// `method "{method}" is invalid during session initialization`. `document` is the body
/// decoded as a JSON document, or its failure.
[[nodiscard]] bool is_session_refusal(const HttpReply& reply, const Result<JsonValue>& document,
                                      std::string_view method);

/// Whether the answer to a request sent with the current session says that the upstream no
/// longer knows it: 404 (but not a JSON-RPC error -32601, -32020, -32021 or -32022), or 400
/// with a session cue in the body (and not one of those errors -3202x).
[[nodiscard]] bool is_session_loss(const HttpReply& reply, const Result<JsonValue>& document);

/// Whether `text` may be a session id or a protocol version sent as a header value: 1 to 1024
/// characters, each in 0x21-0x7E.
[[nodiscard]] bool is_session_header_value(std::string_view text);

/// The session that a 2xx answer to the handshake's initialize gives: `session_id` is the
/// value of its Mcp-Session-Id header, `document` its decoded body, which must be a result
/// with a protocolVersion string. Otherwise why the handshake fails (naming neither).
[[nodiscard]] std::expected<UpstreamSession, std::string> session_from_initialize(
    const std::optional<std::string>& session_id, const Result<JsonValue>& document);

}  // namespace tarnwick
