#pragma once

#include <string_view>

#include "base/fd_io.h"
#include "base/proxy_error.h"
#include "jsonrpc/protocol_era.h"
#include "jsonrpc/upstream_reply.h"

namespace tarnwick {

/// The initialize request every handshake with an upstream opens with.
inline constexpr std::string_view kInitializeRequest =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{},)"
    R"("clientInfo":{"name":"tarnwick","version":"1.0.0"},"protocolVersion":"2025-03-26"}})";

/// The notification that completes a handshake.
inline constexpr std::string_view kInitializedNotification =
    R"({"jsonrpc":"2.0","method":"notifications/initialized"})";

/// How an upstream met the handshake.
enum class HandshakeOutcome {
  Ready,       // initialize got a result; notifications/initialized followed
  ModernOnly,  // it takes only the 2026-07-28 form (is_modern_era_signal): no handshake
  Refused,     // anything else: requests go on as without a handshake
};

/// Offers the handshake on a line channel: the initialize request line on `channel`, its
/// reply read from `reader` by `replies` as every reply is (read_line_reply, `reading`), then
/// on a result the notifications/initialized line. The reply is never shown to the client; a
/// refusal logs "[DEBUG] Child server refused initialize: {message}" with `reading.verbose`.
/// Fails as a request on the channel would when a line cannot be written ("write zero" or the
/// OS error text) or the upstream's output ends ("Failed to parse JSON response: ").
[[nodiscard]] Result<HandshakeOutcome> offer_handshake(ServerChannel& channel, LineReader& reader,
                                                       UpstreamReplyReader& replies,
                                                       const ReplyReading& reading);

}  // namespace tarnwick
