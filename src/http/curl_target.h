#pragma once

#include <optional>
#include <string>

#include "url/url.h"

namespace tarnwick {

/// What libcurl is given for one request so that the request line and Host header carry the
/// parsed URL exactly. libcurl would otherwise rebuild the target that goes to a forwarding
/// proxy with its own parser, which drops an empty query ("/test?") and refuses host names
/// the URL Standard allows ("a*b").
struct CurlTarget {
  std::string url;             // CURLOPT_URL
  std::string request_target;  // CURLOPT_REQUEST_TARGET
  /// A Host header line, when `url` names a stand-in host in place of one libcurl refuses.
  std::optional<std::string> host_header;
};

/// The CurlTarget of `target`. `forwarded`: an HTTP proxy carries the request itself (not
/// through a tunnel), so the request target is the absolute URL and the host is never
/// looked up here.
[[nodiscard]] CurlTarget curl_target(const Url& target, bool forwarded);

/// Whether a proxy with this URL ("scheme://host:port") forwards a request for `target_scheme`
/// itself: an HTTP or HTTPS proxy does for http; https goes through a tunnel, and SOCKS
/// proxies only relay bytes.
[[nodiscard]] bool proxy_forwards(std::string_view proxy_url, std::string_view target_scheme);

}  // namespace tarnwick
