#pragma once

#include <cstdint>
#include <memory>
#include <thread>

#include "base/proxy_error.h"
#include "http/http_client.h"

namespace tarnwick {

/// The HTTP client of the run, created by `build_http_client` on a background thread.
/// Initialising libcurl and OpenSSL and reading the trusted roots take milliseconds;
/// meanwhile the request loop can already answer what needs no upstream, initialize above all.
class PendingHttpClient {
 public:
  /// Starts the creation with an overall deadline of `timeout_seconds` per request.
  explicit PendingHttpClient(std::uint64_t timeout_seconds);
  /// Waits for the creation to finish.
  ~PendingHttpClient();
  PendingHttpClient(const PendingHttpClient&) = delete;
  PendingHttpClient& operator=(const PendingHttpClient&) = delete;

  /// Waits for the creation to finish: the client, or "Failed to create HTTP client".
  [[nodiscard]] Result<HttpClient*> get();

 private:
  Result<std::unique_ptr<HttpClient>> outcome_;
  std::thread creator_;
};

}  // namespace tarnwick
