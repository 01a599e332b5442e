/*
 * Pins the canonical form of URLs and the exact keys and ports derived from them. The expected
 * keys are literals because a change in the hashed text would leave existing store entries
 * unfound.
 */
#include "auth/store_key.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(StoreKeyTest, CanonicalUrl) {
  struct Case {
    std::string_view option;
    std::string_view canonical;
  };
  // The default port 443 is dropped and a bare host gains its slash, while the case of the path
  // and the query are kept.
  const Case cases[] = {
      {"https://MCP.Example.com/mcp", "https://mcp.example.com/mcp"},
      {"HTTPS://mcp.example.com/mcp//", "https://mcp.example.com/mcp"},
      {"https://mcp.example.com", "https://mcp.example.com/"},
      {"https://mcp.example.com:443/", "https://mcp.example.com/"},
      {"http://127.0.0.1:8080/mcp?x=1#frag", "http://127.0.0.1:8080/mcp?x=1"},
      {"https://h/A/b", "https://h/A/b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    EXPECT_EQ(canonical_resource_url(c.option), c.canonical);
  }
  // A scheme other than HTTP or HTTPS fails here.
  EXPECT_FALSE(canonical_resource_url("ftp://h/"));
}

TEST(StoreKeyTest, KeyAndPort) {
  struct Case {
    std::string_view url;
    std::string_view client_id;
    std::string_view key;
    std::uint16_t port;
  };
  const Case cases[] = {
      {"https://mcp.example.com/mcp", "", "9baaf7ab79e6a6678e38d12417ec62c2", 23003},
      {"https://mcp.example.com/mcp", "my-client", "e5d00f100c86f47a239eda9dbc1d2aeb", 27808},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.client_id);
    EXPECT_EQ(store_key(c.url, c.client_id), c.key);
    EXPECT_EQ(preferred_callback_port(c.key), c.port);
  }
  EXPECT_EQ(preferred_callback_port("00000000"), 20000);
  // The largest prefix, 4294967295, leaves 7295, so the port is 27295.
  EXPECT_EQ(preferred_callback_port("ffffffff"), 20000 + 4294967295u % 10000);
}

}  // namespace
}  // namespace tarnwick
