#include "transports/pipe/pipe_transport.h"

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

namespace {

// The connection of one request, where the server's requests are answered too.
class StreamChannel final : public ServerChannel {
 public:
  explicit StreamChannel(const LocalStream& stream) : stream_(stream) {}
  Result<void> send_line(std::string_view line) override { return stream_.write_all(line); }

 private:
  const LocalStream& stream_;
};

}  // namespace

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
  StreamChannel channel(*stream);
  return read_reply(reader, replies_, {verbose_, &channel});
}

Result<UpstreamReply> send_pipe_request(const NamedPipeTransport& transport,
                                        std::string_view method, JsonValue params) {
  return transport.exchange(
      serialize_request(make_upstream_request(std::string(method), std::move(params))));
}

}  // namespace tarnwick
