#include "transports/http/http_transport.h"

#include <string>
#include <utility>

#include "jsonrpc/json_rpc.h"
#include "encoding/charset.h"
#include "transports/http/http_status.h"
#include "transports/http/response_decoding.h"
#include "transports/http/result_escaping.h"

namespace tarnwick {
namespace {

std::string_view without_trailing_slashes(std::string_view url) {
  while (url.ends_with('/')) url.remove_suffix(1);
  return url;
}

ProxyError exchange_failure(HttpFailure failure) {
  const char* message = failure.stage == HttpFailure::Stage::Sending
                            ? "Failed to send request to MCP server"
                            : "Failed to read response body";
  return ProxyError::wrap(message, std::move(failure.error));
}

}  // namespace

Result<JsonValue> send_http_request(HttpClient& client, std::string_view url,
                                    std::string_view method, JsonValue params) {
  const std::string body =
      serialize_request(make_upstream_request(std::string(method), std::move(params)));
  auto response = client.post_json(without_trailing_slashes(url), body);
  if (!response) return fail(exchange_failure(std::move(response.error())));

  const HttpReply reply{
      response->status,
      decode_http_body(std::move(response->body), response->content_type, response->body_is_utf8)};
  auto document = decode_response_body(reply);
  if (!document) return document;
  escape_result_texts(*document);
  if (!is_success_status(reply.status)) {
    report_http_status(reply);
    // A failure status is an error unless the server answered in JSON-RPC terms.
    if (!is_json_rpc_answer(*document)) {
      return fail("MCP server returned error: " + format_status(reply.status));
    }
  }
  return document;
}

}  // namespace tarnwick
