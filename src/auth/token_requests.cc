/*
 * Builds and sends the OAuth requests that register a client, redeem a code, refresh tokens and
 * revoke one. Redeeming and refreshing differ just in their fields: both add the client with
 * add_client and then go through token_request, which posts the form and sorts the outcome into a
 * grant or a TokenFailure. Registration posts JSON and reports a plain error instead. No state is
 * kept between calls, so storing or dropping tokens and clients is left to the caller.
 */
#include "auth/token_requests.h"

#include <utility>
#include <vector>

#include "auth/authorization_request.h"
#include "json/json_value.h"
#include "json/json_writer.h"

namespace tarnwick {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// A public client names itself in the body; one given a secret sends it there too
// (client_secret_post).
void add_client(Fields& fields, const StoredClient& client) {
  fields.emplace_back("client_id", client.client_id);
  if (client.client_secret) fields.emplace_back("client_secret", *client.client_secret);
}

// Sorts a refused answer by its OAuth error code. The server's error_description is left out of
// the reason, as it may echo a token.
TokenFailure failure_of(const OAuthHttpResponse& response) {
  const auto error = parse_oauth_error(response.body);
  if (error && error->error == "invalid_grant") {
    return {TokenFailure::Kind::InvalidGrant, error->error};
  }
  if (error && error->error == "invalid_client") {
    return {TokenFailure::Kind::InvalidClient, error->error};
  }
  if (error) return {TokenFailure::Kind::Other, error->error};
  // A body that is no OAuth error, such as a proxy's HTML page with status 503, leaves just the
  // status to report.
  return {TokenFailure::Kind::Other,
          "the token endpoint answered " + std::to_string(response.status)};
}

// A transport failure, or a 2xx answer that does not parse as a grant, has kind Other, so neither
// is mistaken for a rejected token or client.
TokenResult token_request(OAuthHttp& http, const ServerMetadata& server, const Fields& fields) {
  auto response = http.post_form(server.token_endpoint, form_encode(fields));
  if (!response)
    return std::unexpected(TokenFailure{TokenFailure::Kind::Other, response.error().message()});
  if (response->status < 200 || response->status > 299)
    return std::unexpected(failure_of(*response));
  auto grant = parse_token_response(response->body);
  if (!grant)
    return std::unexpected(TokenFailure{TokenFailure::Kind::Other, grant.error().message()});
  return std::move(*grant);
}

}  // namespace

std::string registration_body(std::string_view redirect_uri) {
  // Members are written in the order they are added, and the unit test compares the exact text.
  JsonValue::Object members;
  members.emplace_back("application_type", JsonValue("native"));
  members.emplace_back("client_name", JsonValue("Tarnwick"));
  members.emplace_back("grant_types", JsonValue(JsonValue::Array{JsonValue("authorization_code"),
                                                                 JsonValue("refresh_token")}));
  members.emplace_back("redirect_uris", JsonValue(JsonValue::Array{JsonValue(redirect_uri)}));
  members.emplace_back("response_types", JsonValue(JsonValue::Array{JsonValue("code")}));
  // With "none" the client asks to be registered without a secret, which fits add_client sending
  // the id alone when no secret is kept.
  members.emplace_back("token_endpoint_auth_method", JsonValue("none"));
  return to_json(JsonValue::make_object(std::move(members)));
}

Result<RegisteredClient> register_client(OAuthHttp& http, const ServerMetadata& server,
                                         std::string_view redirect_uri) {
  // Checked first, because the optional endpoint is dereferenced in the next step.
  if (!server.registration_endpoint) return fail("the authorization server offers no registration");
  auto response = http.post_json(*server.registration_endpoint, registration_body(redirect_uri));
  if (!response) return fail(response.error());
  // Any 2xx status is accepted, as a successful registration is normally answered with 201 and not
  // 200.
  if (response->status < 200 || response->status > 299) {
    const auto error = parse_oauth_error(response->body);
    return fail("registration was refused: " +
                (error ? error->error : "the server answered " + std::to_string(response->status)));
  }
  return parse_registration_response(response->body);
}

TokenResult redeem_code(OAuthHttp& http, const ServerMetadata& server, const StoredClient& client,
                        std::string_view code, std::string_view verifier,
                        std::string_view redirect_uri, std::string_view resource) {
  // The server compares redirect_uri with the one in the authorization request and hashes
  // code_verifier to match the challenge sent there, so both must come from the same sign-in as
  // the code.
  Fields fields = {{"grant_type", "authorization_code"},
                   {"code", std::string(code)},
                   {"code_verifier", std::string(verifier)},
                   {"redirect_uri", std::string(redirect_uri)},
                   {"resource", std::string(resource)}};
  add_client(fields, client);
  return token_request(http, server, fields);
}

TokenResult refresh_tokens(OAuthHttp& http, const ServerMetadata& server,
                           const StoredClient& client, std::string_view refresh_token,
                           std::string_view resource) {
  // No scope is sent, which by the OAuth rules asks for the scope granted before.
  Fields fields = {{"grant_type", "refresh_token"},
                   {"refresh_token", std::string(refresh_token)},
                   {"resource", std::string(resource)}};
  add_client(fields, client);
  return token_request(http, server, fields);
}

void revoke_token(OAuthHttp& http, const ServerMetadata& server, const StoredClient& client,
                  std::string_view token, std::string_view token_type_hint) {
  // Without an endpoint nothing is sent, and the caller cannot tell this from a revocation that
  // was tried.
  if (!server.revocation_endpoint) return;
  Fields fields = {{"token", std::string(token)},
                   {"token_type_hint", std::string(token_type_hint)}};
  add_client(fields, client);
  (void)http.post_form(*server.revocation_endpoint, form_encode(fields));
}

}  // namespace tarnwick
