/*
 * Checks the reading of one header option against a fixed set of variables: the accepted forms,
 * the reasons for refusal and the comparison with earlier headers. The read helper wraps the call
 * and by default passes no earlier headers, so the two tables can't meet a duplicate. Reasons are
 * compared word for word, since they end up in the option error the user sees.
 */
#include "cli/header_option.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace tarnwick {
namespace {

// The environment of these tests: TOKEN and EMPTY are set, nothing else is.
std::optional<std::string> test_environment(const char* name) {
  // BREAK brings a line feed that the typed text lacks, DOLLAR has a reference as its value, and
  // _x9 covers an underscore and a digit in a name.
  static const std::map<std::string, std::string> variables = {{"TOKEN", "s3cr3t"},
                                                               {"EMPTY", ""},
                                                               {"_x9", "under"},
                                                               {"BREAK", "a\nb"},
                                                               {"DOLLAR", "${TOKEN}"}};
  const auto it = variables.find(name);
  if (it == variables.end()) return std::nullopt;
  return it->second;
}

std::expected<HeaderOption, std::string> read(std::string_view text,
                                              std::vector<HeaderOption> earlier = {}) {
  return read_header_option(text, earlier, test_environment);
}

// The text splits at the first colon, so "A: b: c" has the value "b: c". Blanks are dropped before
// the value but kept after it. In "$${TOKEN}" the first dollar stays and the rest is replaced.
TEST(HeaderOptionTest, ReadsNameAndValue) {
  struct Case {
    std::string_view text;
    HeaderOption header;
  };
  const Case cases[] = {
      {"X-Api-Key: abc", {"X-Api-Key", "abc"}},
      {"x-api-key:abc", {"x-api-key", "abc"}},
      {"A: \t  b c \t", {"A", "b c \t"}},
      {"A:", {"A", ""}},
      {"A:   ", {"A", ""}},
      {"A: b: c", {"A", "b: c"}},
      {"!#$%&'*+-.^_`|~09az: v", {"!#$%&'*+-.^_`|~09az", "v"}},
      {"A: caf\xC3\xA9", {"A", "caf\xC3\xA9"}},
      {"Authorization: Bearer ${TOKEN}", {"Authorization", "Bearer s3cr3t"}},
      {"A: ${TOKEN}${TOKEN}-${EMPTY}.${_x9}", {"A", "s3cr3ts3cr3t-.under"}},
      // Replaced values are not read again.
      {"A: ${DOLLAR}", {"A", "${TOKEN}"}},
      // Only ${NAME} with a valid name is a reference; anything else stays as typed.
      {"A: $TOKEN ${ TOKEN} ${1X} ${TOKEN ${} $${TOKEN}",
       {"A", "$TOKEN ${ TOKEN} ${1X} ${TOKEN ${} $s3cr3t"}},
      {"A: ${", {"A", "${"}},
      // Names of tarnwick's own headers are refused whole, not as prefixes.
      {"Accept-Language: en", {"Accept-Language", "en"}},
      {"Mcp-Params: x", {"Mcp-Params", "x"}},
      {"User-Agent: me", {"User-Agent", "me"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto header = read(c.text);
    ASSERT_TRUE(header.has_value()) << header.error();
    EXPECT_EQ(*header, c.header);
  }
}

// A blank before the colon makes the name invalid, and the bare prefix "mcp-param-" is refused
// like the longer names. Variable names keep their letter case, so ${token} is unset although
// TOKEN is set. The text with a NUL needs its length, 6, or the view would stop after "A: a".
TEST(HeaderOptionTest, RefusalsAndTheirReasons) {
  struct Case {
    std::string_view text;
    std::string_view reason;
  };
  constexpr std::string_view kForm = "expected \"Name: value\"";
  constexpr std::string_view kOwn = "header is set by tarnwick";
  constexpr std::string_view kBreak = "header value holds a line break or NUL";
  const Case cases[] = {
      {"", kForm},
      {"X-Api-Key", kForm},
      {": v", kForm},
      {"X Key: v", kForm},
      {"X-Key : v", kForm},
      {" X-Key: v", kForm},
      {"X(Key): v", kForm},
      {"X-K\xC3\xA9y: v", kForm},
      {"host: x", kOwn},
      {"Content-Length: 1", kOwn},
      {"content-type: text/plain", kOwn},
      {"Transfer-Encoding: chunked", kOwn},
      {"CONNECTION: close", kOwn},
      {"Accept: */*", kOwn},
      {"mcp-session-id: s", kOwn},
      {"Mcp-Protocol-Version: 1", kOwn},
      {"Mcp-Method: tools/call", kOwn},
      {"Mcp-Name: echo", kOwn},
      {"Mcp-Param-Region: eu", kOwn},
      {"mcp-param-: x", kOwn},
      {"A: ${UNSET}", "environment variable UNSET is not set"},
      {"A: ${TOKEN}${token}", "environment variable token is not set"},
      {"A: ${BREAK}", kBreak},
      {"A: a\rb", kBreak},
      {"A: a\nb", kBreak},
      {std::string_view("A: a\0b", 6), kBreak},
      // The form is checked before the variables.
      {"A B: ${UNSET}", kForm},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto header = read(c.text);
    // The name is read only when the assertion fails, which is when a header is present.
    ASSERT_FALSE(header.has_value()) << header->name;
    EXPECT_EQ(header.error(), c.reason);
  }
}

// Earlier names match in any letter case but as a whole, so "X-Api-Key2" is accepted beside
// "X-Api-Key".
TEST(HeaderOptionTest, NamesAreGivenOnceInAnyCase) {
  const std::vector<HeaderOption> earlier = {{"X-Api-Key", "a"}, {"Authorization", "b"}};
  for (std::string_view text : {"X-Api-Key: c", "x-api-key: c", "AUTHORIZATION: c"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(read(text, earlier).error(), "duplicate header");
  }
  // A tarnwick header is refused as such even when given twice.
  EXPECT_EQ(read("Accept: x", {{"Accept", "y"}}).error(), "header is set by tarnwick");
  EXPECT_TRUE(read("X-Api-Key2: c", earlier).has_value());
}

// The longer name "Authorizations" must not count, while the lower-case "authorization" must, even
// when it is not the first header. An empty list holds no credentials.
TEST(HeaderOptionTest, AuthorizationHeaderIsTheUsersCredentials) {
  EXPECT_FALSE(has_authorization_header({}));
  const std::vector<HeaderOption> others = {{"X-Api-Key", "a"}, {"Authorizations", "b"}};
  EXPECT_FALSE(has_authorization_header(others));
  const std::vector<HeaderOption> with = {{"X-Api-Key", "a"}, {"authorization", "Bearer b"}};
  EXPECT_TRUE(has_authorization_header(with));
}

}  // namespace
}  // namespace tarnwick
