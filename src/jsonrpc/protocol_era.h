#pragma once

#include <atomic>
#include <string_view>

#include "json/json_value.h"

namespace tarnwick {

/// The protocol revision whose servers need metadata in every request.
inline constexpr std::string_view kModernProtocolVersion = "2026-07-28";

/// Which requests the upstream takes, as far as the run has seen: unknown at the start (today's
/// requests, unchanged), modern once the upstream has refused one for want of the per-request
/// metadata. It changes at most once and never back; requests in flight together may read and
/// switch it at once.
class UpstreamEra {
 public:
  /// With `verbose`, the switch is told on standard error.
  explicit UpstreamEra(bool verbose = false) : verbose_(verbose) {}
  // Moved only while the run is set up, before any request.
  UpstreamEra(UpstreamEra&& other) noexcept
      : modern_(other.is_modern()), verbose_(other.verbose_) {}
  UpstreamEra& operator=(UpstreamEra&& other) noexcept {
    modern_.store(other.is_modern());
    verbose_ = other.verbose_;
    return *this;
  }

  [[nodiscard]] bool is_modern() const { return modern_.load(std::memory_order_acquire); }

  /// Makes the era modern. The call that makes the change writes, with `verbose`,
  /// "[INFO] Upstream speaks MCP 2026-07-28 only; sending per-request metadata".
  void switch_to_modern();

 private:
  std::atomic<bool> modern_{false};
  bool verbose_;
};

/// Whether `answer`, the upstream's answer to a request sent without metadata, refuses it
/// before running it because it lacks that metadata: a JSON-RPC error whose integer code is
/// -32022 (its data absent, or an object whose "supported" is absent or an array holding
/// "2026-07-28") or -32020. Over HTTP the answer's status must also be 400; the caller checks.
[[nodiscard]] bool is_modern_era_signal(const JsonValue& answer);

/// Whether `answer` is the JSON-RPC error -32020: a 2026-07-28 server found the request's
/// headers and body at odds (over HTTP, with the status 400).
[[nodiscard]] bool is_header_mismatch(const JsonValue& answer);

/// Whether a 2026-07-28 `result` asks the client for input ("resultType":"input_required"),
/// which is not relayed.
[[nodiscard]] bool asks_for_client_input(const JsonValue& result);

/// The same for a result given as its JSON text.
[[nodiscard]] bool asks_for_client_input(std::string_view result_text);

/// The failure message for such a result.
inline constexpr std::string_view kClientInputNotRelayed =
    "MCP server asked for client input, which is not relayed";

}  // namespace tarnwick
