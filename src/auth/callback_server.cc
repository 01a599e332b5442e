/*
 * Serves connections one after another, judging and answering each request, until one yields a
 * code or a refusal, the deadline passes or stop is set.
 */
#include "auth/callback_server.h"

#include <algorithm>

namespace tarnwick {

Result<std::optional<CallbackOutcome>> wait_for_callback(
    LoopbackListener& listener, const CallbackExpectation& expected,
    std::chrono::steady_clock::time_point deadline, const std::atomic<bool>& stop) {
  using namespace std::chrono;
  std::optional<CallbackOutcome> result;
  const auto answer = [&](std::string_view head) {
    auto request = parse_callback_request(head);
    const CallbackOutcome outcome =
        request ? judge_callback(*request, expected) : CallbackOutcome(CallbackIgnored{});
    // Setting `result` ends the loop, but only after serve_one returns.
    if (!std::holds_alternative<CallbackIgnored>(outcome)) result = outcome;
    return callback_answer(request ? &*request : nullptr, outcome);
  };
  while (!result && !stop.load()) {
    // Rounds down, so less than a millisecond left counts as expired.
    const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
    if (left.count() <= 0) break;
    auto served = listener.serve_one(std::min(left, milliseconds(200)), answer);
    if (!served) return fail(served.error());
  }
  return result;
}

}  // namespace tarnwick
