/*
 * Checks how a parsed URL and the forwarded flag become libcurl's URL, request target and optional
 * Host line, and which pairs of proxy and target scheme count as forwarding. No request is sent.
 */
#include "http/curl_target.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(CurlTargetTest, CarriesTheParsedTargetAndHostExactly) {
  struct Case {
    const char* url;
    bool forwarded;
    const char* curl_url;
    const char* request_target;
    const char* host_header;  // nullptr: libcurl writes it
  };
  const Case cases[] = {
      {"http://h/test?#", false, "http://h/test?", "/test?", nullptr},
      {"http://h/test?#", true, "http://h/test?", "http://h/test?", nullptr},
      {"http://u:p@h:81/a?b#c", true, "http://h:81/a?b", "http://h:81/a?b", nullptr},
      {"https://h/a?", false, "https://h/a?", "/a?", nullptr},
      {"http://a*b/x?", true, "http://host.invalid/x?", "http://a*b/x?", "Host: a*b"},
      {"http://a*b:8080/", true, "http://host.invalid:8080/", "http://a*b:8080/", "Host: a*b:8080"},
      {"http://x_y~z.example/", true, "http://x_y~z.example/", "http://x_y~z.example/", nullptr},
      {"http://[::1]:8080/", true, "http://[::1]:8080/", "http://[::1]:8080/", nullptr},
      // Not forwarded, the name would be looked up here: libcurl gets it, and refuses it.
      {"http://a*b/", false, "http://a*b/", "/", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto url = parse_url(c.url);
    ASSERT_TRUE(url.has_value()) << url.error().message();
    const CurlTarget target = curl_target(*url, c.forwarded);
    EXPECT_EQ(c.curl_url, target.url);
    EXPECT_EQ(c.request_target, target.request_target);
    // Compared as optionals, so nullptr demands that no header is set; a std::string must not be
    // built from a null pointer.
    EXPECT_EQ(c.host_header ? std::optional<std::string>(c.host_header) : std::nullopt,
              target.host_header);
  }
}

TEST(CurlTargetTest, OnlyHttpProxiesForwardHttpRequests) {
  EXPECT_TRUE(proxy_forwards("http://p:3128", "http"));
  EXPECT_TRUE(proxy_forwards("https://p:443", "http"));
  EXPECT_FALSE(proxy_forwards("http://p:3128", "https"));  // a tunnel
  // Here the proxy's scheme decides, since the target is plain http.
  EXPECT_FALSE(proxy_forwards("socks5h://p:1080", "http"));
  EXPECT_FALSE(proxy_forwards("socks4://p:1080", "http"));
}

}  // namespace
}  // namespace tarnwick
