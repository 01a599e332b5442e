#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/authorizer.h"
#include "auth/oauth_http_client.h"

namespace tarnwick {

/// The OAuth sign-in of the HTTP transport: the token each request carries and what a
/// challenge leads to. Nothing is made before it is needed: the store is looked up once,
/// read-only, at the first request; the sign-in's own HTTP client at the first challenge or
/// refresh.
class HttpSignIn {
 public:
  /// The sign-in for `url`, or nullptr when OAuth is off for the run: the url carries a user
  /// name or password (the user's own credentials win) or cannot be read. `user_headers` go
  /// with its look-ups at the url's origin; `client_id` (empty: none) is the client to sign
  /// in with instead of registering one.
  [[nodiscard]] static std::unique_ptr<HttpSignIn> for_url(
      std::string_view url, bool verbose, std::uint64_t timeout_seconds,
      std::vector<std::string> user_headers, std::string client_id,
      std::shared_ptr<const std::atomic<bool>> input_ended);

  /// The access token for the next request, if there is one.
  [[nodiscard]] std::optional<std::string> token();

  /// What a challenge to a request sent with `sent` leads to (see Authorizer::on_challenge).
  [[nodiscard]] AuthDecision on_challenge(const AuthChallengeSeen& challenge,
                                          const std::optional<std::string>& sent);

  /// The issuer of the tokens in use, if there are any.
  [[nodiscard]] std::optional<std::string> issuer() const { return authorizer_->issuer(); }

  /// Forgets the stored sign-in (see Authorizer::sign_out).
  void sign_out() { authorizer_->sign_out(http_); }

 private:
  // Makes the sign-in's HTTP client on first use.
  class LazyHttp final : public OAuthHttp {
   public:
    LazyHttp(const Url& resource, std::uint64_t timeout_seconds,
             std::vector<std::string> user_headers)
        : resource_(resource),
          timeout_seconds_(timeout_seconds),
          user_headers_(std::move(user_headers)) {}
    Result<OAuthHttpResponse> get(std::string_view url) override;
    Result<OAuthHttpResponse> post_form(std::string_view url, std::string_view body) override;
    Result<OAuthHttpResponse> post_json(std::string_view url, std::string_view body) override;

   private:
    Result<OAuthHttp*> client();
    std::mutex mutex_;
    Url resource_;
    std::uint64_t timeout_seconds_;
    std::vector<std::string> user_headers_;
    std::unique_ptr<OAuthHttpClient> client_;
  };

  HttpSignIn(const Url& resource, std::uint64_t timeout_seconds,
             std::vector<std::string> user_headers)
      : http_(resource, timeout_seconds, std::move(user_headers)) {}

  LazyHttp http_;
  std::unique_ptr<Authorizer> authorizer_;
  // Set when standard input closes, so a request waiting for a sign-in gives up.
  std::shared_ptr<const std::atomic<bool>> stop_;
};

}  // namespace tarnwick
