// Parses arbitrary texts as URLs, alone and against a base. Parsing never crashes, and a URL
// it accepts reads back as the same URL from its own serialisation, whose host is already
// in the form the host parser gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "url/url.h"
#include "url/url_host.h"

namespace {

void check_round_trip(const tarnwick::Url& url) {
  const std::string href = url.href();
  auto again = tarnwick::parse_url(href);
  if (!again || again->href() != href || !(*again == url)) std::abort();
  auto host = tarnwick::parse_host(std::string_view(url.host));
  if (!host || *host != url.host) std::abort();
}

const tarnwick::Url& base() {
  static const tarnwick::Url url = *tarnwick::parse_url("https://u:p@h.example:8443/a/b?q#f");
  return url;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto url = tarnwick::parse_url(text)) check_round_trip(*url);
  if (auto url = tarnwick::parse_url(text, &base())) check_round_trip(*url);
  return 0;
}
