/*
 * Turns a status number into the text messages show, using a constant table searched by binary
 * search. The formatter writes the number first and then asks the lookup for the phrase, putting a
 * fixed placeholder where the lookup returns an empty view. Nothing here fails or changes shared
 * state, so any 16-bit value gives a usable text.
 */
#include "http/http_status.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tarnwick {
namespace {

struct Phrase {
  std::uint16_t status;
  std::string_view text;
};

// The HTTP status code registry, sorted by code; codes marked unused there are left out.
constexpr std::array kPhrases = {
    Phrase{100, "Continue"},
    Phrase{101, "Switching Protocols"},
    Phrase{102, "Processing"},
    Phrase{103, "Early Hints"},
    Phrase{200, "OK"},
    Phrase{201, "Created"},
    Phrase{202, "Accepted"},
    Phrase{203, "Non-Authoritative Information"},
    Phrase{204, "No Content"},
    Phrase{205, "Reset Content"},
    Phrase{206, "Partial Content"},
    Phrase{207, "Multi-Status"},
    Phrase{208, "Already Reported"},
    Phrase{226, "IM Used"},
    Phrase{300, "Multiple Choices"},
    Phrase{301, "Moved Permanently"},
    Phrase{302, "Found"},
    Phrase{303, "See Other"},
    Phrase{304, "Not Modified"},
    Phrase{305, "Use Proxy"},
    Phrase{307, "Temporary Redirect"},
    Phrase{308, "Permanent Redirect"},
    Phrase{400, "Bad Request"},
    Phrase{401, "Unauthorized"},
    Phrase{402, "Payment Required"},
    Phrase{403, "Forbidden"},
    Phrase{404, "Not Found"},
    Phrase{405, "Method Not Allowed"},
    Phrase{406, "Not Acceptable"},
    Phrase{407, "Proxy Authentication Required"},
    Phrase{408, "Request Timeout"},
    Phrase{409, "Conflict"},
    Phrase{410, "Gone"},
    Phrase{411, "Length Required"},
    Phrase{412, "Precondition Failed"},
    Phrase{413, "Content Too Large"},
    Phrase{414, "URI Too Long"},
    Phrase{415, "Unsupported Media Type"},
    Phrase{416, "Range Not Satisfiable"},
    Phrase{417, "Expectation Failed"},
    Phrase{421, "Misdirected Request"},
    Phrase{422, "Unprocessable Content"},
    Phrase{423, "Locked"},
    Phrase{424, "Failed Dependency"},
    Phrase{425, "Too Early"},
    Phrase{426, "Upgrade Required"},
    Phrase{428, "Precondition Required"},
    Phrase{429, "Too Many Requests"},
    Phrase{431, "Request Header Fields Too Large"},
    Phrase{451, "Unavailable For Legal Reasons"},
    Phrase{500, "Internal Server Error"},
    Phrase{501, "Not Implemented"},
    Phrase{502, "Bad Gateway"},
    Phrase{503, "Service Unavailable"},
    Phrase{504, "Gateway Timeout"},
    Phrase{505, "HTTP Version Not Supported"},
    Phrase{506, "Variant Also Negotiates"},
    Phrase{507, "Insufficient Storage"},
    Phrase{508, "Loop Detected"},
    Phrase{510, "Not Extended"},
    Phrase{511, "Network Authentication Required"},
};

// The binary search in reason_phrase relies on this order, so an entry added out of place stops
// the build instead of making some codes unfindable. Equal neighbours still pass, and the search
// would then return the first.
static_assert(std::ranges::is_sorted(kPhrases, {}, &Phrase::status));

}  // namespace

std::string_view reason_phrase(std::uint16_t status) {
  const auto* found = std::ranges::lower_bound(kPhrases, status, {}, &Phrase::status);
  // lower_bound gives the first entry not below status, which need not be a match: 306 lands on
  // 307 and is rejected by the comparison, while 599 runs past 511 to the end. The end test must
  // come first, since end cannot be dereferenced.
  if (found == kPhrases.end() || found->status != status) return {};
  // The view refers to a string literal, so it stays valid after the call.
  return found->text;
}

std::string format_status(std::uint16_t status) {
  std::string text = std::to_string(status);
  text.push_back(' ');
  const std::string_view phrase = reason_phrase(status);
  text.append(phrase.empty() ? std::string_view("<unknown status code>") : phrase);
  return text;
}

}  // namespace tarnwick
