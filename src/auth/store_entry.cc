/*
 * Turns a store entry into one JSON object and back. Writing goes record by record through a small
 * object builder that protects the secret members; reading checks the version first, then fills
 * each record through helpers that require, default or unprotect a member. Both directions stop at
 * the first error and return it, so a caller gets no half-written or half-read entry. A member's
 * name and its treatment as secret, optional or plain must match on the two sides.
 */
#include "auth/store_entry.h"

#include <limits>

#include "auth/oauth_document.h"
#include "auth/secret_protection.h"
#include "json/json_value.h"
#include "json/json_writer.h"

namespace tarnwick {
namespace {

using namespace oauth_document;

// Written into each entry and compared for equality when reading, so raising it makes entries
// already stored fail to read.
constexpr std::int64_t kVersion = 1;

// Builds one JSON object member by member, protecting the secret ones.
class ObjectWriter {
 public:
  void text(std::string_view name, std::string_view value) {
    members_.emplace_back(std::string(name), JsonValue(value));
  }
  // An absent value adds no member at all, which keeps it distinct from an empty text.
  void optional_text(std::string_view name, const std::optional<std::string>& value) {
    if (value) text(name, *value);
  }
  void number(std::string_view name, std::int64_t value) {
    members_.emplace_back(std::string(name), JsonValue::integer(value));
  }
  Result<void> secret(std::string_view name, std::string_view value) {
    // The object gains the member only if protection succeeded, so a secret is not written in
    // another form as a fallback.
    auto protected_text = protect_secret(value);
    if (!protected_text) return fail(protected_text.error());
    text(name, *protected_text);
    return {};
  }
  Result<void> optional_secret(std::string_view name, const std::optional<std::string>& value) {
    if (!value) return {};
    return secret(name, *value);
  }
  void value(std::string_view name, JsonValue value) {
    members_.emplace_back(std::string(name), std::move(value));
  }
  // Moves the members out, so the writer is finished after this call.
  JsonValue done() { return JsonValue::make_object(std::move(members_)); }

 private:
  // Members are appended in call order with no check for a repeated name.
  JsonValue::Object members_;
};

Result<JsonValue> client_json(const StoredClient& client) {
  ObjectWriter out;
  out.text("issuer", client.issuer);
  out.text("client_id", client.client_id);
  // Not every client has a secret; without one the member is left out and the reader gets nullopt
  // back.
  if (auto s = out.optional_secret("client_secret", client.client_secret); !s)
    return fail(s.error());
  out.text("redirect_uri", client.redirect_uri);
  return out.done();
}

Result<JsonValue> tokens_json(const StoredTokens& tokens) {
  ObjectWriter out;
  out.text("issuer", tokens.issuer);
  out.text("token_endpoint", tokens.token_endpoint);
  out.text("resource", tokens.resource);
  if (auto s = out.secret("access_token", tokens.access_token); !s) return fail(s.error());
  if (auto s = out.optional_secret("refresh_token", tokens.refresh_token); !s)
    return fail(s.error());
  // Left out when the expiry is unknown; read_tokens takes the missing member as just that.
  if (tokens.expires_at) out.number("expires_at", *tokens.expires_at);
  out.text("scope", tokens.scope);
  return out.done();
}

Result<JsonValue> sign_in_json(const PendingSignIn& sign_in) {
  ObjectWriter out;
  out.text("issuer", sign_in.issuer);
  out.text("client_id", sign_in.client_id);
  out.number("port", sign_in.port);
  if (auto s = out.secret("verifier", sign_in.verifier); !s) return fail(s.error());
  if (auto s = out.secret("state", sign_in.state); !s) return fail(s.error());
  out.text("scope", sign_in.scope);
  out.number("started_at", sign_in.started_at);
  return out.done();
}

// For secrets a record cannot do without: a missing member and a text that cannot be unprotected
// both fail.
Result<std::string> secret_member(const JsonValue& object, std::string_view name) {
  auto text = required_string(object, name);
  if (!text) return fail(text.error());
  return unprotect_secret(*text);
}

Result<std::optional<std::string>> optional_secret_member(const JsonValue& object,
                                                          std::string_view name) {
  auto text = string_member(object, name);
  // An error and an absent member both go back as they are; only a text that is present gets
  // unprotected.
  if (!text || !*text) return text;
  auto secret = unprotect_secret(**text);
  if (!secret) return fail(secret.error());
  return std::optional<std::string>(std::move(*secret));
}

Result<std::string> plain_member(const JsonValue& object, std::string_view name) {
  auto text = string_member(object, name);
  if (!text) return fail(text.error());
  // An absent member becomes an empty string, so the two cannot be told apart after reading.
  return text->value_or("");
}

// The limit must not exceed the largest int64, or the cast at the end could change the value.
Result<std::int64_t> number_member(const JsonValue& object, std::string_view name,
                                   std::uint64_t limit) {
  auto n = count_member(object, name);
  if (!n) return fail(n.error());
  // Too large a value gets the same message as an absent one: a port of 65536 is over the limit of
  // 65535 and gives "port is missing".
  if (!*n || **n > limit) return fail(std::string(name) + " is missing");
  return static_cast<std::int64_t>(**n);
}

// The upper bound for times, 9223372036854775807, so that the unsigned number read still fits the
// signed field.
constexpr auto kTimeLimit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// Each reader below fills one record; a failed member fails the whole entry.
#define TRY_ASSIGN(target, expression)        \
  do {                                        \
    auto value_ = (expression);               \
    if (!value_) return fail(value_.error()); \
    (target) = std::move(*value_);            \
  } while (false)

Result<StoredClient> read_client(const JsonValue& object) {
  StoredClient client;
  // TRY_ASSIGN returns from the enclosing function on an error, so the record is returned only
  // once all its members were read.
  TRY_ASSIGN(client.issuer, required_string(object, "issuer"));
  TRY_ASSIGN(client.client_id, required_string(object, "client_id"));
  TRY_ASSIGN(client.client_secret, optional_secret_member(object, "client_secret"));
  TRY_ASSIGN(client.redirect_uri, plain_member(object, "redirect_uri"));
  return client;
}

Result<StoredTokens> read_tokens(const JsonValue& object) {
  StoredTokens tokens;
  TRY_ASSIGN(tokens.issuer, required_string(object, "issuer"));
  TRY_ASSIGN(tokens.token_endpoint, required_string(object, "token_endpoint"));
  TRY_ASSIGN(tokens.resource, plain_member(object, "resource"));
  TRY_ASSIGN(tokens.access_token, secret_member(object, "access_token"));
  TRY_ASSIGN(tokens.refresh_token, optional_secret_member(object, "refresh_token"));
  // number_member fails for an absent member, so presence is tested first; absent leaves the
  // expiry empty, while a bad value still fails the entry.
  if (object.find("expires_at") != nullptr) {
    TRY_ASSIGN(tokens.expires_at, number_member(object, "expires_at", kTimeLimit));
  }
  TRY_ASSIGN(tokens.scope, plain_member(object, "scope"));
  return tokens;
}

Result<PendingSignIn> read_sign_in(const JsonValue& object) {
  PendingSignIn sign_in;
  TRY_ASSIGN(sign_in.issuer, required_string(object, "issuer"));
  TRY_ASSIGN(sign_in.client_id, required_string(object, "client_id"));
  // Read into a wide variable first; the limit of 65535 ensures that the narrowing below loses
  // nothing.
  std::int64_t port = 0;
  TRY_ASSIGN(port, number_member(object, "port", 65535));
  sign_in.port = static_cast<std::uint16_t>(port);
  TRY_ASSIGN(sign_in.verifier, secret_member(object, "verifier"));
  TRY_ASSIGN(sign_in.state, secret_member(object, "state"));
  TRY_ASSIGN(sign_in.scope, plain_member(object, "scope"));
  TRY_ASSIGN(sign_in.started_at, number_member(object, "started_at", kTimeLimit));
  return sign_in;
}

#undef TRY_ASSIGN

}  // namespace

// The first client with exactly this issuer wins, and null means none. The pointer leads into the
// entry's own list, so it must not be used after that list changes or the entry is gone.
const StoredClient* StoreEntry::client_for(std::string_view issuer) const {
  for (const StoredClient& client : clients) {
    if (client.issuer == issuer) return &client;
  }
  return nullptr;
}

Result<std::string> write_store_entry(const StoreEntry& entry) {
  ObjectWriter out;
  out.number("version", kVersion);
  JsonValue::Array clients;
  for (const StoredClient& client : entry.clients) {
    auto json = client_json(client);
    // One client that cannot be written fails the whole entry rather than being dropped silently.
    if (!json) return fail(json.error());
    clients.push_back(std::move(*json));
  }
  // Written even when the list is empty, whereas tokens and sign_in appear only when they are set.
  out.value("clients", JsonValue(std::move(clients)));
  if (entry.tokens) {
    auto json = tokens_json(*entry.tokens);
    if (!json) return fail(json.error());
    out.value("tokens", std::move(*json));
  }
  if (entry.sign_in) {
    auto json = sign_in_json(*entry.sign_in);
    if (!json) return fail(json.error());
    out.value("sign_in", std::move(*json));
  }
  return to_json(out.done()) + "\n";
}

Result<StoreEntry> read_store_entry(std::string_view text) {
  auto object = read_object(text, "token store entry");
  if (!object) return fail(object.error());
  const JsonValue* version = object->find("version");
  // The tests run left to right, so as_unsigned is asked only of a value known to be an unsigned
  // integer. A missing version and a version of 2 both fail.
  if (version == nullptr || !version->is_integer() ||
      version->kind() != JsonValue::Kind::Unsigned || version->as_unsigned() != kVersion) {
    return fail("token store entry has an unknown version");
  }
  StoreEntry entry;
  // No clients member leaves the list empty; one of another type is an error.
  if (const JsonValue* clients = object->find("clients")) {
    if (!clients->is_array()) return fail("clients is not an array");
    for (const JsonValue& item : clients->as_array()) {
      if (!item.is_object()) return fail("clients is not an array of objects");
      auto client = read_client(item);
      if (!client) return fail(client.error());
      entry.clients.push_back(std::move(*client));
    }
  }
  // Unlike clients, a tokens member that is not an object is passed over, and the entry reads as
  // having no tokens. An object with a bad member does fail the entry.
  if (const JsonValue* tokens = object->find("tokens"); tokens != nullptr && tokens->is_object()) {
    auto read = read_tokens(*tokens);
    if (!read) return fail(read.error());
    entry.tokens = std::move(*read);
  }
  // The same rule as for tokens: only an object is read, and anything else leaves sign_in empty.
  if (const JsonValue* sign_in = object->find("sign_in");
      sign_in != nullptr && sign_in->is_object()) {
    auto read = read_sign_in(*sign_in);
    if (!read) return fail(read.error());
    entry.sign_in = std::move(*read);
  }
  return entry;
}

}  // namespace tarnwick
