#include "url/url_redaction.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "url/url.h"

namespace tarnwick {

std::string redact_url_password(std::string_view url) {
  using Span = std::pair<std::size_t, std::size_t>;
  // The password as the URL parser finds it, any scheme read like http's...
  std::optional<Span> hidden = find_url_password(url);
  // ... and as a client that puts "http://" before text without "//" after its scheme
  // would find it ("user:secret@host", "http:u:p@h"): both are hidden.
  constexpr std::string_view kAssumedScheme = "http://";
  if (auto from_start = find_url_password(std::string(kAssumedScheme) + std::string(url))) {
    const Span in_url{from_start->first - kAssumedScheme.size(),
                      from_start->second - kAssumedScheme.size()};
    hidden = hidden ? Span{std::min(hidden->first, in_url.first),
                           std::max(hidden->second, in_url.second)}
                    : in_url;
  }
  if (!hidden) return std::string(url);
  std::string shown(url.substr(0, hidden->first));
  shown.append("***");
  shown.append(url.substr(hidden->second));
  return shown;
}

}  // namespace tarnwick
