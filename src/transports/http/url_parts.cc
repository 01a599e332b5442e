#include "transports/http/url_parts.h"

#include <memory>

#include "transports/http/curl_library.h"

namespace tarnwick {
namespace {

struct UrlHandleDeleter {
  void operator()(CURLU* handle) const { curl_library().url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

struct CurlString {
  char* text = nullptr;
  ~CurlString() { curl_library().free(text); }
};

// The part of the URL, or nullopt when it has none.
std::optional<std::string> get_part(CURLU* url, CURLUPart part, unsigned int flags = 0) {
  CurlString value;
  if (curl_library().url_get(url, part, &value.text, flags) != CURLUE_OK || value.text == nullptr) {
    return std::nullopt;
  }
  return std::string(value.text);
}

void to_lower_ascii(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Result<UrlParts> invalid_url(CURLUcode code) {
  return fail(std::string("invalid URL: ") + curl_library().url_strerror(code));
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

Result<UrlParts> parse_url(std::string_view text) {
  if (auto library = load_curl_library(); !library) return fail(library.error());
  UrlHandle url(curl_library().url());
  if (!url) return fail("out of memory");
  const std::string owned(text);
  if (CURLUcode code =
          curl_library().url_set(url.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME);
      code != CURLUE_OK) {
    return invalid_url(code);
  }
  UrlParts parts;
  parts.scheme = get_part(url.get(), CURLUPART_SCHEME).value_or("");
  parts.host = get_part(url.get(), CURLUPART_HOST).value_or("");
  parts.port = get_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
  to_lower_ascii(parts.scheme);
  to_lower_ascii(parts.host);
  if (auto user = get_part(url.get(), CURLUPART_USER)) parts.username = percent_decode(*user);
  if (auto password = get_part(url.get(), CURLUPART_PASSWORD)) {
    parts.password = percent_decode(*password);
  }
  curl_library().url_set(url.get(), CURLUPART_USER, nullptr, 0);
  curl_library().url_set(url.get(), CURLUPART_PASSWORD, nullptr, 0);
  parts.url = get_part(url.get(), CURLUPART_URL).value_or("");
  if (parts.url.empty()) return invalid_url(CURLUE_MALFORMED_INPUT);
  return parts;
}

bool same_host_and_port(const UrlParts& a, const UrlParts& b) {
  return a.host == b.host && a.port == b.port;
}

}  // namespace tarnwick
