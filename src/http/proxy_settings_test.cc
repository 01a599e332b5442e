#include "http/proxy_settings.h"

#include <gtest/gtest.h>

#include <map>

namespace tarnwick {
namespace {

ProxySettings settings_from(std::map<std::string, std::string> environment) {
  return read_proxy_settings([&](const char* name) -> std::optional<std::string> {
    auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
  });
}

std::string proxy_url(const ProxySettings& settings, std::string_view scheme,
                      std::string_view host) {
  const ProxyServer* proxy = settings.proxy_for(scheme, host);
  return proxy ? proxy->url : "direct";
}

TEST(ParseProxyServerTest, NormalisesAddresses) {
  struct Case {
    const char* value;
    std::optional<ProxyServer> proxy;
  };
  const Case cases[] = {
      {"http://proxy:3128", ProxyServer{"http://proxy:3128", {}, {}}},
      {"proxy:3128", ProxyServer{"http://proxy:3128", {}, {}}},
      {" 127.0.0.1:8 ", ProxyServer{"http://127.0.0.1:8", {}, {}}},
      {"http://proxy", ProxyServer{"http://proxy:80", {}, {}}},
      {"https://Proxy.example", ProxyServer{"https://proxy.example:443", {}, {}}},
      {"socks5h://s:1", ProxyServer{"socks5h://s:1", {}, {}}},
      {"http://u%40x:p%3Aw@proxy:1/ignored", ProxyServer{"http://proxy:1", "u@x", "p:w"}},
      {"http://user@proxy:1", ProxyServer{"http://proxy:1", "user", {}}},
      {"http://:pw@proxy:1", ProxyServer{"http://proxy:1", "", "pw"}},
      {"http://:@proxy:1", ProxyServer{"http://proxy:1", {}, {}}},
      {"socks5://s:80", ProxyServer{"socks5://s:80", {}, {}}},
      {"socks4://s", ProxyServer{"socks4://s:1080", {}, {}}},
      {"http://0x7f.1:3128", ProxyServer{"http://127.0.0.1:3128", {}, {}}},
      {"http://[0::1]:3128", ProxyServer{"http://[::1]:3128", {}, {}}},
      {"socks5h://bücher.example", ProxyServer{"socks5h://xn--bcher-kva.example:1080", {}, {}}},
      {"http://a b:1", std::nullopt},
      {"http://proxy:65536", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"ftp://proxy:21", std::nullopt},
      {"http://", std::nullopt},
      {"http://proxy:notaport", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(c.proxy, parse_proxy_server(c.value));
  }
}

TEST(NoProxyListTest, MatchesHostsDomainsAndRanges) {
  struct Case {
    const char* list;
    const char* host;
    bool direct;
  };
  const Case cases[] = {
      {"*", "anything.example", true},
      {"example.com", "example.com", true},
      {"example.com", "API.Example.com", true},
      {"example.com", "badexample.com", false},
      {".example.com", "example.com", true},
      {"*.example.com", "a.b.example.com", true},
      {"example.com.", "example.com", true},
      {"example.com:8080", "example.com", true},
      {"localhost, 127.0.0.1", "127.0.0.1", true},
      {"localhost,127.0.0.1", "localhost", true},
      {"127.0.0.1", "127.0.0.2", false},
      {"10.0.0.0/8", "10.200.3.4", true},
      {"10.0.0.0/8", "11.0.0.1", false},
      {"192.168.1.128/25", "192.168.1.200", true},
      {"192.168.1.128/25", "192.168.1.100", false},
      {"0.0.0.0/0", "8.8.8.8", true},
      {"::1", "[::1]", true},
      {"[::1]", "[::1]", true},
      {"fd00::/8", "[fd12::1]", true},
      {"fd00::/8", "[fe80::1]", false},
      {"10.0.0.0/8", "[::ffff:10.0.0.1]", false},
      {"10.0.0.0/33", "10.0.0.1", false},
      {"", "example.com", false},
      {" , ,", "example.com", false},
      {"other.org,*", "example.com", true},
      // Entries are normalised as URL hosts are: hosts come from the URL parser.
      {"Bücher.Example", "xn--bcher-kva.example", true},
      {".ｅｘａｍｐｌｅ.com", "api.example.com", true},
      {"0x7f.1", "127.0.0.1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " / " + c.host);
    EXPECT_EQ(c.direct, NoProxyList::parse(c.list).matches(c.host));
  }
}

TEST(ReadProxySettingsTest, ChoosesByVariableOrder) {
  struct Case {
    std::map<std::string, std::string> environment;
    const char* http;   // proxy for http://upstream
    const char* https;  // proxy for https://upstream
  };
  const Case cases[] = {
      {{}, "direct", "direct"},
      {{{"HTTP_PROXY", "a:1"}}, "http://a:1", "direct"},
      {{{"http_proxy", "b:1"}}, "http://b:1", "direct"},
      {{{"HTTP_PROXY", "a:1"}, {"http_proxy", "b:1"}}, "http://a:1", "direct"},
      {{{"HTTP_PROXY", ""}, {"http_proxy", "b:1"}}, "http://b:1", "direct"},
      {{{"HTTP_PROXY", "ftp://x"}, {"http_proxy", "b:1"}}, "http://b:1", "direct"},
      {{{"HTTP_PROXY", "a:1"}, {"REQUEST_METHOD", "GET"}}, "direct", "direct"},
      {{{"http_proxy", "a:1"}, {"REQUEST_METHOD", ""}}, "direct", "direct"},
      {{{"HTTPS_PROXY", "s:1"}}, "direct", "http://s:1"},
      {{{"https_proxy", "t:1"}}, "direct", "http://t:1"},
      {{{"ALL_PROXY", "all:1"}}, "http://all:1", "http://all:1"},
      {{{"all_proxy", "low:1"}, {"HTTP_PROXY", "a:1"}}, "http://a:1", "http://low:1"},
      {{{"ALL_PROXY", "all:1"}, {"REQUEST_METHOD", "POST"}}, "http://all:1", "http://all:1"},
      {{{"ALL_PROXY", "all:1"}, {"NO_PROXY", "upstream"}}, "direct", "direct"},
      {{{"ALL_PROXY", "all:1"}, {"no_proxy", "upstream"}}, "direct", "direct"},
      {{{"ALL_PROXY", "all:1"}, {"NO_PROXY", "other"}, {"no_proxy", "upstream"}},
       "http://all:1",
       "http://all:1"},
      {{{"ALL_PROXY", "all:1"}, {"NO_PROXY", ""}, {"no_proxy", "upstream"}}, "direct", "direct"},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const auto& [name, value] : c.environment) trace += name + "=" + value + " ";
    SCOPED_TRACE(trace);
    const ProxySettings settings = settings_from(c.environment);
    EXPECT_EQ(c.http, proxy_url(settings, "http", "upstream"));
    EXPECT_EQ(c.https, proxy_url(settings, "https", "upstream"));
  }
}

}  // namespace
}  // namespace tarnwick
