#include "transports/pipe/pipe_transport.h"

#include "jsonrpc/era_exchange.h"
#include "jsonrpc/json_rpc.h"
#include "transports/pipe/local_stream.h"
#include "jsonrpc/reply_line.h"

namespace tarnwick {

std::string full_pipe_path(std::string_view pipe) {
  if (pipe.starts_with(kPipePrefix)) return std::string(pipe);
  std::string path;
  path.reserve(kPipePrefix.size() + pipe.size());
  path.append(kPipePrefix).append(pipe);
  return path;
}

std::string_view socket_path_of(std::string_view full_path) {
  return full_path.substr(kPipePrefix.size());
}

Result<UpstreamReply> NamedPipeTransport::exchange(std::string request_text) const {
  const std::string full_path = full_pipe_path(pipe_);
  auto stream = LocalStream::connect(full_path);
  if (!stream) {
    return fail(
        ProxyError::wrap("Failed to connect to Windows named pipe: " + full_path, stream.error()));
  }
  request_text.push_back('\n');
  if (auto written = stream->write_all(request_text); !written) return fail(written.error());
  LineReader reader(&LocalStream::receive_from, &*stream);
  return read_reply(reader, replies_);
}

Result<UpstreamReply> send_pipe_request(const NamedPipeTransport& transport,
                                        std::string_view method, JsonValue params) {
  return exchange_in_era(transport.era(), method, std::move(params),
                         [&](std::string text) { return transport.exchange(std::move(text)); });
}

}  // namespace tarnwick
