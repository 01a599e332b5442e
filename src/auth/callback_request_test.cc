/*
 * Tests the three steps of the callback without a socket: reading the request line, judging it,
 * and composing the answer. Request lines are written out as text and go through the real parser,
 * so the judgement cases also cover the decoding of the query. The answers are compared as whole
 * strings, headers and their order included.
 */
#include "auth/callback_request.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// Holds no percent sign or plus, so form decoding leaves it as it is and it can be put into a
// query unescaped.
constexpr std::string_view kState = "Zm9vYmFyZm9vYmFyZm9vYmFyZm9vYmFyZm9vYmFyZm8";

CallbackRequest request(std::string_view line) {
  auto parsed = parse_callback_request(line);
  // A line that does not parse marks the test as failed but does not stop it; value_or then hands
  // back an empty request instead of reading a missing value.
  EXPECT_TRUE(parsed) << line;
  return parsed.value_or(CallbackRequest{});
}

TEST(CallbackRequestTest, ReadsTheRequestLine) {
  // Shows both decodings in one value: %2B becomes a plus sign and a bare plus becomes a space, so
  // a%2Bb+c reads as "a+b c". The Host line after the first line break is not looked at.
  auto parsed = parse_callback_request(
      "GET /callback?code=a%2Bb+c&state=s&iss=http%3A%2F%2Fas%2F HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->method, "GET");
  EXPECT_EQ(parsed->path, "/callback");
  EXPECT_EQ(parsed->query, (std::vector<std::pair<std::string, std::string>>{
                               {"code", "a+b c"}, {"state", "s"}, {"iss", "http://as/"}}));
  // The entries fail for different reasons, among them too few spaces, another version, a
  // lower-case method, a target that does not begin with a slash, an empty method and a control
  // character. The last one has a space inside its target; its missing line ending is not the
  // reason, since the parser accepts that.
  for (std::string_view bad :
       {"", "GET", "GET /callback", "GET /callback HTTP/2\r\n", "get /callback HTTP/1.1\r\n",
        "GET callback HTTP/1.1\r\n", "GET http://x/callback HTTP/1.1\r\n",
        " /callback HTTP/1.1\r\n", "GET /call\x01 HTTP/1.1\r\n", "GET /a b HTTP/1.1"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_callback_request(bad));
  }
}

TEST(CallbackRequestTest, Judgements) {
  // The two expectations differ only in whether `iss` is required, so the same request without
  // `iss` gives a code under the first and a refusal under the second.
  const CallbackExpectation plain{std::string(kState), "http://as/", false};
  const CallbackExpectation strict{std::string(kState), "http://as/", true};
  const std::string good = "state=" + std::string(kState);
  struct Case {
    std::string_view name;
    std::string line;
    // A reference, so `plain` and `strict` must outlive the table; they are declared before it in
    // the same scope.
    const CallbackExpectation& expected;
    CallbackOutcome outcome;
  };
  // A wrong method, path or state has to give Ignored, which keeps the sign-in waiting, while a
  // fault found after the state matched has to give Refused, which ends it. Repeated parameters
  // differ in the same way: a second `state` is ignored, a second `iss` or `code` refuses.
  const Case cases[] = {
      {"code", "GET /callback?code=abc&" + good + " HTTP/1.1", plain, CallbackCode{"abc"}},
      {"code with iss", "GET /callback?code=abc&" + good + "&iss=http%3A%2F%2Fas%2F HTTP/1.1",
       strict, CallbackCode{"abc"}},
      {"forged state", "GET /callback?code=abc&state=forged HTTP/1.1", plain, CallbackIgnored{}},
      {"no state", "GET /callback?code=abc HTTP/1.1", plain, CallbackIgnored{}},
      {"state twice", "GET /callback?code=abc&" + good + "&" + good + " HTTP/1.1", plain,
       CallbackIgnored{}},
      {"other path", "GET /callbackx?code=abc&" + good + " HTTP/1.1", plain, CallbackIgnored{}},
      {"POST", "POST /callback?code=abc&" + good + " HTTP/1.1", plain, CallbackIgnored{}},
      {"wrong iss", "GET /callback?code=abc&" + good + "&iss=http%3A%2F%2Fevil%2F HTTP/1.1", plain,
       CallbackRefused{"issuer_mismatch"}},
      {"iss twice", "GET /callback?code=abc&" + good + "&iss=http%3A%2F%2Fas%2F&iss=x HTTP/1.1",
       plain, CallbackRefused{"issuer_mismatch"}},
      {"missing iss", "GET /callback?code=abc&" + good + " HTTP/1.1", strict,
       CallbackRefused{"issuer_mismatch"}},
      {"denied", "GET /callback?error=access_denied&" + good + " HTTP/1.1", plain,
       CallbackRefused{"access_denied"}},
      {"error shown as text", "GET /callback?error=%3Cscript%3E&" + good + " HTTP/1.1", plain,
       CallbackRefused{"<script>"}},
      {"error with a control", "GET /callback?error=a%0Ab&" + good + " HTTP/1.1", plain,
       CallbackRefused{"invalid_response"}},
      {"no code", "GET /callback?" + good + " HTTP/1.1", plain,
       CallbackRefused{"invalid_response"}},
      {"code twice", "GET /callback?code=a&code=b&" + good + " HTTP/1.1", plain,
       CallbackRefused{"invalid_response"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(judge_callback(request(c.line), c.expected), c.outcome);
  }
}

TEST(CallbackRequestTest, Answers) {
  const CallbackRequest callback = request("GET /callback HTTP/1.1");
  const CallbackRequest other = request("GET /favicon.ico HTTP/1.1");
  // Builds the expected answer independently of the code under test, so a changed header or a
  // wrong length shows up as a difference.
  const auto answer = [](std::string_view status, std::string_view body) {
    return "HTTP/1.1 " + std::string(status) +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\n"
           "X-Content-Type-Options: nosniff\r\nConnection: close\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
  };
  EXPECT_EQ(callback_answer(&callback, CallbackCode{"c"}),
            answer("200 OK", "Signed in. You can close this tab."));
  EXPECT_EQ(callback_answer(&callback, CallbackRefused{"access_denied"}),
            answer("200 OK", "Sign-in failed: access_denied"));
  EXPECT_EQ(callback_answer(&callback, CallbackIgnored{}),
            answer("400 Bad Request", "Sign-in failed: this page is not the sign-in in progress."));
  EXPECT_EQ(callback_answer(&other, CallbackIgnored{}), answer("404 Not Found", "Not found."));
  // A null request stands for a head that could not be parsed and gets the same 404 as an unknown
  // path.
  EXPECT_EQ(callback_answer(nullptr, CallbackIgnored{}), answer("404 Not Found", "Not found."));
}

}  // namespace
}  // namespace tarnwick
