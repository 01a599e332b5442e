/*
 * Turns a server URL and client id into a stable store key, and that key into a loopback port.
 * Equal inputs give the same key and port in every process, with nothing stored.
 */
#include "auth/store_key.h"

#include "auth/sha256.h"
#include "base/ascii.h"
#include "url/url.h"

namespace tarnwick {

Result<std::string> canonical_resource_url(std::string_view url_option) {
  while (url_option.ends_with('/')) url_option.remove_suffix(1);
  auto url = parse_url(url_option);
  if (!url) return fail(url.error());
  url->fragment.reset();
  return url->href();
}

Result<std::string> store_key(std::string_view canonical_url, std::string_view client_id) {
  std::string text = "tarnwick-auth-v1\n";
  text += canonical_url;
  // The newline keeps url "ab" with client "c" apart from url "a" with client "bc".
  text += '\n';
  text += client_id;
  auto digest = sha256(text);
  if (!digest) return fail(digest.error());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (std::size_t i = 0; i < 16; ++i) {
    key.push_back(kHex[(*digest)[i] >> 4]);
    key.push_back(kHex[(*digest)[i] & 15]);
  }
  return key;
}

std::uint16_t preferred_callback_port(std::string_view key) {
  std::uint32_t n = 0;
  for (std::size_t i = 0; i < 8 && i < key.size(); ++i) {
    n = (n << 4) | hex_digit_value(static_cast<unsigned char>(key[i]));
  }
  // Eight digits fill the 32 bits: 9baaf7ab is 2611673003, so the port is 20000 + 3003 = 23003.
  return static_cast<std::uint16_t>(20000 + n % 10000);
}

}  // namespace tarnwick
