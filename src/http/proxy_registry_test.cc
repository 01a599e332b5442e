#include "http/proxy_registry.h"

#include <gtest/gtest.h>

#include <map>

namespace tarnwick {
namespace {

std::string proxy_url(const ProxySettings& settings, std::string_view scheme,
                      std::string_view host = "upstream.example") {
  const ProxyServer* proxy = settings.proxy_for(scheme, host);
  return proxy ? proxy->url : "direct";
}

TEST(ProxyServerTextTest, GivesTheProxyOfEachScheme) {
  struct Case {
    const char* text;
    const char* http;
    const char* https;
  };
  const Case cases[] = {
      {"proxy:8080", "http://proxy:8080", "http://proxy:8080"},
      {"http://proxy:8080", "http://proxy:8080", "http://proxy:8080"},
      {"https://secure:8443", "https://secure:8443", "https://secure:8443"},
      {"http=a:1;https=b:2", "http://a:1", "http://b:2"},
      {"HTTPS=b:2;ftp=f:21", "direct", "http://b:2"},
      {"https=https://b:2", "direct", "https://b:2"},
      {"http=a:1;", "http://a:1", "direct"},
      {" http = a:1 ; https = b:2 ", "http://a:1", "http://b:2"},
      {"http=a:1;http=c:3", "http://a:1", "direct"},
      {"socks=s:1080", "direct", "direct"},
      // One malformed pair voids the whole list.
      {"http=a:1;https", "direct", "direct"},
      {"http=a:1;=b:2", "direct", "direct"},
      {"http=;https=b:2", "direct", "direct"},
      {"http=a:1;junk;https=b:2", "direct", "direct"},
      // An unusable address leaves its scheme direct.
      {"http=ftp://a:1;https=b:2", "direct", "http://b:2"},
      {"", "direct", "direct"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ProxySettings settings = proxy_settings_from_proxy_server(c.text);
    EXPECT_EQ(c.http, proxy_url(settings, "http"));
    EXPECT_EQ(c.https, proxy_url(settings, "https"));
  }
}

TEST(ChooseProxySettingsTest, RegistryOnlyWhenTheEnvironmentNamesNoProxy) {
  struct Case {
    std::map<std::string, std::string> environment;
    std::optional<std::string> registry;
    const char* http;
    const char* https;
  };
  const Case cases[] = {
      {{}, "reg:1", "http://reg:1", "http://reg:1"},
      {{}, std::nullopt, "direct", "direct"},
      {{{"HTTPS_PROXY", "env:2"}}, "reg:1", "direct", "http://env:2"},
      {{{"all_proxy", "env:3"}}, "reg:1", "http://env:3", "http://env:3"},
      // Set but empty or unusable names no proxy.
      {{{"HTTP_PROXY", ""}}, "reg:1", "http://reg:1", "http://reg:1"},
      {{{"HTTP_PROXY", "ftp://x:1"}}, "reg:1", "http://reg:1", "http://reg:1"},
      // HTTP_PROXY is ignored when REQUEST_METHOD is set.
      {{{"HTTP_PROXY", "env:4"}, {"REQUEST_METHOD", "GET"}}, "reg:1", "http://reg:1",
       "http://reg:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.registry.value_or("(none)"));
    const ProxySettings settings = choose_proxy_settings(
        [&](const char* name) -> std::optional<std::string> {
          auto found = c.environment.find(name);
          if (found == c.environment.end()) return std::nullopt;
          return found->second;
        },
        c.registry);
    EXPECT_EQ(c.http, proxy_url(settings, "http"));
    EXPECT_EQ(c.https, proxy_url(settings, "https"));
  }
}

TEST(ChooseProxySettingsTest, EnvironmentNoProxyAppliesToRegistryProxies) {
  const ProxySettings settings = choose_proxy_settings(
      [](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "NO_PROXY") return "near.example";
        return std::nullopt;
      },
      "reg:1");
  EXPECT_EQ("direct", proxy_url(settings, "http", "near.example"));
  EXPECT_EQ("http://reg:1", proxy_url(settings, "http", "far.example"));
}

}  // namespace
}  // namespace tarnwick
