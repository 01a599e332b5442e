/*
 * Builds the client on a thread whose join makes the result readable.
 */
#include "http/pending_http_client.h"

namespace tarnwick {

// outcome_ is declared before creator_, so it exists before the thread assigns it.
PendingHttpClient::PendingHttpClient(std::uint64_t timeout_seconds)
    : creator_([this, timeout_seconds] { outcome_ = build_http_client(timeout_seconds); }) {}

PendingHttpClient::~PendingHttpClient() {
  if (creator_.joinable()) creator_.join();
}

Result<HttpClient*> PendingHttpClient::get() {
  if (creator_.joinable()) creator_.join();
  if (!outcome_) return fail(outcome_.error());
  return outcome_->get();
}

}  // namespace tarnwick
