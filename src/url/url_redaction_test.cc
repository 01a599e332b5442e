#include "url/url_redaction.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(RedactUrlPasswordTest, HidesOnlyThePassword) {
  struct Case {
    std::string_view url;
    std::string_view shown;
  };
  const Case cases[] = {
      {"http://user:secret@host:8080/mcp", "http://user:***@host:8080/mcp"},
      {"https://host/mcp", "https://host/mcp"},
      {"http://user@host/", "http://user@host/"},
      {"http://user:@host/", "http://user:@host/"},
      {"http://:secret@host", "http://:***@host"},
      {"http://u:p@ss@host/x?y=a:b@c", "http://u:***@host/x?y=a:b@c"},
      {"http://u:p%40ss@host#f", "http://u:***@host#f"},
      {"http://host/path?u=a:b@c", "http://host/path?u=a:b@c"},
      {"http://host#a:b@c", "http://host#a:b@c"},
      {"HTTPS://u:p@h", "HTTPS://u:***@h"},
      {"http:\\\\u:p@h\\x", "http:\\\\u:***@h\\x"},
      {"http://[::1]:8080/mcp", "http://[::1]:8080/mcp"},
      {"http://u:p@[::1]:8080/", "http://u:***@[::1]:8080/"},
      // Without "//" after a scheme the text may still be read as user-info by a client.
      {"user:secret@host:80/mcp", "user:***@host:80/mcp"},
      {"http:u:p@h", "http:***@h"},
      {"", ""},
      {"not a url", "not a url"},
      {"http://ü:pässwörd@höst/", "http://ü:***@höst/"},
      // A text the parser refuses after its user-info still has its password hidden.
      {"http://u:secret@a b/", "http://u:***@a b/"},
      {"http://u:secret@host:99999/", "http://u:***@host:99999/"},
      {"ftp://u:p@h/", "ftp://u:***@h/"},
      // Tabs and newlines, which the parser skips, and white space at the ends.
      {"http://u:se\tcr\net@h", "http://u:***@h"},
      {"  http://u:p@h  ", "  http://u:***@h  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(redact_url_password(c.url), c.shown);
  }
}

}  // namespace
}  // namespace tarnwick
