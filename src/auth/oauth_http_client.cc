/*
 * Carries out the sign-in's requests over one HttpClient built in create. get and the two posts
 * differ only in the method they give to send, which decides on headers and redirects and then
 * runs the exchange under the mutex.
 */
#include "auth/oauth_http_client.h"

#include "auth/oauth_metadata.h"

namespace tarnwick {

Result<std::unique_ptr<OAuthHttpClient>> OAuthHttpClient::create(
    std::uint64_t timeout_seconds, const Url& resource, std::vector<std::string> origin_headers) {
  auto client = build_http_client(timeout_seconds);
  if (!client) return fail(client.error());
  return std::unique_ptr<OAuthHttpClient>(
      new OAuthHttpClient(std::move(*client), url_origin(resource), std::move(origin_headers)));
}

Result<OAuthHttpResponse> OAuthHttpClient::send(HttpRequest::Method method, std::string_view url,
                                                std::string_view body) {
  auto target = parse_url(url);
  if (!target) return fail(target.error());
  HttpRequest request;
  request.method = method;
  request.url = url;
  request.body = body;
  if (url_origin(*target) == origin_) request.origin_headers = origin_headers_;
  request.follow_redirects = method == HttpRequest::Method::Get;
  // Held through the whole exchange, so a second thread waits until the first request ends.
  const std::lock_guard lock(mutex_);
  auto response = client_->send(request);
  // Only a failed exchange ends here; a 404 or 500 is a normal result with its status.
  if (!response) return fail(response.error().error);
  return OAuthHttpResponse{response->status, std::move(response->body)};
}

Result<OAuthHttpResponse> OAuthHttpClient::get(std::string_view url) {
  return send(HttpRequest::Method::Get, url, {});
}

Result<OAuthHttpResponse> OAuthHttpClient::post_form(std::string_view url, std::string_view body) {
  return send(HttpRequest::Method::PostForm, url, body);
}

Result<OAuthHttpResponse> OAuthHttpClient::post_json(std::string_view url, std::string_view body) {
  return send(HttpRequest::Method::Post, url, body);
}

}  // namespace tarnwick
