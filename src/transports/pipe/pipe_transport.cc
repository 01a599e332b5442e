#include "transports/pipe/pipe_transport.h"

#include "jsonrpc/era_exchange.h"
#include "jsonrpc/json_rpc.h"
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
  return full_path.substr(kPipePrefix.size());
}

Result<UpstreamReply> NamedPipeTransport::exchange(std::string_view method, JsonValue params,
                                                   CancelSignal* cancel) {
  return exchange_in_era(era_, method, std::move(params),
                         [&](const std::string& line) { return exchange_line(line, cancel); });
}

Result<UpstreamReply> NamedPipeTransport::exchange_line(std::string_view line,
                                                        CancelSignal* cancel) {
  const std::string full_path = full_pipe_path(pipe_);
  auto stream = LocalStream::connect(full_path);
  if (!stream) {
    return fail(
        ProxyError::wrap("Failed to connect to Windows named pipe: " + full_path, stream.error()));
  }
  const CancelSignal::Waking waking(cancel, [&stream] { stream->cancel(); });
  if (auto written = stream->write_all(line); !written) return fail(written.error());
  LineReader reader(&LocalStream::receive_from, &*stream);
  return replies_.read_line_reply(reader);
}

void NamedPipeTransport::release() {
  replies_.release();
}

}  // namespace tarnwick
