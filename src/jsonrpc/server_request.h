#pragma once

#include <string>

#include "json/json_value.h"

namespace tarnwick {

/// Whether `message` is a request the upstream server sent on its own: a JSON object with a
/// string "method" and an "id", which waits for an answer.
[[nodiscard]] bool is_server_request(const JsonValue& message);

/// The answer line to the server's request `request` (is_server_request), line feed
/// included: {"jsonrpc":"2.0","id":{its id},"result":{}} for "ping", else
/// {"jsonrpc":"2.0","id":{its id},"error":{"code":-32601,"message":"Method not found: {method}"}}.
/// The client is never asked. With `verbose`, a refusal logs
/// "[DEBUG] Refused a request from the MCP server: {method}".
[[nodiscard]] std::string answer_server_request(const JsonValue& request, bool verbose);

}  // namespace tarnwick
