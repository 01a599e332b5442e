#include "transports/http/url_parts.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(ParseUrlTest, TakesOutUserInfo) {
  struct Case {
    const char* text;
    UrlParts parts;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080", {"http", "127.0.0.1", "8080", "http://127.0.0.1:8080/", {}, {}}},
      {"HTTPS://Example.COM/a/b?q=1",
       {"https", "example.com", "443", "https://Example.COM/a/b?q=1", {}, {}}},
      {"http://us%20er:p%3Ass%40w@host/mcp",
       {"http", "host", "80", "http://host/mcp", "us er", "p:ss@w"}},
      {"http://alice@host:81/", {"http", "host", "81", "http://host:81/", "alice", {}}},
      {"http://[::1]:9/x", {"http", "[::1]", "9", "http://[::1]:9/x", {}, {}}},
      {"file:///etc/passwd", {"file", "", "", "file:///etc/passwd", {}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parts = parse_url(c.text);
    ASSERT_TRUE(parts.has_value()) << parts.error().message();
    EXPECT_EQ(c.parts.scheme, parts->scheme);
    if (c.parts.scheme == "file") continue;  // only its scheme matters: it is refused
    EXPECT_EQ(c.parts.host, parts->host);
    EXPECT_EQ(c.parts.port, parts->port);
    EXPECT_EQ(c.parts.url, parts->url);
    EXPECT_EQ(c.parts.username, parts->username);
    EXPECT_EQ(c.parts.password, parts->password);
  }
}

TEST(ParseUrlTest, RefusesWhatIsNotAnAbsoluteUrl) {
  for (const char* text : {"", "localhost:8080/mcp", "/mcp", "http://", "http://host:99999/"}) {
    SCOPED_TRACE(text);
    auto parts = parse_url(text);
    EXPECT_FALSE(parts.has_value()) << parts->url;
  }
}

TEST(PercentDecodeTest, DecodesValidEscapesOnly) {
  EXPECT_EQ("a b", percent_decode("a%20b"));
  EXPECT_EQ("%zz%4", percent_decode("%zz%4"));
  EXPECT_EQ(std::string("\0x", 2), percent_decode("%00x"));
  EXPECT_EQ("\xc3\xa9", percent_decode("%C3%a9"));
}

}  // namespace
}  // namespace tarnwick
