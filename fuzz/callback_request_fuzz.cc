// Reads arbitrary bytes as what a browser sends to the loopback callback. Reading never
// crashes; only a GET of /callback with the expected state is ever acted on; a refusal's code
// is always safe to show on the page.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "auth/callback_request.h"
#include "auth/oauth_responses.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto request = tarnwick::parse_callback_request(text);
  if (!request) return 0;
  const tarnwick::CallbackExpectation expected{"xyz", "https://as/", false};
  const auto outcome = tarnwick::judge_callback(*request, expected);
  if (!std::holds_alternative<tarnwick::CallbackIgnored>(outcome)) {
    if (request->method != "GET" || request->path != "/callback") std::abort();
  }
  if (const auto* refused = std::get_if<tarnwick::CallbackRefused>(&outcome)) {
    if (!tarnwick::is_valid_error_code(refused->error)) std::abort();
  }
  const std::string answer = tarnwick::callback_answer(&*request, outcome);
  if (!answer.starts_with("HTTP/1.1 ")) std::abort();
  return 0;
}
