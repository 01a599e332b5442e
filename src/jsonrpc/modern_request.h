#pragma once

#include "json/json_value.h"
#include "jsonrpc/json_rpc.h"

namespace tarnwick {

/// Puts `params` in the form that 2026-07-28 servers take: its `_meta` gains (overwriting
/// those keys only) "io.modelcontextprotocol/clientCapabilities":{},
/// "io.modelcontextprotocol/clientInfo":{"name":"tarnwick","version":"1.0.0"} and
/// "io.modelcontextprotocol/protocolVersion":"2026-07-28". A `params` or `_meta` that is not an
/// object is replaced by one holding just these; every other member is kept.
void add_request_metadata(JsonValue& params);

/// `request` (one that make_upstream_request built) in that form.
void add_request_metadata(JsonRpcRequest& request);

}  // namespace tarnwick
