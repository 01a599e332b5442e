/*
 * Carries each request over a local stream opened for it alone and reads one reply back. exchange
 * hands exchange_in_era a callback that runs exchange_line, which decides whether the connection
 * opens with the handshake; exchange_on_connection then does the connecting, writing and reading.
 * What outlives a connection is the handshake flag, the era and the reply storage in replies_, so
 * what one request learns about the server shapes the later ones.
 */
#include "transports/pipe/pipe_transport.h"

#include "base/ascii.h"
#include "jsonrpc/era_exchange.h"
#include "jsonrpc/json_rpc.h"
#include "jsonrpc/upstream_handshake.h"
#include "transports/pipe/local_stream.h"

namespace tarnwick {

std::string full_pipe_path(std::string_view pipe) {
  if (pipe.starts_with(kPipePrefix)) return std::string(pipe);
  std::string path;
  path.reserve(kPipePrefix.size() + pipe.size());
  path.append(kPipePrefix).append(pipe);
  return path;
}

std::string_view socket_path_of(std::string_view full_path) {
  // The argument must be at least as long as the prefix, as what full_pipe_path returns is; substr
  // throws std::out_of_range on a shorter one. The result points into the argument and must not
  // outlive it.
  return full_path.substr(kPipePrefix.size());
}

namespace {

constexpr std::int64_t kInvalidParams = -32602;

// The connection of one request, where the server's requests are answered too.
class StreamChannel final : public ServerChannel {
 public:
  explicit StreamChannel(const LocalStream& stream) : stream_(stream) {}
  Result<void> send_line(std::string_view line) override { return stream_.write_all(line); }

 private:
  // Borrowed: the stream has to outlive the channel.
  const LocalStream& stream_;
};

// Whether `reply` refuses a request for want of the handshake: a JSON-RPC error whose message
// speaks of initialization, or the -32602 of servers that check it.
bool asks_for_handshake(const UpstreamReply& reply) {
  const JsonValue& answer = reply.message;
  // A reply with a result counts as answered, even if it carries an error as well.
  if (answer.find("result") != nullptr) return false;
  const JsonValue* error = answer.find("error");
  const JsonValue* code = error != nullptr ? error->find("code") : nullptr;
  const JsonValue* message = error != nullptr ? error->find("message") : nullptr;
  if (code == nullptr || !code->is_integer() || message == nullptr || !message->is_string()) {
    return false;
  }
  const std::string_view text = message->as_string();
  // The kind is checked before as_signed, and the text must match in full: -32602 with "Invalid
  // params" falls through to the search below and is no request for the handshake.
  if (code->kind() == JsonValue::Kind::Signed && code->as_signed() == kInvalidParams &&
      text == "Invalid request parameters") {
    return true;
  }
  // The cut-off stem matches "not initialized" as well as "before initialization".
  return contains_ignoring_ascii_case(text, "initializ");
}

}  // namespace

Result<UpstreamReply> NamedPipeTransport::exchange(std::string_view method, JsonValue params,
                                                   CancelSignal* cancel) {
  return exchange_in_era(era_, method, std::move(params),
                         [&](const std::string& line) { return exchange_line(line, cancel); });
}

Result<UpstreamReply> NamedPipeTransport::exchange_line(std::string_view line,
                                                        CancelSignal* cancel) {
  if (handshake_) return exchange_on_connection(line, true, cancel);
  auto reply = exchange_on_connection(line, false, cancel);
  // A failed exchange goes back as it is; only a reply that asks for the handshake leads to a
  // second connection.
  if (!reply || !asks_for_handshake(*reply)) return reply;
  // Refused before it ran: from now on every connection is a session that begins with the
  // handshake.
  handshake_ = true;
  replies_.release();
  return exchange_on_connection(line, true, cancel);
}

Result<UpstreamReply> NamedPipeTransport::exchange_on_connection(std::string_view line,
                                                                 bool handshake,
                                                                 CancelSignal* cancel) {
  const std::string full_path = full_pipe_path(pipe_);
  auto stream = LocalStream::connect(full_path);
  if (!stream) {
    return fail(
        ProxyError::wrap("Failed to connect to Windows named pipe: " + full_path, stream.error()));
  }
  // Declared after the stream, so it is destroyed first and its callback never outlives the stream
  // it cancels.
  const CancelSignal::Waking waking(cancel, [&stream] { stream->cancel(); });
  // The handshake and the reply share this one reader, so bytes it has buffered past the
  // handshake's answer are not lost to the reply.
  LineReader reader(&LocalStream::receive_from, &*stream);
  StreamChannel channel(*stream);
  const ReplyReading reading{verbose_, &channel};
  if (handshake) {
    auto outcome = offer_handshake(channel, reader, replies_, reading);
    if (!outcome) return fail(std::move(outcome.error()));
    // `line` is already built by now and is still written below unchanged.
    if (*outcome == HandshakeOutcome::ModernOnly) era_.switch_to_modern();
  }
  if (auto written = stream->write_all(line); !written) return fail(written.error());
  return replies_.read_line_reply(reader, reading);
}

void NamedPipeTransport::release() {
  replies_.release();
}

}  // namespace tarnwick
