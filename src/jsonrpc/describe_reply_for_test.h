#pragma once

#include <string>

#include "json/describe_result_for_test.h"
#include "json/json_reader.h"
#include "jsonrpc/upstream_reply.h"

namespace tarnwick {

/// For tests: a reply described as the whole message it was read from (its verbatim
/// result read back into it), so a reply compares the same whichever way it was read.
inline Result<JsonValue> whole_reply(const Result<UpstreamReply>& reply) {
  if (!reply) return fail(reply.error());
  JsonValue whole = reply->message;
  if (!reply->verbatim_result.empty()) {
    auto result = read_json(reply->verbatim_result);
    if (!result) return fail("verbatim result is not JSON: " + result.error().to_string());
    whole.set("result", std::move(*result));
  }
  return whole;
}

inline std::string describe(const Result<UpstreamReply>& reply) {
  return describe(whole_reply(reply));
}

}  // namespace tarnwick
