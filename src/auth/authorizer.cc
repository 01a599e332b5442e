/*
 * Gets, renews and drops the OAuth tokens for one resource, sharing them with other processes
 * through a store. A request takes its token from memory; a challenge leads to a resend with a
 * newer token, a refresh, or a sign-in in the browser that ends on a callback thread. `change_`
 * lets one request at a time change the tokens, `state_` guards the copy in memory for short
 * spans, and the store's lock keeps other processes out. `change_` is taken before `state_`, and
 * network calls run without `state_`.
 */
#include "auth/authorizer.h"

#include <algorithm>

#include "auth/authorization_request.h"
#include "auth/callback_server.h"
#include "auth/loopback_listener.h"
#include "auth/pkce.h"
#include "auth/sign_in_messages.h"
#include "auth/store_key.h"
#include "auth/token_requests.h"

namespace tarnwick {
namespace {

namespace messages = sign_in_messages;
using namespace std::chrono_literals;

// The count is raised before it is compared, so three sign-ins may start and the fourth gives
// AuthFailed.
constexpr int kMaxSignIns = 3;
// In seconds. A token with 59 seconds left is refreshed before use, one with 60 left is sent as it
// is.
constexpr std::int64_t kRefreshMargin = 60;
constexpr auto kPollInterval = 250ms;

// Wall-clock time, because these values go into the store and are compared by other processes and
// later runs. Deadlines inside one process use the steady clock instead, which clock changes do
// not move.
std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The same text goes into the registration, the authorization URL and the redeeming of the code. A
// kept client is matched against it as text, so a change of port or path makes a registered client
// register again.
std::string redirect_uri(std::uint16_t port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/callback";
}

// The lifetime becomes a point in time: 3600 seconds granted at 1000 gives 4600. Without a
// lifetime `expires_at` stays empty, and token() does not refresh ahead of use. The scope stored
// is the one passed in, which a later step-up starts from.
StoredTokens tokens_of(const TokenGrant& grant, const ServerMetadata& server,
                       std::string_view resource, std::string_view scope,
                       const std::optional<std::string>& old_refresh) {
  StoredTokens tokens;
  tokens.issuer = server.issuer;
  tokens.token_endpoint = server.token_endpoint;
  tokens.resource = std::string(resource);
  tokens.access_token = grant.access_token;
  // A refresh that brings no new refresh token leaves the old one in use.
  tokens.refresh_token = grant.refresh_token ? grant.refresh_token : old_refresh;
  if (grant.expires_in)
    tokens.expires_at = now_seconds() + static_cast<std::int64_t>(*grant.expires_in);
  tokens.scope = std::string(scope);
  return tokens;
}

// Holds at most one client per issuer: the new one replaces what was kept.
void keep_client(StoreEntry& entry, const StoredClient& client) {
  std::erase_if(entry.clients, [&](const StoredClient& c) { return c.issuer == client.issuer; });
  entry.clients.push_back(client);
}

// What the callback thread and the request waiting on it share.
struct CallbackResult {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<AuthDecision> decision;

  void set(AuthDecision value) {
    {
      const std::lock_guard lock(mutex);
      decision = std::move(value);
    }
    // Notifying after the mutex is released lets the woken request take it at once.
    done.notify_all();
  }
};

}  // namespace

// A 401 counts with a Bearer challenge or with no WWW-Authenticate field at all; one that names
// only other schemes gives nothing. In the second case `bearer` is empty, so users of the result
// must allow for that. A 403 counts only when a wider scope could help.
std::optional<AuthChallengeSeen> as_challenge(std::uint16_t status,
                                              std::span<const std::string> www_authenticate) {
  auto bearer = find_bearer_challenge(www_authenticate);
  if (status == 401 && (bearer || www_authenticate.empty())) return AuthChallengeSeen{401, bearer};
  if (status == 403 && bearer && bearer->error == "insufficient_scope") {
    return AuthChallengeSeen{403, bearer};
  }
  return std::nullopt;
}

// The steps that can fail run before the object exists, so their errors come back as a Result and
// the constructor has none to report.
Result<std::unique_ptr<Authorizer>> Authorizer::create(AuthSettings settings, Log log,
                                                       Browser browser) {
  auto canonical = canonical_resource_url(settings.url);
  if (!canonical) return fail(canonical.error());
  auto key = store_key(*canonical, settings.client_id);
  if (!key) return fail(key.error());
  return std::unique_ptr<Authorizer>(new Authorizer(std::move(settings), std::move(*canonical),
                                                    std::move(*key), std::move(log),
                                                    std::move(browser)));
}

// `store_` is built from `settings_` and `key_`, so both must be declared before it in the class.
// Its log callback holds `this`, which ties the store to this object's address; create() hands out
// a pointer, so the object stays put.
Authorizer::Authorizer(AuthSettings settings, std::string canonical_url, std::string key, Log log,
                       Browser browser)
    : settings_(std::move(settings)),
      canonical_url_(std::move(canonical_url)),
      key_(std::move(key)),
      log_(std::move(log)),
      browser_(std::move(browser)),
      store_(settings_.store_directory, key_,
             [this](std::string_view line) { log_("[!]", line); }) {}

// The flag is set before the join because the callback wait is given it and could otherwise last
// the whole window. The join must come before the members go, since the thread uses the store, the
// log and the tokens.
Authorizer::~Authorizer() {
  ending_ = true;
  if (callback_thread_.joinable()) callback_thread_.join();
}

void Authorizer::info(std::string_view text) const {
  if (settings_.verbose) log_("[INFO]", text);
}

void Authorizer::debug(std::string_view text) const {
  if (settings_.verbose) log_("[DEBUG]", messages::step_failed(text));
}

// Says whether the token a request went out with is still the one in memory; no token sent matches
// no token held. It takes `state_` itself, so callers must have let go of it.
bool Authorizer::is_current(const std::optional<std::string>& sent) const {
  const std::lock_guard lock(state_);
  if (!tokens_) return !sent;
  return sent && *sent == tokens_->access_token;
}

// The store is read on the first call only; later calls use the copy in memory. That copy is taken
// out under `state_`, so a slow refresh does not block other readers.
std::optional<std::string> Authorizer::token(OAuthHttp& http) {
  std::optional<StoredTokens> tokens;
  {
    const std::lock_guard lock(state_);
    if (!loaded_) {
      loaded_ = true;
      tokens_ = store_.read().tokens;
      if (tokens_) info(messages::using_stored(tokens_->issuer));
    }
    tokens = tokens_;
  }
  if (!tokens) return std::nullopt;
  const bool expiring = tokens->expires_at && *tokens->expires_at - now_seconds() < kRefreshMargin;
  if (expiring && tokens->refresh_token) {
    const std::lock_guard change(change_);
    // Another request may have renewed the token while this one waited for `change_`, hence the
    // second look. The result is dropped on purpose: after a passing failure the old token is
    // still in memory and is returned, and after a refusal there is none.
    if (is_current(tokens->access_token)) (void)refresh(http, *tokens);
    const std::lock_guard lock(state_);
    if (tokens_) return tokens_->access_token;
    return std::nullopt;
  }
  return tokens->access_token;
}

AuthDecision Authorizer::on_challenge(OAuthHttp& http, const AuthChallengeSeen& challenge,
                                      const std::optional<std::string>& sent,
                                      const std::atomic<bool>& stop) {
  // Held through the whole refresh or sign-in. Requests challenged with the same old token queue
  // here, and once the first succeeds the others find a changed token and resend.
  const std::lock_guard change(change_);
  {
    const std::lock_guard lock(state_);
    if (!loaded_) {
      loaded_ = true;
      tokens_ = store_.read().tokens;
    }
  }
  // Another request changed the token since this one went out: send it with the new one.
  if (!is_current(sent)) return AuthResend{};
  std::optional<StoredTokens> tokens;
  {
    const std::lock_guard lock(state_);
    tokens = tokens_;
  }
  // A refresh is tried for a 401 only. It asks for no new scope, so it could not answer a 403 for
  // insufficient scope.
  if (challenge.status == 401 && sent && tokens && tokens->refresh_token) {
    AuthDecision renewed = refresh(http, *tokens);
    // AuthAsBefore moves on to a sign-in. Other decisions, a failed refresh included, are final
    // for this challenge.
    if (!std::holds_alternative<AuthAsBefore>(renewed)) return renewed;
  }
  return sign_in(http, challenge, stop);
}

std::optional<std::string> Authorizer::issuer() const {
  const std::lock_guard lock(state_);
  if (!tokens_) return std::nullopt;
  return tokens_->issuer;
}

// Works from the store, not from memory, so it also covers tokens another process wrote. Revoking
// is done as far as possible: if the metadata can't be found or no client is known, the local
// entry is removed all the same.
void Authorizer::sign_out(OAuthHttp& http) {
  const std::lock_guard change(change_);
  const StoreEntry entry = store_.read();
  if (entry.tokens) {
    const StoredTokens& tokens = *entry.tokens;
    StoredClient client{tokens.issuer, settings_.client_id, std::nullopt, ""};
    const StoredClient* kept = entry.client_for(tokens.issuer);
    if (settings_.client_id.empty() && kept != nullptr) client = *kept;
    auto issuer = parse_url(tokens.issuer);
    // The stored tokens keep only the issuer and the token endpoint, so the rest of the server's
    // metadata is looked up anew.
    auto server = issuer ? find_server_metadata(http, *issuer) : fail(issuer.error());
    if (!server) {
      debug(server.error().message());
    } else if (!client.client_id.empty()) {
      if (tokens.refresh_token) {
        revoke_token(http, *server, client, *tokens.refresh_token, "refresh_token");
      }
      revoke_token(http, *server, client, tokens.access_token, "access_token");
    }
  }
  store_.remove();
  const std::lock_guard state(state_);
  // Marks the store as read, so that token() does not load from it again.
  loaded_ = true;
  tokens_.reset();
}

// AuthAsBefore here means the tokens are gone and a sign-in is next.
AuthDecision Authorizer::refresh(OAuthHttp& http, const StoredTokens& tokens) {
  auto lock = store_.try_lock();
  if (!lock) {
    // Another process is renewing or signing in; its result is what this one takes.
    const std::atomic<bool> never = false;
    std::optional<StoreLock> taken;
    if (auto waited = wait_for_other_process(tokens.issuer, tokens.access_token, never, taken)) {
      return *waited;
    }
    lock = std::move(taken);
  }
  // Read again under the lock: another process may have written new tokens just before the lock
  // became free. Using the old refresh token then would be needless, so the stored tokens are
  // taken over.
  StoreEntry entry = store_.read();
  if (entry.tokens && entry.tokens->access_token != tokens.access_token) {
    const std::lock_guard state(state_);
    tokens_ = entry.tokens;
    return AuthResend{};
  }
  StoredClient client{tokens.issuer, settings_.client_id, std::nullopt, ""};
  if (settings_.client_id.empty()) {
    const StoredClient* kept = entry.client_for(tokens.issuer);
    // Without a client for this issuer no refresh can be asked for. The tokens stay as they are,
    // and on_challenge goes on to sign in.
    if (kept == nullptr) return AuthAsBefore{};
    client = *kept;
  }
  ServerMetadata server;
  server.issuer = tokens.issuer;
  server.token_endpoint = tokens.token_endpoint;
  auto grant = refresh_tokens(http, server, client, *tokens.refresh_token, tokens.resource);
  if (!grant) {
    debug(grant.error().reason);
    // This kind of failure keeps the tokens, so a later request can try the refresh again. The
    // other kinds clear them in the store and in memory.
    if (grant.error().kind == TokenFailure::Kind::Other) {
      return AuthFailed{messages::not_renewed(tokens.issuer, grant.error().reason)};
    }
    entry.tokens.reset();
    // The client is forgotten too, so the next sign-in registers a new one instead of being
    // refused with the same id.
    if (grant.error().kind == TokenFailure::Kind::InvalidClient) {
      std::erase_if(entry.clients,
                    [&](const StoredClient& c) { return c.issuer == tokens.issuer; });
    }
    store_.write(entry);
    const std::lock_guard state(state_);
    tokens_.reset();
    return AuthAsBefore{};
  }
  entry.tokens = tokens_of(*grant, server, tokens.resource, tokens.scope, tokens.refresh_token);
  store_.write(entry);
  {
    const std::lock_guard state(state_);
    tokens_ = entry.tokens;
  }
  info(messages::kRefreshed);
  return AuthResend{};
}

// Ends in one of three ways: a decision when other tokens appear, when `stop` is set or when the
// window runs out; or nullopt, with the store's lock now in `lock`, when the other process let go.
// With `sent` "A", a stored "A" keeps it waiting and a stored "B" ends it; with no `sent`, any
// stored token does.
std::optional<AuthDecision> Authorizer::wait_for_other_process(
    std::string_view issuer, const std::optional<std::string>& sent, const std::atomic<bool>& stop,
    std::optional<StoreLock>& lock) {
  info(messages::kWaiting);
  const auto deadline = std::chrono::steady_clock::now() + settings_.window;
  while (std::chrono::steady_clock::now() < deadline) {
    if (stop.load()) return AuthAbandoned{};
    StoreEntry entry = store_.read();
    if (entry.tokens && (!sent || entry.tokens->access_token != *sent)) {
      const std::lock_guard state(state_);
      tokens_ = entry.tokens;
      return AuthResend{};
    }
    // The other process may write its tokens between the read above and this line, which is why
    // both callers read the store again once they hold the lock.
    if (auto taken = store_.try_lock()) {
      lock = std::move(*taken);
      return std::nullopt;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  return AuthFailed{messages::timed_out(issuer)};
}

// Discovery comes first, because the issuer it finds is needed for the store's entries and the
// messages. When it fails, the caller gets AuthAsBefore and no attempt is counted.
AuthDecision Authorizer::sign_in(OAuthHttp& http, const AuthChallengeSeen& challenge,
                                 const std::atomic<bool>& stop) {
  info(messages::kSigningIn);
  auto found = discover(http, *parse_url(canonical_url_), canonical_url_,
                        challenge.bearer.value_or(BearerChallenge{}));
  if (!found) {
    log_("[!]", messages::not_possible(found.error().message()));
    return AuthAsBefore{};
  }
  // The client is gone: no lock, no registration, no browser for it.
  if (stop.load()) return AuthAbandoned{};
  if (++sign_ins_ > kMaxSignIns) return AuthFailed{messages::abandoned(found->server.issuer)};
  std::optional<std::string> sent;
  std::optional<std::string> previous_scope;
  {
    const std::lock_guard state(state_);
    if (tokens_) sent = tokens_->access_token;
    // Set only for a 403, and from here on its presence marks a step-up: stored tokens and
    // unfinished sign-ins, which may lack the wider scope, are then not reused.
    if (tokens_ && challenge.status == 403) previous_scope = tokens_->scope;
  }
  std::optional<StoreLock> lock;
  auto taken = store_.try_lock();
  if (!taken) {
    if (auto waited = wait_for_other_process(found->server.issuer, sent, stop, lock)) {
      return *waited;
    }
  } else {
    lock = std::move(*taken);
  }
  return run_sign_in(http, *found, std::move(lock), stop, previous_scope, challenge);
}

// Runs with the store's lock held and hands it to the callback thread once the browser is open or
// an earlier sign-in is taken over.
AuthDecision Authorizer::run_sign_in(OAuthHttp& http, const Discovery& found,
                                     std::optional<StoreLock> lock, const std::atomic<bool>& stop,
                                     const std::optional<std::string>& previous_scope,
                                     const AuthChallengeSeen& challenge) {
  const ServerMetadata& server = found.server;
  const std::string& issuer = server.issuer;
  StoreEntry entry = store_.read();
  {
    // Another process signed in while this one waited for the lock.
    const std::lock_guard state(state_);
    if (entry.tokens && entry.tokens->issuer == issuer &&
        (!tokens_ || entry.tokens->access_token != tokens_->access_token) && !previous_scope) {
      tokens_ = entry.tokens;
      return AuthResend{};
    }
  }
  // A sign-in of a process that died is completed with its port, verifier and state, so the
  // tab it opened still works.
  std::optional<PendingSignIn> takeover;
  // With a window of 300, a sign-in begun 299 seconds ago is taken over and one begun 300 seconds
  // ago is not.
  if (entry.sign_in && entry.sign_in->issuer == issuer &&
      now_seconds() - entry.sign_in->started_at < settings_.window.count() && !previous_scope) {
    takeover = entry.sign_in;
  }

  StoredClient client{issuer, settings_.client_id, std::nullopt, ""};
  bool must_register = false;
  if (settings_.client_id.empty()) {
    if (const StoredClient* kept = entry.client_for(issuer)) {
      client = *kept;
    } else if (!server.registration_endpoint) {
      return AuthFailed{messages::needs_client_id(issuer)};
    } else {
      must_register = true;
    }
  }
  // A code is tied to the client it was asked for, so a takeover needs the same client. When one
  // must be registered, the takeover is kept a little longer for its port alone and dropped after
  // the registration.
  if (takeover && takeover->client_id != client.client_id && !must_register) takeover.reset();

  auto listener = LoopbackListener::open(takeover ? takeover->port : preferred_callback_port(key_));
  if (!listener) {
    debug(listener.error().message());
    return AuthFailed{listener.error().message()};
  }
  const std::string redirect = redirect_uri(listener->port());
  // A registered client is bound to its redirect URI, so a different port calls for a new
  // registration. A client id from the settings is used as given.
  if (settings_.client_id.empty() && (must_register || client.redirect_uri != redirect)) {
    auto registered = register_client(http, server, redirect);
    if (!registered) {
      log_("[!]", messages::not_possible(registered.error().message()));
      return AuthAsBefore{};
    }
    client = StoredClient{issuer, registered->client_id, registered->client_secret, redirect};
    keep_client(entry, client);
    takeover.reset();  // the old tab's client is not this one
  }

  PendingSignIn pending;
  if (takeover) {
    pending = *takeover;
  } else {
    auto pkce = make_pkce_pair();
    auto state = make_state();
    if (!pkce || !state) return AuthFailed{pkce ? state.error().message() : pkce.error().message()};
    const std::optional<std::vector<std::string>> resource_scopes =
        found.resource_metadata ? found.resource_metadata->scopes_supported : std::nullopt;
    pending =
        PendingSignIn{issuer,
                      client.client_id,
                      listener->port(),
                      pkce->verifier,
                      *state,
                      choose_scope({challenge.bearer ? challenge.bearer->scope : std::nullopt,
                                    resource_scopes, server.scopes_supported, previous_scope}),
                      now_seconds()};
  }
  pending.port = listener->port();
  entry.sign_in = pending;
  // Written before the browser opens, so that if this process dies, another finds the port,
  // verifier and state to finish with. It also saves a client registered just above.
  store_.write(entry);

  // After a takeover the earlier tab is still open, so no second one is opened.
  if (!takeover) {
    auto challenge_text = pkce_challenge(pending.verifier);
    if (!challenge_text) return AuthFailed{challenge_text.error().message()};
    const std::string url =
        authorization_url({server.authorization_endpoint, client.client_id, redirect,
                           *challenge_text, pending.state, pending.scope, found.resource});
    // Logged whether or not `verbose` is set, so the user can see the address to open.
    log_("[!]", messages::sign_in_at(issuer, url));
    auto opened = browser_(url);
    if (!opened || !*opened) {
      if (!opened) debug(opened.error().message());
      // No tab is open to come back, so the pending entry is removed and no other process tries to
      // complete it. A new client stays in the entry for next time.
      entry.sign_in.reset();
      store_.write(entry);
      return AuthFailed{messages::no_browser(settings_.shown_url)};
    }
  }

  // An earlier thread may have finished without being joined, and assigning over a joinable
  // std::thread ends the program. The thread does not take `change_`, so joining it with `change_`
  // held cannot deadlock.
  if (callback_thread_.joinable()) callback_thread_.join();
  // Shared ownership, because this call can return on `stop` while the thread still has a result
  // to set.
  auto result = std::make_shared<CallbackResult>();
  const CallbackExpectation expected{pending.state, issuer,
                                     server.authorization_response_iss_parameter_supported};
  const auto deadline = std::chrono::steady_clock::now() + settings_.window;
  // The thread outlives an abandoned request, so a sign-in finished late still leaves its tokens
  // for the next one. It owns the listener and the store's lock, which keeps other processes
  // waiting until it is done.
  callback_thread_ =
      std::thread([this, &http, result, expected, deadline, server, client, pending, redirect,
                   resource = found.resource, listener = std::move(*listener),
                   held = std::move(lock)]() mutable {
        auto outcome = wait_for_callback(listener, expected, deadline, ending_);
        // The store is read afresh after the wait, and the pending sign-in is cleared whichever
        // way the wait ended.
        StoreEntry latest = store_.read();
        latest.sign_in.reset();
        // The outer test is for a wait that failed, the inner for one that ended without a
        // callback. Both are reported as a timeout, and only the first has an error to log.
        if (!outcome || !*outcome) {
          store_.write(latest);
          if (!outcome) debug(outcome.error().message());
          return result->set(AuthFailed{messages::timed_out(server.issuer)});
        }
        if (const auto* refused = std::get_if<CallbackRefused>(&**outcome)) {
          store_.write(latest);
          debug(refused->error);
          return result->set(AuthFailed{messages::refused(server.issuer, refused->error)});
        }
        const std::string& code = std::get<CallbackCode>(**outcome).code;
        auto grant = redeem_code(http, server, client, code, pending.verifier, redirect, resource);
        if (!grant) {
          store_.write(latest);
          debug(grant.error().reason);
          return result->set(AuthFailed{messages::refused(server.issuer, grant.error().reason)});
        }
        keep_client(latest, client);
        // No old refresh token is passed on: a new sign-in must not inherit one from an earlier
        // grant.
        latest.tokens = tokens_of(*grant, server, resource, pending.scope, std::nullopt);
        store_.write(latest);
        {
          const std::lock_guard state(state_);
          tokens_ = latest.tokens;
        }
        info(messages::signed_in(server.issuer));
        // Comes last, after the store and `tokens_` hold the new tokens, so the request it wakes
        // resends with the new one.
        result->set(AuthResend{});
      });

  std::unique_lock wait(result->mutex);
  while (!result->decision) {
    if (stop.load()) return AuthAbandoned{};
    // The wait is cut into short spans because nothing signals the condition when `stop` is set. A
    // decision made before the wait began is caught by the loop's test.
    result->done.wait_for(wait, 200ms);
  }
  return *result->decision;
}

}  // namespace tarnwick
