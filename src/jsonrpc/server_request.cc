/*
 * Tells the server's own requests from its other messages and builds the one-line answer each
 * gets.
 */
#include "jsonrpc/server_request.h"

#include "base/diagnostics.h"
#include "json/json_writer.h"
#include "jsonrpc/json_rpc.h"

namespace tarnwick {

namespace {

constexpr std::int64_t kMethodNotFound = -32601;

}  // namespace

bool is_server_request(const JsonValue& message) {
  const JsonValue* method = message.find("method");
  // Only the presence of "id" is tested, so an id of null still makes a request.
  return method != nullptr && method->is_string() && message.find("id") != nullptr;
}

std::string answer_server_request(const JsonValue& request, bool verbose) {
  // Both lookups are dereferenced without a null check, so is_server_request must have held for
  // `request`.
  const std::string_view method = request.find("method")->as_string();
  // Written member by member: a response puts jsonrpc and id first.
  std::string line = R"({"jsonrpc":"2.0","id":)";
  // The id goes back as the JSON value it came as, so "s-1" stays a string.
  write_json(*request.find("id"), line);
  if (method == "ping") {
    line += R"(,"result":{}})";
  } else {
    if (verbose) {
      write_diagnostic("[DEBUG]", "Refused a request from the MCP server: " + std::string(method));
    }
    line += R"(,"error":)";
    write_json(make_error_object(kMethodNotFound, "Method not found: " + std::string(method)),
               line);
    line += '}';
  }
  line += '\n';
  return line;
}

}  // namespace tarnwick
