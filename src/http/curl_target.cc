#include "http/curl_target.h"

#include <algorithm>

#include "base/ascii.h"

namespace tarnwick {
namespace {

// Stands in for a host name libcurl refuses, where the name is never looked up: the request
// goes to the proxy, with the real name in its target and Host header.
constexpr std::string_view kStandInHost = "host.invalid";

// libcurl takes a host of letters, digits, "-", ".", "_" and "~", or a bracketed IPv6
// address; the URL Standard also allows "!$&'()*+,;=" and a few more in a domain.
bool curl_accepts_host(std::string_view host) {
  if (host.starts_with('[')) return true;
  return std::ranges::all_of(host, [](char c) {
    return is_ascii_alpha(static_cast<unsigned char>(c)) ||
           is_ascii_digit(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' ||
           c == '~';
  });
}

std::string host_and_port(const Url& url) {
  return url.port ? url.host + ":" + std::to_string(*url.port) : url.host;
}

std::string origin_form(const Url& url) {
  return url.query ? url.path + "?" + *url.query : url.path;
}

}  // namespace

CurlTarget curl_target(const Url& target, bool forwarded) {
  CurlTarget out;
  out.request_target = forwarded ? target.request_url() : origin_form(target);
  if (forwarded && !curl_accepts_host(target.host)) {
    Url stand_in = target;
    stand_in.host = kStandInHost;
    out.url = stand_in.request_url();
    out.host_header = "Host: " + host_and_port(target);
  } else {
    out.url = target.request_url();
  }
  return out;
}

bool proxy_forwards(std::string_view proxy_url, std::string_view target_scheme) {
  return target_scheme == "http" &&
         (proxy_url.starts_with("http://") || proxy_url.starts_with("https://"));
}

}  // namespace tarnwick
