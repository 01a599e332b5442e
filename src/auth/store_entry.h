#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/proxy_error.h"

namespace tarnwick {

/// A client of one authorization server: registered by us, or given with --client-id.
struct StoredClient {
  std::string issuer;
  std::string client_id;
  std::optional<std::string> client_secret;
  std::string redirect_uri;  // the one it was registered with; empty for a given client

  bool operator==(const StoredClient&) const = default;
};

/// The tokens of the last sign-in, and the server that issued them.
struct StoredTokens {
  std::string issuer;
  std::string token_endpoint;  // where they are refreshed, without a new discovery
  std::string resource;        // the resource they were asked for
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::int64_t> expires_at;  // seconds since 1970
  std::string scope;                       // what was asked for

  bool operator==(const StoredTokens&) const = default;
};

/// A sign-in whose browser tab is open: what another process needs to complete it.
struct PendingSignIn {
  std::string issuer;
  std::string client_id;
  std::uint16_t port = 0;
  std::string verifier;
  std::string state;
  std::string scope;
  std::int64_t started_at = 0;  // seconds since 1970

  bool operator==(const PendingSignIn&) const = default;
};

/// One store file: everything kept for one server (one store key).
struct StoreEntry {
  std::vector<StoredClient> clients;
  std::optional<StoredTokens> tokens;
  std::optional<PendingSignIn> sign_in;

  /// The client kept for `issuer`, or nullptr.
  [[nodiscard]] const StoredClient* client_for(std::string_view issuer) const;

  bool operator==(const StoreEntry&) const = default;
};

/// The file text of `entry`, its secrets (tokens, client secret, verifier, state) passed
/// through protect_secret.
[[nodiscard]] Result<std::string> write_store_entry(const StoreEntry& entry);

/// Reads a file written by write_store_entry; fails for any other text.
[[nodiscard]] Result<StoreEntry> read_store_entry(std::string_view text);

}  // namespace tarnwick
