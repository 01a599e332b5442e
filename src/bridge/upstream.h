#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "base/cancel_signal.h"
#include "base/proxy_error.h"
#include "http/pending_http_client.h"
#include "json/json_value.h"
#include "jsonrpc/json_rpc.h"
#include "transports/http/http_transport.h"
#include "transports/pipe/pipe_transport.h"
#include "transports/stdio/stdio_transport.h"

namespace tarnwick {

enum class TransportMode { Http, Stdio, NamedPipe };

/// "Http", "Stdio" or "NamedPipe".
[[nodiscard]] std::string_view transport_mode_name(TransportMode mode);

/// The one upstream server of the run, behind the transport the options chose. Each
/// transport keeps its own state between requests (an HTTP session, the child process).
using Upstream = std::variant<HttpTransport, StdioTransport, NamedPipeTransport>;

/// Everything the request loop needs, built once by start-up.
struct ProxyContext {
  bool verbose = false;
  /// The HTTP client of the run, created in every mode; the HTTP transport uses it.
  std::unique_ptr<PendingHttpClient> http_client;
  Upstream upstream;
};

/// Carries `method` and `params` upstream: the whole upstream answer or an error. `cancel`,
/// when given, may end the exchange early from another thread (the answer is then of no use).
[[nodiscard]] Result<UpstreamReply> exchange(Upstream& upstream, std::string_view method,
                                             JsonValue params, CancelSignal* cancel = nullptr);

/// Standard input has closed: a request in flight that waits for the user (an HTTP sign-in)
/// gives up and is cancelled. May be called while an exchange runs on another thread.
void input_ended(Upstream& upstream);

/// Gives up the storage of the last answer, once its response is written.
void release_reply(Upstream& upstream);

/// The transport's last step at the end of the run (the HTTP session's DELETE).
void end_run(Upstream& upstream);

/// What the proxy lines name: the url (password hidden), "STDIO command" or
/// "named pipe: {pipe}".
[[nodiscard]] std::string proxy_target(const Upstream& upstream);

}  // namespace tarnwick
