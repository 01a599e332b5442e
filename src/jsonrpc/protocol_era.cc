#include "jsonrpc/protocol_era.h"

namespace tarnwick {

namespace {

constexpr std::int64_t kHeaderMismatch = -32020;
constexpr std::int64_t kUnsupportedVersion = -32022;
constexpr std::string_view kModernVersion = "2026-07-28";

bool names_modern_version(const JsonValue* data) {
  if (data == nullptr) return true;
  if (!data->is_object()) return false;
  const JsonValue* supported = data->find("supported");
  if (supported == nullptr) return true;
  if (!supported->is_array()) return false;
  for (const JsonValue& version : supported->as_array()) {
    if (version.is_string() && version.as_string() == kModernVersion) return true;
  }
  return false;
}

}  // namespace

bool is_modern_only_signal(const JsonValue& answer) {
  const JsonValue* error = answer.find("error");
  if (error == nullptr || answer.find("result") != nullptr) return false;
  const JsonValue* code = error->find("code");
  if (code == nullptr || !code->is_integer() || code->kind() != JsonValue::Kind::Signed) {
    return false;
  }
  if (code->as_signed() == kHeaderMismatch) return true;
  return code->as_signed() == kUnsupportedVersion && names_modern_version(error->find("data"));
}

}  // namespace tarnwick
