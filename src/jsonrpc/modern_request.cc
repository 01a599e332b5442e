/*
 * Writes the per-request metadata into params in place. The request overload makes sure that
 * params exist and hands them to the value overload, which makes sure that `_meta` is an object
 * and then sets the members of one shared static table in it.
 */
#include "jsonrpc/modern_request.h"

#include <span>
#include <string_view>
#include <utility>

#include "jsonrpc/protocol_era.h"

namespace tarnwick {
namespace {

struct MetadataMember {
  std::string_view key;
  JsonValue value;
};

JsonValue client_info() {
  return JsonValue::sorted_object(
      {{"name", JsonValue("tarnwick")}, {"version", JsonValue("1.0.0")}});
}

// Built once; each request gets copies of the values.
std::span<const MetadataMember> metadata_members() {
  static const MetadataMember members[] = {
      {"io.modelcontextprotocol/clientCapabilities", JsonValue::make_object()},
      {"io.modelcontextprotocol/clientInfo", client_info()},
      {"io.modelcontextprotocol/protocolVersion", JsonValue(kModernProtocolVersion)},
  };
  return members;
}

}  // namespace

void add_request_metadata(JsonValue& params) {
  // Null, arrays and scalars are dropped, not wrapped: `[1,2]` leaves no trace in the result.
  if (!params.is_object()) params = JsonValue::make_object();
  JsonValue* meta = params.find("_meta");
  if (meta == nullptr || !meta->is_object()) {
    params.set("_meta", JsonValue::make_object());
    // Looked up again, since `meta` is still null or points at the value just replaced.
    meta = params.find("_meta");
  }
  for (const MetadataMember& member : metadata_members()) meta->set(member.key, member.value);
}

void add_request_metadata(JsonRpcRequest& request) {
  if (!request.params) request.params = JsonValue::make_object();
  add_request_metadata(*request.params);
}

}  // namespace tarnwick
