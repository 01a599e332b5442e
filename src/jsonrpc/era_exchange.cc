/*
 * Prefers a reply's verbatim result text when there is some; a reply with no result at all asks
 * nothing.
 */
#include "jsonrpc/era_exchange.h"

namespace tarnwick {

bool asks_for_client_input(const UpstreamReply& reply) {
  if (!reply.verbatim_result.empty()) return asks_for_client_input(reply.verbatim_result);
  const JsonValue* result = reply.message.find("result");
  return result != nullptr && asks_for_client_input(*result);
}

}  // namespace tarnwick
