#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_reader.h"
#include "json/json_value.h"
#include "json/json_writer.h"

namespace tarnwick {

/// A request or notification from the client, and the record sent upstream.
struct JsonRpcRequest {
  std::string jsonrpc;
  std::optional<std::int32_t> id;
  std::string method;
  std::optional<JsonValue> params;  // JSON null reads as absent
};

/// One line written to standard output: exactly one of `result`, `verbatim_result` and
/// `error` is present.
struct JsonRpcResponse {
  std::string jsonrpc = "2.0";
  std::optional<std::int32_t> id;
  std::optional<JsonValue> result;
  std::optional<JsonValue> error;
  /// The result as JSON text already in the written form, copied as it stands; it belongs
  /// to the upstream reply it came from (upstream_reply.h).
  std::string_view verbatim_result;
};

/// Reads one trimmed input line as a request, by the field rules of the protocol records
/// (object or four-element array form, strict `id` rules, unknown keys checked and dropped).
[[nodiscard]] std::expected<JsonRpcRequest, JsonReadError> parse_request(std::string_view text);

/// Compact JSON, members jsonrpc, id, method, params (absent ones as null); no line end.
[[nodiscard]] std::string serialize_request(const JsonRpcRequest& request);

/// Compact JSON, members jsonrpc, id (null when absent), then result or error; no line end.
[[nodiscard]] std::string serialize_response(const JsonRpcResponse& response);

/// Appends the serialized response to `out` (lets the caller reuse one buffer); with a sink,
/// a long one goes to the sink piece by piece and `out` keeps the rest (see write_json).
void serialize_response_to(const JsonRpcResponse& response, std::string& out,
                           JsonSink* sink = nullptr);

/// The request every transport sends upstream: jsonrpc "2.0", id 1, `method`, `params`.
[[nodiscard]] JsonRpcRequest make_upstream_request(std::string method, JsonValue params);

/// serialize_request followed by a line feed: what a child's stdin or a local stream is sent.
[[nodiscard]] std::string serialize_request_line(const JsonRpcRequest& request);

/// {"code":code,"message":message}.
[[nodiscard]] JsonValue make_error_object(std::int64_t code, std::string message);

/// Whether `value` is a JSON-RPC error object: an object with an integer "code" and a string
/// "message".
[[nodiscard]] bool is_error_object(const JsonValue& value);

}  // namespace tarnwick
