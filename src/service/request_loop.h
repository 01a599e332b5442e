/*
 * Defines the state handed to the request loop: the selected transport mode beside a slot for each
 * transport. The slots start empty, and the unique_ptr member makes the whole context movable but
 * not copyable.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "service/json_rpc.h"
#include "service/proxy_error.h"
#include "transports/http/http_client.h"
#include "transports/pipe/pipe_transport.h"
#include "transports/stdio/stdio_transport.h"

namespace tarnwick {

enum class TransportMode { Http, Stdio, NamedPipe };

/// Everything the request loop needs, built once by start-up.
struct ProxyContext {
  bool verbose = false;
  TransportMode mode = TransportMode::Http;
  std::optional<std::string> url;
  std::unique_ptr<HttpClient> http_client;
  std::optional<StdioTransport> stdio_transport;
  std::optional<NamedPipeTransport> pipe_transport;
};

}  // namespace tarnwick
