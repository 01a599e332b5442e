#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/cancel_signal.h"
#include "base/proxy_error.h"
#include "base/text_progress.h"

namespace tarnwick {

/// One request: a POST with a JSON body, a DELETE or a GET without a body, or a POST of a
/// form (application/x-www-form-urlencoded, answered with JSON: the sign-in's token
/// requests).
struct HttpRequest {
  enum class Method { Post, Delete, Get, PostForm };
  Method method = Method::Post;
  /// An absolute http(s) URL (read by url.h).
  std::string_view url;
  std::string_view body;  // POST and PostForm only
  /// Further header lines ("Name: value", the value possibly empty), sent after the fixed
  /// ones to the origin (scheme, host, port) of `url` only: from a redirect that leaves it
  /// on, the rest of the chain goes without them.
  std::span<const std::string> origin_headers;
  /// The name of an answer header whose value the response reports (any letter case).
  std::string_view reported_header;
  /// A deadline for this request when shorter than the client's own.
  std::optional<std::chrono::milliseconds> deadline;
  /// Whether redirects are followed; when not, a redirect is the final answer.
  bool follow_redirects = true;
  /// Told of the final answer's body as it arrives, when given: it starts when the answer's
  /// head has arrived.
  TextProgress* progress = nullptr;
  /// When given and cancelled, the exchange is abandoned (its connection closed) within a
  /// second or so, and fails.
  const CancelSignal* cancel = nullptr;
};

/// The final answer of one exchange: status, body bytes as received, Content-Type.
struct HttpResponse {
  std::uint16_t status = 0;
  std::string body;
  std::string content_type;
  /// Whether the body is known to be well-formed UTF-8 (it was checked as it arrived).
  bool body_is_utf8 = false;
  /// The value of the requested answer header, its lines joined by ", " as HTTP combines
  /// them; absent when the answer has none.
  std::optional<std::string> reported_header;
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

  /// Sends `request` and reads its answer, following up to 10 redirects, all within one
  /// overall deadline. A POST carries Content-Type application/json and Accept
  /// "application/json, text/event-stream". A non-empty user name or password in the URL
  /// becomes Basic credentials for its host. A request is written at most once: a connection
  /// lost after it was sent fails the exchange, and only a pooled connection found closed
  /// before anything went out is replaced.
  [[nodiscard]] std::expected<HttpResponse, HttpFailure> send(const HttpRequest& request);

 private:
  std::unique_ptr<Impl> impl_;
};

/// The client with an overall deadline of `timeout_seconds` per request, or
/// "Failed to create HTTP client" over the library's error.
[[nodiscard]] Result<std::unique_ptr<HttpClient>> build_http_client(std::uint64_t timeout_seconds);

}  // namespace tarnwick
