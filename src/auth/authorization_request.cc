/*
 * Turns pairs of names and values into form-encoded text and back, builds the authorization URL on
 * top of that, and picks the scope to ask for. Encoding goes byte by byte through one helper, so
 * names and values get the same treatment. Decoding splits the text first and decodes each piece
 * afterwards, so an encoded "&" or "=" inside a value cannot split it. The scope is gathered in a
 * list that drops repeats, then joined with spaces. No function keeps state between calls.
 */
#include "auth/authorization_request.h"

#include <algorithm>

#include "base/ascii.h"
#include "url/percent_encoding.h"

namespace tarnwick {
namespace {

// Encodes bytes, not characters: "é" in UTF-8 comes out as %C3%A9. The cast to unsigned char keeps
// both indexes into kHex between 0 and 15, since a negative char shifted right would stay
// negative.
void append_form_encoded(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out.push_back(ch);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
}

// "+" must become a space before the percent decoding. The other way round, the plus that "%2B"
// stands for would be lost as well: "a+b%2B" has to give "a b+".
std::string form_decode_piece(std::string_view text) {
  std::string plus_as_space(text);
  std::ranges::replace(plus_as_space, '+', ' ');
  return percent_decode(plus_as_space);
}

// Scopes are separated by spaces (RFC 6749 section 3.3).
void add_scopes(std::vector<std::string>& scopes, std::string_view text) {
  while (!text.empty()) {
    const std::size_t space = text.find(' ');
    const std::string_view scope = text.substr(0, space);
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    // Runs of spaces give empty pieces, which are dropped, and a repeat keeps its first place: "b
    // a b" gives b, a.
    if (!scope.empty() && std::ranges::find(scopes, scope) == scopes.end()) {
      scopes.emplace_back(scope);
    }
  }
}

}  // namespace

std::string form_encode(std::span<const std::pair<std::string, std::string>> pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Even an empty pair writes its "=", so `out` is empty only before the first pair.
    if (!out.empty()) out.push_back('&');
    append_form_encoded(out, name);
    out.push_back('=');
    append_form_encoded(out, value);
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> form_decode(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!text.empty()) {
    const std::size_t amp = text.find('&');
    const std::string_view piece = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (piece.empty()) continue;
    const std::size_t eq = piece.find('=');
    const std::string_view name = piece.substr(0, eq);
    // The test is needed because npos + 1 wraps to 0, which would make a piece without "=" its own
    // value.
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    pairs.emplace_back(form_decode_piece(name), form_decode_piece(value));
  }
  return pairs;
}

std::string authorization_url(const AuthorizationRequest& request) {
  std::vector<std::pair<std::string, std::string>> params = {
      {"response_type", "code"},
      {"client_id", request.client_id},
      {"redirect_uri", request.redirect_uri},
      {"code_challenge", request.code_challenge},
      {"code_challenge_method", "S256"},
      {"state", request.state},
  };
  if (!request.scope.empty()) params.emplace_back("scope", request.scope);
  params.emplace_back("resource", request.resource);
  std::string url = request.authorization_endpoint;
  const std::size_t query = url.find('?');
  // A query already there is kept: "?tenant=a" gets an "&" before the new parameters, while an
  // endpoint ending in "?" or "&" needs nothing more.
  if (query == std::string::npos) {
    url.push_back('?');
  } else if (query + 1 != url.size() && !url.ends_with('&')) {
    url.push_back('&');
  }
  return url + form_encode(params);
}

std::string choose_scope(const ScopeChoice& choice) {
  std::vector<std::string> scopes;
  if (choice.previous_scope) add_scopes(scopes, *choice.previous_scope);
  // A challenge scope that is present but empty still counts here, so the resource's list is not
  // used in its place.
  if (choice.challenge_scope) {
    add_scopes(scopes, *choice.challenge_scope);
  } else if (!choice.previous_scope && choice.resource_scopes) {
    for (const std::string& scope : *choice.resource_scopes) add_scopes(scopes, scope);
  }
  if (choice.server_scopes &&
      std::ranges::find(*choice.server_scopes, "offline_access") != choice.server_scopes->end()) {
    add_scopes(scopes, "offline_access");
  }
  std::string out;
  for (const std::string& scope : scopes) {
    if (!out.empty()) out.push_back(' ');
    out += scope;
  }
  return out;
}

}  // namespace tarnwick
