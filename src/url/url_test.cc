#include "url/url.h"

#include <gtest/gtest.h>

#include <utility>

#include "url/url_host.h"

namespace tarnwick {
namespace {

constexpr const char* kFails = nullptr;

struct Case {
  const char* text;
  const char* href;  // kFails: parsing fails
};

void expect_hrefs(std::initializer_list<Case> cases, const Url* base = nullptr) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = parse_url(c.text, base);
    if (c.href == kFails) {
      EXPECT_FALSE(url.has_value()) << url->href();
    } else {
      ASSERT_TRUE(url.has_value()) << url.error().message();
      EXPECT_EQ(c.href, url->href());
      // The serialisation reads back as itself.
      auto again = parse_url(url->href());
      ASSERT_TRUE(again.has_value());
      EXPECT_EQ(*url, *again);
    }
  }
}

TEST(ParseUrlTest, SchemeSlashesAndWhiteSpace) {
  expect_hrefs({
      {"http://host", "http://host/"},
      {"HTTPS://Host:443/", "https://host/"},
      {" \x01http://host/\x1f ", "http://host/"},
      {"ht\ttp://ho\nst/a\rb", "http://host/ab"},
      {"http:host", "http://host/"},
      {"http:/host", "http://host/"},
      {"http:\\\\host\\a", "http://host/a"},
      {"http:///\\//host", "http://host/"},
      {"ftp://host/", kFails},
      {"file:///etc/passwd", kFails},
      {"ws://host/", kFails},
      {"h ttp://host/", kFails},
      {"host/mcp", kFails},
      {"", kFails},
      {"http://", kFails},
  });
}

TEST(ParseUrlTest, Credentials) {
  expect_hrefs({
      {"http://u:p@host/", "http://u:p@host/"},
      {"http://@host/", "http://host/"},
      {"http://:@host/", "http://host/"},
      {"http://u:@host/", "http://u@host/"},
      {"http://:p@host/", "http://:p@host/"},
      {"http://a@b@host/", "http://a%40b@host/"},
      {"http://a:b:c@host/", "http://a:b%3Ac@host/"},
      {"http://ü ^|;=[]:x@host/", "http://%C3%BC%20%5E%7C%3B%3D%5B%5D:x@host/"},
      {"http://u@/", kFails},
      {"http://u@:80/", kFails},
  });
}

TEST(ParseUrlTest, Ports) {
  expect_hrefs({
      {"http://h:80/", "http://h/"},
      {"http://h:0080/", "http://h/"},
      {"https://h:80/", "https://h:80/"},
      {"http://h:/", "http://h/"},
      {"http://h:0/", "http://h:0/"},
      {"http://h:65535/", "http://h:65535/"},
      {"http://h:65536/", kFails},
      {"http://h:99999999999999999999/", kFails},
      {"http://h:8a/", kFails},
      {"http://h:1:2/", kFails},
  });
}

TEST(ParseUrlTest, PathQueryAndFragment) {
  expect_hrefs({
      {"http://h/a b/你", "http://h/a%20b/%E4%BD%A0"},
      {"http://h/\"<>`{}^|'", "http://h/%22%3C%3E%60%7B%7D^|'"},
      {"http://h/?\"<>`{}'# \"<>`", "http://h/?%22%3C%3E`{}%27#%20%22%3C%3E%60"},
      {"http://h/a/./b/../c", "http://h/a/c"},
      {"http://h/a/%2e/b/%2E%2e/c/.%2E/%2e./d", "http://h/d"},
      {"http://h/a/..", "http://h/"},
      {"http://h/a/.", "http://h/a/"},
      {"http://h/../../a", "http://h/a"},
      {"http://h/.../%2e%2e%2e", "http://h/.../%2e%2e%2e"},
      {"http://h/%zz%", "http://h/%zz%"},
      {"http://h?q#f", "http://h/?q#f"},
      {"http://h#f?q", "http://h/#f?q"},
      {"http://h/test?#", "http://h/test?#"},
  });
}

// What goes on the wire keeps an empty query and drops credentials and the fragment.
TEST(ParseUrlTest, RequestUrl) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://example.org/test?#", "http://example.org/test?"},
      {"http://u:p@h:81/a?b#c", "http://h:81/a?b"},
      {"https://h/#", "https://h/"},
  };
  for (const auto& [text, request_url] : cases) {
    auto url = parse_url(text);
    ASSERT_TRUE(url.has_value()) << text;
    EXPECT_EQ(request_url, url->request_url());
  }
}

TEST(ParseUrlTest, RelativeReferences) {
  auto base = parse_url("http://u:p@h.example:8080/a/b/c?q#f");
  ASSERT_TRUE(base.has_value());
  expect_hrefs(
      {
          {"", "http://u:p@h.example:8080/a/b/c?q"},
          {"d", "http://u:p@h.example:8080/a/b/d"},
          {"../d?x", "http://u:p@h.example:8080/a/d?x"},
          {"../../../../d", "http://u:p@h.example:8080/d"},
          {"/d", "http://u:p@h.example:8080/d"},
          {"\\d", "http://u:p@h.example:8080/d"},
          {"?x", "http://u:p@h.example:8080/a/b/c?x"},
          {"#g", "http://u:p@h.example:8080/a/b/c?q#g"},
          {"//other/p", "http://other/p"},
          {"\\\\other", "http://other/"},
          {"http:d", "http://u:p@h.example:8080/a/b/d"},
          {"https:d", "https://d/"},
          {"HTTPS://other", "https://other/"},
          {"mailto:x@y", kFails},
          {"//", kFails},
      },
      &*base);
}

TEST(ParseHostTest, Ipv4) {
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"0x7f.1", "127.0.0.1"},
      {"0177.0.0.01", "127.0.0.1"},
      {"2130706433", "127.0.0.1"},
      {"0x7F000001", "127.0.0.1"},
      {"127.1.", "127.0.0.1"},
      {"0x", "0.0.0.0"},
      {"1.0x", "1.0.0.0"},
      {"255.255.255.255", "255.255.255.255"},
      {"4294967295", "255.255.255.255"},
      {"0X7F.0.0.0X7G", "0x7f.0.0.0x7g"},  // the last part is no number: a domain
      {"1.2.3.09", kFails},                // 09 is no octal number
      {"256.0.0.1", kFails},
      {"1.2.3.256", kFails},
      {"4294967296", kFails},
      {"1.2.3.4.5", kFails},
      {"a.0x", kFails},
      {"a.1", kFails},
      {"1..2", kFails},
      {"0x100000000", kFails},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto host = parse_host(std::string_view(c.text));
    if (c.href == kFails) {
      EXPECT_FALSE(host.has_value()) << *host;
    } else {
      ASSERT_TRUE(host.has_value()) << host.error().message();
      EXPECT_EQ(c.href, *host);
    }
  }
}

TEST(ParseHostTest, Ipv6) {
  const Case cases[] = {
      {"[::]", "[::]"},
      {"[0:0:0:0:0:0:0:1]", "[::1]"},
      {"[1:0:0:2:0:0:0:3]", "[1:0:0:2::3]"},
      {"[1:0:0:0:2:0:0:3]", "[1::2:0:0:3]"},
      {"[1:0:2:3:4:5:6:7]", "[1:0:2:3:4:5:6:7]"},
      {"[ABCD::EF]", "[abcd::ef]"},
      {"[::ffff:1.2.3.4]", "[::ffff:102:304]"},
      {"[1:2:3:4:5:6:1.2.3.4]", "[1:2:3:4:5:6:102:304]"},
      {"[::1", kFails},
      {"[1::2::3]", kFails},
      {"[1:2:3:4:5:6:7:8:9]", kFails},
      {"[1:2:3:4:5:6:7]", kFails},
      {"[12345::]", kFails},
      {"[:1]", kFails},
      {"[1:]", kFails},
      {"[::1.2.3]", kFails},
      {"[::1.2.3.04]", kFails},
      {"[::1.2.3.256]", kFails},
      {"[1:2:3:4:5:6:7:1.2.3.4]", kFails},
      {"[::%31]", kFails},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto host = parse_host(std::string_view(c.text));
    if (c.href == kFails) {
      EXPECT_FALSE(host.has_value()) << *host;
    } else {
      ASSERT_TRUE(host.has_value()) << host.error().message();
      EXPECT_EQ(c.href, *host);
    }
  }
}

TEST(ParseHostTest, Domains) {
  const Case cases[] = {
      {"Example.COM", "example.com"},
      {"%45xample.com", "example.com"},
      {"a%2eb", "a.b"},
      {"example.com.", "example.com."},
      {"ｅｘａｍｐｌｅ．com", "example.com"},
      {"example\u3002com", "example.com"},
      {"bücher.example", "xn--bcher-kva.example"},
      {"b%C3%BCcher.example", "xn--bcher-kva.example"},
      {"XN--BCHER-KVA.example", "xn--bcher-kva.example"},
      {"xn--abc-", "xn--abc-"},
      {"faß.de", "xn--fa-hia.de"},  // nontransitional: ß stays
      {"ΣΑΣ.gr", "xn--mxa9ab.gr"},
      {"a\u00adb", "ab"},  // soft hyphen is ignored
      {"\U0001F4A9", "xn--ls8h"},
      {"!$&'()*+,;=_~`{}\"", "!$&'()*+,;=_~`{}\""},
      {"-a-", "-a-"},
      {"xn--", kFails},
      {"xn--a", kFails},  // decodes to U+0080, which is disallowed
      {"xn--ü", kFails},
      {"xn--tda", "xn--tda"},  // ü
      {"xn--wca", kFails},     // decodes to Ü, which is not valid (it is mapped)
      {"xn--a-xbb", kFails},   // decodes to a text that is not in NFC
      {"%43%7C", kFails},
      {"a%", kFails},
      {"a b", kFails},
      {"a<b", kFails},
      {"a%00b", kFails},
      {"a%FFb", kFails},         // not UTF-8
      {"a\uFF0Fb", kFails},      // maps to "/"
      {"a\U0002F9BFb", kFails},  // disallowed although its normal form is valid
      {"\u0300a", kFails},       // begins with a combining mark
      {"\u200d.com", kFails},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto host = parse_host(std::string_view(c.text));
    if (c.href == kFails) {
      EXPECT_FALSE(host.has_value()) << *host;
    } else {
      ASSERT_TRUE(host.has_value()) << host.error().message();
      EXPECT_EQ(c.href, *host);
    }
  }
}

}  // namespace
}  // namespace tarnwick
