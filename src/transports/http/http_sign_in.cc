/*
 * Joins an Authorizer, which answers for tokens and challenges, to an HTTP client that is built on
 * the first call needing it. for_url gives a fully wired object or nullptr; token and on_challenge
 * then hand the same lazy client to the authorizer. Its request methods all go through client(),
 * so a failed construction comes back as the request's own error.
 */
#include "transports/http/http_sign_in.h"

#include "auth/browser.h"
#include "auth/private_files.h"
#include "base/diagnostics.h"
#include "url/url_redaction.h"

namespace tarnwick {

std::unique_ptr<HttpSignIn> HttpSignIn::for_url(
    std::string_view url, bool verbose, std::uint64_t timeout_seconds,
    std::vector<std::string> user_headers, std::string client_id,
    std::shared_ptr<const std::atomic<bool>> input_ended) {
  std::string_view target = url;
  while (target.ends_with('/')) target.remove_suffix(1);
  auto resource = parse_url(target);
  if (!resource || !resource->username.empty() || !resource->password.empty()) return nullptr;
  // A failed look-up does not end the sign-in: the settings then carry an empty directory.
  auto directory = store_directory();
  AuthSettings settings{std::string(url), redact_url_password(url), std::move(client_id),
                        verbose,          directory.value_or(""),   std::chrono::seconds(300)};
  auto authorizer = Authorizer::create(
      std::move(settings),
      [](std::string_view tag, std::string_view text) { write_diagnostic(tag, text); },
      [](std::string_view address) { return open_browser(address); });
  if (!authorizer) return nullptr;
  std::unique_ptr<HttpSignIn> sign_in(
      new HttpSignIn(*resource, timeout_seconds, std::move(user_headers)));
  sign_in->authorizer_ = std::move(*authorizer);
  // Must not be null, since on_challenge dereferences it unchecked.
  sign_in->stop_ = std::move(input_ended);
  return sign_in;
}

std::optional<std::string> HttpSignIn::token() {
  return authorizer_->token(http_);
}

AuthDecision HttpSignIn::on_challenge(const AuthChallengeSeen& challenge,
                                      const std::optional<std::string>& sent) {
  return authorizer_->on_challenge(http_, challenge, sent, *stop_);
}

Result<OAuthHttp*> HttpSignIn::LazyHttp::client() {
  // Held while the client is built, so concurrent first calls make just one, and released before
  // the request is sent.
  const std::lock_guard lock(mutex_);
  if (!client_) {
    auto made = OAuthHttpClient::create(timeout_seconds_, resource_, user_headers_);
    // client_ stays empty here, so the next call tries again.
    if (!made) return fail(made.error());
    client_ = std::move(*made);
  }
  return client_.get();
}

Result<OAuthHttpResponse> HttpSignIn::LazyHttp::get(std::string_view url) {
  auto http = client();
  if (!http) return fail(http.error());
  return (*http)->get(url);
}

Result<OAuthHttpResponse> HttpSignIn::LazyHttp::post_form(std::string_view url,
                                                          std::string_view body) {
  auto http = client();
  if (!http) return fail(http.error());
  return (*http)->post_form(url, body);
}

Result<OAuthHttpResponse> HttpSignIn::LazyHttp::post_json(std::string_view url,
                                                          std::string_view body) {
  auto http = client();
  if (!http) return fail(http.error());
  return (*http)->post_json(url, body);
}

}  // namespace tarnwick
