#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "base/proxy_error.h"

namespace tarnwick {

/// The final answer of one exchange: status, body bytes as received, Content-Type.
struct HttpResponse {
  std::uint16_t status = 0;
  std::string body;
  std::string content_type;
  /// Whether the body is known to be well-formed UTF-8 (it was checked as it arrived).
  bool body_is_utf8 = false;
};

/// Why an exchange failed, and whether the answer's head had arrived by then.
struct HttpFailure {
  enum class Stage { Sending, ReadingBody };
  Stage stage = Stage::Sending;
  ProxyError error;
};

/// The one HTTP client of the run (libcurl): connections reused, the overall deadline
/// of the timeout option, proxies from the environment. Creating it touches no network.
class HttpClient {
 public:
  struct Impl;
  explicit HttpClient(std::unique_ptr<Impl> impl);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  /// POSTs `body` to the absolute http(s) URL `url` (read by url.h) with Content-Type
  /// application/json and Accept "application/json, text/event-stream", following up to 10
  /// redirects, all within one overall deadline. A non-empty user name or password in the URL
  /// becomes Basic credentials for its host. A request is written at most once: a connection
  /// lost after it was sent fails the exchange, and only a pooled connection found closed
  /// before anything went out is replaced.
  [[nodiscard]] std::expected<HttpResponse, HttpFailure> post_json(std::string_view url,
                                                                   std::string_view body);

 private:
  std::unique_ptr<Impl> impl_;
};

/// The client with an overall deadline of `timeout_seconds` per request, or
/// "Failed to create HTTP client" over the library's error.
[[nodiscard]] Result<std::unique_ptr<HttpClient>> build_http_client(std::uint64_t timeout_seconds);

}  // namespace tarnwick
