#include "jsonrpc/upstream_handshake.h"

#include <string>

#include "base/diagnostics.h"
#include "json/json_writer.h"

namespace tarnwick {

namespace {

std::string line_of(std::string_view message) {
  std::string line(message);
  line.push_back('\n');
  return line;
}

// What a refusal is logged with: the error's message, else the answer as it was read.
std::string refusal_text(const UpstreamReply& reply) {
  const JsonValue* error = reply.message.find("error");
  const JsonValue* message = error != nullptr ? error->find("message") : nullptr;
  if (message != nullptr && message->is_string()) return std::string(message->as_string());
  return to_json(reply.message);
}

HandshakeOutcome refused(const ReplyReading& reading, std::string_view why) {
  if (reading.verbose) {
    write_diagnostic("[DEBUG]", "Child server refused initialize: " + std::string(why));
  }
  return HandshakeOutcome::Refused;
}

}  // namespace

Result<HandshakeOutcome> offer_handshake(ServerChannel& channel, LineReader& reader,
                                         UpstreamReplyReader& replies,
                                         const ReplyReading& reading) {
  if (auto sent = channel.send_line(line_of(kInitializeRequest)); !sent) {
    return fail(std::move(sent.error()));
  }
  auto reply = replies.read_line_reply(reader, reading);
  if (!reply) {
    // The end of the output fails the request that waits; a malformed line is a refusal.
    if (replies.read_to_end_of_input()) return fail(std::move(reply.error()));
    return refused(reading, reply.error().message());
  }
  if (is_modern_era_signal(reply->message)) return HandshakeOutcome::ModernOnly;
  if (reply->message.find("result") == nullptr) return refused(reading, refusal_text(*reply));
  if (auto sent = channel.send_line(line_of(kInitializedNotification)); !sent) {
    return fail(std::move(sent.error()));
  }
  replies.release();
  return HandshakeOutcome::Ready;
}

}  // namespace tarnwick
