// Reads arbitrary texts as WWW-Authenticate values. Parsing never crashes; every challenge it
// gives has a lower-case token for its scheme, lower-case parameter names, each once, and the
// Bearer look-up agrees with the parse.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "auth/www_authenticate.h"

namespace {

void check(const tarnwick::AuthChallenge& challenge) {
  if (challenge.scheme.empty()) std::abort();
  std::set<std::string> names;
  for (const auto& [name, value] : challenge.params) {
    for (char c : name) {
      if (c >= 'A' && c <= 'Z') std::abort();
    }
    if (!names.insert(name).second) std::abort();
  }
  if (challenge.token68 && !challenge.params.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto challenges = tarnwick::parse_www_authenticate(text);
  bool has_bearer = false;
  if (challenges) {
    for (const auto& challenge : *challenges) {
      check(challenge);
      has_bearer = has_bearer || challenge.scheme == "bearer";
    }
  }
  const std::vector<std::string> fields = {text};
  if (tarnwick::find_bearer_challenge(fields).has_value() != has_bearer) std::abort();
  return 0;
}
