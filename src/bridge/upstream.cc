/*
 * Passes each operation on the run's upstream to whichever transport the variant holds. The calls
 * are resolved at compile time, so a transport added to Upstream has to offer exchange, release,
 * end_run and target, or this code does not build.
 */
#include "bridge/upstream.h"

#include <utility>

namespace tarnwick {

std::string_view transport_mode_name(TransportMode mode) {
  switch (mode) {
    case TransportMode::Http:
      return "Http";
    case TransportMode::Stdio:
      return "Stdio";
    case TransportMode::NamedPipe:
      return "NamedPipe";
  }
  // Reached only by a value outside the enumerators.
  return "";
}

Result<UpstreamReply> exchange(Upstream& upstream, std::string_view method, JsonValue params,
                               CancelSignal* cancel) {
  return std::visit(
      [&](auto& transport) { return transport.exchange(method, std::move(params), cancel); },
      upstream);
}

void input_ended(Upstream& upstream) {
  std::visit(
      [](auto& transport) {
        // Optional for a transport: one without this method compiles and the call does nothing.
        if constexpr (requires { transport.input_ended(); }) transport.input_ended();
      },
      upstream);
}

void release_reply(Upstream& upstream) {
  std::visit([](auto& transport) { transport.release(); }, upstream);
}

void end_run(Upstream& upstream) {
  std::visit([](auto& transport) { transport.end_run(); }, upstream);
}

std::string proxy_target(const Upstream& upstream) {
  return std::visit([](const auto& transport) { return std::string(transport.target()); },
                    upstream);
}

}  // namespace tarnwick
