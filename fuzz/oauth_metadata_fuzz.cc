// Reads arbitrary texts as each OAuth document: protected-resource and authorization-server
// metadata, registration, token and error answers. Reading never crashes, and what is
// accepted keeps the promises the checks make.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "auth/oauth_metadata.h"
#include "auth/oauth_responses.h"

namespace {

// Parsed once on the first call and shared by later inputs; the literal must parse, since the
// result is dereferenced unchecked.
const tarnwick::Url& resource_url() {
  static const tarnwick::Url url = *tarnwick::parse_url("https://mcp.example/api/mcp");
  return url;
}

const tarnwick::Url& issuer() {
  static const tarnwick::Url url = *tarnwick::parse_url("https://as.example/");
  return url;
}

// Takes the endpoint as text and parses it again, so an accepted document aborts the run if its
// endpoint is unparsable or not allowed.
void check_endpoint(std::string_view text) {
  auto url = tarnwick::parse_url(text);
  if (!url || !tarnwick::is_allowed_endpoint(*url)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Each parser gets the same whole input on its own; a refusal only skips that parser's checks.
  if (auto resource = tarnwick::parse_resource_metadata(text, resource_url())) {
    auto url = tarnwick::parse_url(resource->resource);
    if (!url || tarnwick::url_origin(*url) != "https://mcp.example") std::abort();
  }
  if (auto server = tarnwick::parse_server_metadata(text, issuer())) {
    check_endpoint(server->authorization_endpoint);
    check_endpoint(server->token_endpoint);
    // This endpoint may be absent, but when present it is held to the same rule as the other two.
    if (server->registration_endpoint) check_endpoint(*server->registration_endpoint);
  }
  if (auto grant = tarnwick::parse_token_response(text)) {
    if (grant->access_token.empty()) std::abort();
  }
  if (auto client = tarnwick::parse_registration_response(text)) {
    if (client->client_id.empty()) std::abort();
  }
  if (auto error = tarnwick::parse_oauth_error(text)) {
    if (!tarnwick::is_valid_error_code(error->error)) std::abort();
  }
  return 0;
}
