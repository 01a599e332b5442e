#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "auth/discovery.h"
#include "auth/oauth_http.h"
#include "auth/token_store.h"
#include "auth/www_authenticate.h"
#include "base/proxy_error.h"

namespace tarnwick {

/// What the sign-in of one run is set up with.
struct AuthSettings {
  std::string url;        // the url option as given
  std::string shown_url;  // the same as log lines and messages show it (password hidden)
  std::string client_id;  // --client-id, or empty
  bool verbose = false;
  std::string store_directory;  // empty: tokens live in memory only
  std::chrono::seconds window = std::chrono::seconds(300);
};

/// An answer that asks for authorization: a 401 (with its Bearer challenge, if any) or a 403
/// whose Bearer challenge says insufficient_scope.
struct AuthChallengeSeen {
  std::uint16_t status = 401;
  std::optional<BearerChallenge> bearer;
};

/// Whether an answer is a challenge: a 401 whose WWW-Authenticate fields hold a Bearer
/// challenge or that has none, or a 403 whose Bearer challenge says insufficient_scope.
[[nodiscard]] std::optional<AuthChallengeSeen> as_challenge(
    std::uint16_t status, std::span<const std::string> www_authenticate);

/// What becomes of a challenged request.
struct AuthResend {  // send it once more with the new token
  bool operator==(const AuthResend&) const = default;
};
struct AuthAsBefore {  // handle the answer as without sign-in
  bool operator==(const AuthAsBefore&) const = default;
};
struct AuthFailed {  // the client gets -32603 "Internal error: {message}"
  std::string message;
  bool operator==(const AuthFailed&) const = default;
};
struct AuthAbandoned {  // standard input closed while waiting: no answer
  bool operator==(const AuthAbandoned&) const = default;
};
using AuthDecision = std::variant<AuthResend, AuthAsBefore, AuthFailed, AuthAbandoned>;

/// The run-wide sign-in to one MCP server: the token sent with each request, and the one
/// change (a refresh or a sign-in) that a challenge starts, shared by every request and,
/// through the store's lock, by every process signed in to the same server. Thread-safe.
class Authorizer {
 public:
  using Log = std::function<void(std::string_view tag, std::string_view text)>;
  using Browser = std::function<Result<bool>(std::string_view url)>;

  /// Fails when the url cannot be read (the transport reports that itself).
  [[nodiscard]] static Result<std::unique_ptr<Authorizer>> create(AuthSettings settings, Log log,
                                                                  Browser browser);
  ~Authorizer();

  /// The access token to send: the stored one (looked up once, read-only), refreshed first
  /// when it has under 60 s left; nullopt before any sign-in.
  [[nodiscard]] std::optional<std::string> token(OAuthHttp& http);

  /// Makes the one change a challenge to a request sent with `sent` asks for, or waits for
  /// the change already under way: a refresh, else a sign-in (discovery, the client, the
  /// browser, the callback), else the other process's sign-in. `stop` is set when standard
  /// input closes. `http` is used from the callback thread too: it must be safe to use from
  /// two threads and live as long as this Authorizer.
  [[nodiscard]] AuthDecision on_challenge(OAuthHttp& http, const AuthChallengeSeen& challenge,
                                          const std::optional<std::string>& sent,
                                          const std::atomic<bool>& stop);

  /// The issuer of the tokens in use, if there are any.
  [[nodiscard]] std::optional<std::string> issuer() const;

  /// Forgets the sign-in to this server: the stored tokens are revoked where their issuer
  /// offers revocation (a failure there is only a debug line), then the entry is deleted.
  /// Nothing is asked of the MCP server and nothing is made in the store.
  void sign_out(OAuthHttp& http);

 private:
  Authorizer(AuthSettings settings, std::string canonical_url, std::string key, Log log,
             Browser browser);

  AuthDecision refresh(OAuthHttp& http, const StoredTokens& tokens);
  AuthDecision sign_in(OAuthHttp& http, const AuthChallengeSeen& challenge,
                       const std::atomic<bool>& stop);
  /// Waits while another process holds the lock: its new token (a decision), or the lock
  /// once it is free (nullopt, `lock` set).
  std::optional<AuthDecision> wait_for_other_process(std::string_view issuer,
                                                     const std::optional<std::string>& sent,
                                                     const std::atomic<bool>& stop,
                                                     std::optional<StoreLock>& lock);
  AuthDecision run_sign_in(OAuthHttp& http, const Discovery& found, std::optional<StoreLock> lock,
                           const std::atomic<bool>& stop,
                           const std::optional<std::string>& previous_scope,
                           const AuthChallengeSeen& challenge);
  void info(std::string_view text) const;
  void debug(std::string_view text) const;
  [[nodiscard]] bool is_current(const std::optional<std::string>& sent) const;

  AuthSettings settings_;
  std::string canonical_url_;
  std::string key_;
  Log log_;
  Browser browser_;
  TokenStore store_;

  std::mutex change_;  // held by the one change in progress
  mutable std::mutex state_;
  bool loaded_ = false;
  std::optional<StoredTokens> tokens_;
  int sign_ins_ = 0;

  // The callback thread of a sign-in: it outlives a request that stopped waiting, so a
  // sign-in completed late still counts.
  std::thread callback_thread_;
  std::atomic<bool> ending_ = false;
};

}  // namespace tarnwick
