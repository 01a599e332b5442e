/*
 * Builds the request sent upstream from a method and its params, both taken by value and moved
 * into the result, under the same leading "2.0" and 1 on each call.
 */
#include "service/json_rpc.h"

namespace tarnwick {

std::expected<JsonRpcRequest, JsonReadError> parse_request(std::string_view) {
  return std::unexpected(JsonReadError{"not implemented", 1, 0});
}
std::string serialize_request(const JsonRpcRequest&) { return {}; }
std::string serialize_response(const JsonRpcResponse&) { return {}; }
void serialize_response_to(const JsonRpcResponse&, std::string&) {}
JsonRpcRequest make_upstream_request(std::string method, JsonValue params) {
  return JsonRpcRequest{"2.0", 1, std::move(method), std::move(params)};
}
JsonValue make_error_object(std::int64_t, std::string) { return {}; }

}  // namespace tarnwick
