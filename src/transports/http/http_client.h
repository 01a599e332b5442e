#pragma once

#include <cstdint>
#include <memory>

#include "service/proxy_error.h"

namespace tarnwick {

/// The one HTTP client of the run (libcurl): connections reused, the overall deadline
/// of the timeout option, proxies from the environment. Creating it touches no network.
class HttpClient {
 public:
  struct Impl;
  explicit HttpClient(std::unique_ptr<Impl> impl);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  [[nodiscard]] Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

/// The client with an overall deadline of `timeout_seconds` per request, or
/// "Failed to create HTTP client" over the library's error.
[[nodiscard]] Result<std::unique_ptr<HttpClient>> build_http_client(std::uint64_t timeout_seconds);

}  // namespace tarnwick
