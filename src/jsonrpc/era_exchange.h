#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/proxy_error.h"
#include "json/json_value.h"
#include "jsonrpc/json_rpc.h"
#include "jsonrpc/modern_request.h"
#include "jsonrpc/protocol_era.h"
#include "jsonrpc/upstream_reply.h"

namespace tarnwick {

/// Whether the result of `reply` asks the client for input, which is not relayed.
[[nodiscard]] bool asks_for_client_input(const UpstreamReply& reply);

/// Carries the upstream request for `method` and `params` in the run's era through `send`
/// (the request line, its line feed included, in; the upstream reply out), for the transports
/// without HTTP: while the era is unknown the request goes as it always has; when that is refused
/// for want of the per-request metadata, the era becomes modern and the same request goes once more
/// with it, and that answer is the reply, whatever it is. Once modern, every request carries
/// the metadata, and a result that asks for client input fails with kClientInputNotRelayed.
template <typename Send>
[[nodiscard]] Result<UpstreamReply> exchange_in_era(UpstreamEra& era, std::string_view method,
                                                    JsonValue params, Send&& send) {
  JsonRpcRequest request = make_upstream_request(std::string(method), std::move(params));
  const bool was_modern = era.is_modern();
  if (was_modern) add_request_metadata(request);
  Result<UpstreamReply> reply = send(serialize_request_line(request));
  if (!was_modern && reply && is_modern_era_signal(reply->message)) {
    era.switch_to_modern();
    add_request_metadata(request);
    reply = send(serialize_request_line(request));
  }
  if (reply && era.is_modern() && asks_for_client_input(*reply)) {
    return fail(std::string(kClientInputNotRelayed));
  }
  return reply;
}

}  // namespace tarnwick
