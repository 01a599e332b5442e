#include "transports/http/upstream_session.h"

#include <algorithm>

#include "base/ascii.h"
#include "jsonrpc/json_rpc.h"

namespace tarnwick {
namespace {

constexpr std::size_t kMaxSessionHeaderValue = 1024;

// A JSON-RPC error answer: an object without "result" whose "error" is an object with an
// integer "code" and a string "message". Gives that error object, else null.
const JsonValue* json_rpc_error(const Result<JsonValue>& document) {
  if (!document || !document->is_object() || document->find("result") != nullptr) return nullptr;
  const JsonValue* error = document->find("error");
  return error != nullptr && is_error_object(*error) ? error : nullptr;
}

// Only the Signed kind is read with as_signed; an integer held in another kind counts as no match.
bool has_error_code(const Result<JsonValue>& document, std::initializer_list<std::int64_t> codes) {
  const JsonValue* error = json_rpc_error(document);
  if (error == nullptr) return false;
  const JsonValue& code = *error->find("code");
  if (code.kind() != JsonValue::Kind::Signed) return false;
  return std::ranges::find(codes, code.as_signed()) != codes.end();
}

// The errors of the 2026-07-28 revision that a session cue must not be mistaken for.
bool is_revision_error(const Result<JsonValue>& document) {
  return has_error_code(document, {-32020, -32021, -32022});
}

bool has_session_cue(std::string_view body) {
  return contains_ignoring_ascii_case(body, "session") ||
         body.find("Server not initialized") != std::string_view::npos ||
         body.find("expect initialize request") != std::string_view::npos;
}

bool is_initialization_error(const Result<JsonValue>& document, std::string_view method) {
  const JsonValue* error = json_rpc_error(document);
  if (error == nullptr) return false;
  constexpr std::string_view kPrefix = "method \"";
  constexpr std::string_view kSuffix = "\" is invalid during session initialization";
  const std::string_view message = error->find("message")->as_string();
  // The size is compared first, so prefix and suffix cannot overlap and substr stays in range: for
  // "tools/list" the message must have 8 + 10 + 42 = 60 characters.
  return message.size() == kPrefix.size() + method.size() + kSuffix.size() &&
         message.starts_with(kPrefix) && message.ends_with(kSuffix) &&
         message.substr(kPrefix.size(), method.size()) == method;
}

}  // namespace

bool is_session_refusal(const HttpReply& reply, const Result<JsonValue>& document,
                        std::string_view method) {
  // A successful reply must carry the exact error message for this method, so a result that merely
  // mentions a session is not taken for a refusal.
  if (reply.status >= 200 && reply.status <= 299) {
    return is_initialization_error(document, method);
  }
  if (reply.status != 400 && reply.status != 404 && reply.status != 422) return false;
  return has_session_cue(reply.body) && !is_revision_error(document);
}

bool is_session_loss(const HttpReply& reply, const Result<JsonValue>& document) {
  // A 404 needs no cue in the body, but -32601, JSON-RPC's "method not found", concerns the method
  // and leaves the session standing.
  if (reply.status == 404) {
    return !is_revision_error(document) && !has_error_code(document, {-32601});
  }
  return reply.status == 400 && has_session_cue(reply.body) && !is_revision_error(document);
}

// The range leaves out spaces, control characters, CR and LF, so a value cannot end its header
// line early; bytes above 0x7E fail whether char is signed or not.
bool is_session_header_value(std::string_view text) {
  return !text.empty() && text.size() <= kMaxSessionHeaderValue &&
         std::ranges::all_of(text, [](char c) { return c >= 0x21 && c <= 0x7E; });
}

std::expected<UpstreamSession, std::string> session_from_initialize(
    const std::optional<std::string>& session_id, const Result<JsonValue>& document) {
  if (!session_id) return std::unexpected("the initialize answer has no session id");
  if (!is_session_header_value(*session_id)) {
    return std::unexpected("the initialize answer has a session id that is not valid");
  }
  // A failed parse, a non-object and a missing member all end as a null `version`, which one check
  // below turns into an error.
  const JsonValue* result = document && document->is_object() ? document->find("result") : nullptr;
  const JsonValue* version =
      result != nullptr && result->is_object() ? result->find("protocolVersion") : nullptr;
  if (version == nullptr || !version->is_string()) {
    return std::unexpected("the initialize answer is not a result with a protocol version");
  }
  if (!is_session_header_value(version->as_string())) {
    return std::unexpected("the initialize answer names a protocol version that is not valid");
  }
  UpstreamSession session{*session_id, std::string(version->as_string()), {}};
  session.headers = {std::string(kSessionIdHeader) + ": " + session.id,
                     "MCP-Protocol-Version: " + session.protocol_version};
  return session;
}

}  // namespace tarnwick
