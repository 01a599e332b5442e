#include "url/url_redaction.h"

#include <algorithm>

namespace tarnwick {

namespace {

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

bool is_slash(char c) {
  return c == '/' || c == '\\';
}

// Where the authority begins: after "scheme:" and the slashes that follow it. Text with no
// scheme, or with a scheme not followed by a slash ("user:secret@host"), is read from its
// start, so that a password is hidden whichever way an HTTP library reads it.
std::size_t authority_begin(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return 0;
  const std::string_view scheme = url.substr(0, colon);
  const bool letter_first =
      (scheme[0] >= 'a' && scheme[0] <= 'z') || (scheme[0] >= 'A' && scheme[0] <= 'Z');
  if (!letter_first || !std::all_of(scheme.begin(), scheme.end(), is_scheme_char)) return 0;
  std::size_t begin = colon + 1;
  if (begin == url.size() || !is_slash(url[begin])) return 0;
  while (begin < url.size() && is_slash(url[begin])) ++begin;
  return begin;
}

}  // namespace

std::string redact_url_password(std::string_view url) {
  const std::size_t begin = authority_begin(url);
  const std::size_t end = std::min(url.find_first_of("/\\?#", begin), url.size());
  const std::string_view authority = url.substr(begin, end - begin);
  // The user-info ends at the last "@", so a password holding "@" is hidden whole.
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  const std::size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos || colon + 1 == at) return std::string(url);
  std::string shown(url.substr(0, begin + colon + 1));
  shown.append("***");
  shown.append(url.substr(begin + at));
  return shown;
}

}  // namespace tarnwick
