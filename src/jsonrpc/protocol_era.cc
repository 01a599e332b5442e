/*
 * Reads the upstream's answers for signs of the modern revision and keeps the one-way switch to
 * it. The checks on errors go through one filter that yields the error object only when its code
 * is an integer, so they read the code without testing for it again. The checks on results look
 * for a request for client input, in a parsed value or in raw text.
 */
#include "jsonrpc/protocol_era.h"

#include <algorithm>
#include <cstdint>

#include "base/diagnostics.h"
#include "json/json_reader.h"

namespace tarnwick {
namespace {

constexpr std::int64_t kUnsupportedProtocolVersion = -32022;
constexpr std::int64_t kHeaderMismatch = -32020;

// The error object of an answer that is a JSON-RPC error with an integer code, else null.
const JsonValue* error_with_code(const JsonValue& answer) {
  // A "result" member rules the answer out even when an "error" stands beside it.
  if (!answer.is_object() || answer.find("result") != nullptr) return nullptr;
  const JsonValue* error = answer.find("error");
  if (error == nullptr || !error->is_object()) return nullptr;
  const JsonValue* code = error->find("code");
  // Only the Signed kind passes: the string "-32022" and the number -32022.0 both give null.
  return code != nullptr && code->kind() == JsonValue::Kind::Signed ? error : nullptr;
}

// An unsupported-version refusal counts only when it does not rule the modern revision out.
bool names_modern_revision(const JsonValue& error) {
  // Absent data leaves the question open and counts as yes, but data that is present and no
  // object, null included, counts as no.
  const JsonValue* data = error.find("data");
  if (data == nullptr) return true;
  if (!data->is_object()) return false;
  const JsonValue* supported = data->find("supported");
  if (supported == nullptr) return true;
  if (!supported->is_array()) return false;
  return std::ranges::any_of(supported->as_array(), [](const JsonValue& version) {
    return version.is_string() && version.as_string() == kModernProtocolVersion;
  });
}

}  // namespace

void UpstreamEra::switch_to_modern() {
  // The exchange hands back the old value in one atomic step, so of several threads that switch at
  // once just one sees false and writes the message.
  const bool was_modern = modern_.exchange(true, std::memory_order_acq_rel);
  if (!was_modern && verbose_) {
    write_diagnostic("[INFO]", "Upstream speaks MCP 2026-07-28 only; sending per-request metadata");
  }
}

bool is_modern_era_signal(const JsonValue& answer) {
  const JsonValue* error = error_with_code(answer);
  if (error == nullptr) return false;
  const std::int64_t code = error->find("code")->as_signed();
  if (code == kHeaderMismatch) return true;
  return code == kUnsupportedProtocolVersion && names_modern_revision(*error);
}

bool is_header_mismatch(const JsonValue& answer) {
  const JsonValue* error = error_with_code(answer);
  return error != nullptr && error->find("code")->as_signed() == kHeaderMismatch;
}

bool asks_for_client_input(const JsonValue& result) {
  const JsonValue* type = result.find("resultType");
  return type != nullptr && type->is_string() && type->as_string() == "input_required";
}

bool asks_for_client_input(std::string_view result_text) {
  // Most results never name it: those are not read again.
  if (result_text.find("input_required") == std::string_view::npos) return false;
  // The words may also stand in ordinary content, so the parsed "resultType" decides. Text that
  // cannot be parsed gives false.
  const auto result = read_json(result_text);
  return result && asks_for_client_input(*result);
}

}  // namespace tarnwick
