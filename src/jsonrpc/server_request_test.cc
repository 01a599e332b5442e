/*
 * Runs messages through is_server_request and, for those it accepts, compares the whole answer
 * line byte for byte. The cases cover ids of several kinds, a method name that needs escaping, and
 * messages that lack an id or a string method.
 */
#include "jsonrpc/server_request.h"

#include <gtest/gtest.h>

#include "json/json_reader.h"

namespace tarnwick {
namespace {

TEST(ServerRequest, PingIsAnsweredAndEverythingElseRefusedUnderItsOwnId) {
  struct Case {
    const char* message;
    bool request;
    const char* answer;
  };
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":0,"method":"ping"})", true,
       R"({"jsonrpc":"2.0","id":0,"result":{}})"},
      {R"({"jsonrpc":"2.0","id":"s-1","method":"sampling/createMessage","params":{}})", true,
       R"({"jsonrpc":"2.0","id":"s-1","error":{"code":-32601,)"
       R"("message":"Method not found: sampling/createMessage"}})"},
      {R"({"method":"roots/list","id":-7})", true,
       R"({"jsonrpc":"2.0","id":-7,"error":{"code":-32601,"message":"Method not found: roots/list"}})"},
      {R"({"method":"caf\u00e9 \"q\"","id":null})", true,
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32601,)"
       R"("message":"Method not found: café \"q\""}})"},
      {R"({"jsonrpc":"2.0","method":"notifications/progress"})", false, ""},
      {R"({"id":1,"method":5})", false, ""},
      {R"({"id":1,"result":{}})", false, ""},
      {R"(["ping",1])", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const JsonValue message = read_json(c.message).value();
    // An assertion that ends the test, because answer_server_request would dereference a null
    // pointer for a message without "method" or "id".
    ASSERT_EQ(c.request, is_server_request(message));
    if (c.request) {
      // The expected answers are written without the line feed that ends the line.
      EXPECT_EQ(std::string(c.answer) + "\n", answer_server_request(message, false));
    }
  }
}

}  // namespace
}  // namespace tarnwick
