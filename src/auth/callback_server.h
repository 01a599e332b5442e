#pragma once

#include <atomic>
#include <chrono>
#include <optional>

#include "auth/callback_request.h"
#include "auth/loopback_listener.h"
#include "base/proxy_error.h"

namespace tarnwick {

/// Serves the loopback callback until the browser brings this sign-in's answer: a code or a
/// refusal (answered with its page). Every other request is answered and waiting goes on.
/// nullopt when `deadline` passes or `stop` is set first (checked at least every 200 ms).
[[nodiscard]] Result<std::optional<CallbackOutcome>> wait_for_callback(
    LoopbackListener& listener, const CallbackExpectation& expected,
    std::chrono::steady_clock::time_point deadline, const std::atomic<bool>& stop);

}  // namespace tarnwick
