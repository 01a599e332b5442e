// Reads arbitrary text as a request. A request that reads must serialize to text that
// reads back to the same request.
// The text is also taken as the value of an unknown key, which is only checked against
// the JSON grammar: whatever reads as a JSON value must pass that check (as the request
// member and alone), and where reading fails on a grammar fault the check must fail with
// the same fault at the same place. Only the faults of kept values (number range, lone
// surrogate escapes, nesting depth) may set the two apart.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/json_lexer.h"
#include "json/json_reader.h"
#include "jsonrpc/json_rpc.h"

namespace {

bool is_kept_value_fault(const std::string& message) {
  using tarnwick::JsonFault;
  for (const JsonFault fault : {JsonFault::NumberOutOfRange, JsonFault::LoneLeadingSurrogate,
                                JsonFault::UnexpectedEndOfHexEscape, JsonFault::InvalidCodePoint,
                                JsonFault::RecursionLimitExceeded}) {
    if (message == tarnwick::fault_message(fault)) return true;
  }
  return false;
}

void check_dropped_value(std::string_view text) {
  tarnwick::JsonLexer lexer(text);
  const bool well_formed = lexer.skip_value() && lexer.expect_end();
  const auto value = tarnwick::read_json(text);
  if (value) {
    if (!well_formed) std::abort();
    const std::string line = R"({"jsonrpc":"","method":"","x":)" + std::string(text) + "}";
    const auto request = tarnwick::parse_request(line);
    if (!request || request->id || request->params) std::abort();
    return;
  }
  if (is_kept_value_fault(value.error().message)) return;
  if (well_formed || !(lexer.error() == value.error())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_dropped_value(text);
  const auto request = tarnwick::parse_request(text);
  if (!request) {
    if (request.error().column > size) std::abort();
    return 0;
  }
  const std::string written = tarnwick::serialize_request(*request);
  const auto reread = tarnwick::parse_request(written);
  if (!reread) std::abort();
  if (reread->jsonrpc != request->jsonrpc || reread->id != request->id ||
      reread->method != request->method || reread->params != request->params) {
    std::abort();
  }
  return 0;
}
