/*
 * Turns text into a Url with a state machine and writes a Url back as text. preprocess() decodes
 * and trims the input, then UrlParser::run() hands step() one code point after another; the method
 * for the current state fills `url_`, collects text in `buffer_` or `segment_`, and picks the next
 * state. A state that meets a code point meant for its successor moves `pointer_` back so that it
 * is read again. find_url_password() runs the same parser for any scheme and maps the span it
 * finds back to byte offsets in the given text.
 */
#include "url/url.h"

#include <optional>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/text.h"
#include "url/percent_encoding.h"
#include "url/url_host.h"

namespace tarnwick {
namespace {

// Above U+10FFFF, so no code point in the input can equal it.
constexpr char32_t kEof = 0xFFFFFFFF;

bool is_single_dot(std::string_view segment) {
  return segment == "." || equals_ignoring_ascii_case(segment, "%2e");
}

bool is_double_dot(std::string_view segment) {
  return segment == ".." || equals_ignoring_ascii_case(segment, ".%2e") ||
         equals_ignoring_ascii_case(segment, "%2e.") ||
         equals_ignoring_ascii_case(segment, "%2e%2e");
}

// Leading and trailing C0 controls and spaces go, and every tab and newline. With
// `offsets`, the byte offset in `text` of each code point kept is appended there.
std::u32string preprocess(std::string_view text, std::vector<std::size_t>* offsets = nullptr) {
  std::vector<std::size_t> decoded_offsets;
  const std::u32string decoded = decode_utf8(text, offsets ? &decoded_offsets : nullptr);
  std::size_t start = 0;
  std::size_t end = decoded.size();
  while (start < end && decoded[start] <= 0x20) ++start;
  while (end > start && decoded[end - 1] <= 0x20) --end;
  std::u32string out;
  out.reserve(end - start);
  for (std::size_t i = start; i < end; ++i) {
    const char32_t c = decoded[i];
    if (c == '\t' || c == '\n' || c == '\r') continue;
    out.push_back(c);
    // Keeps `offsets` in step with `out`: entry i is where out[i] began in `text`, whatever was
    // dropped before it.
    if (offsets) offsets->push_back(decoded_offsets[i]);
  }
  return out;
}

enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  PathStart,
  Path,
  Query,
  Fragment,
};

// The basic URL parser of the WHATWG URL Standard, for schemes that have a host.
class UrlParser {
 public:
  // Holds only a pointer to `base` and a view of `schemes`, so both must outlive the parser.
  UrlParser(std::u32string input, const Url* base, std::span<const UrlScheme> schemes)
      : input_(std::move(input)), base_(base), schemes_(schemes) {}

  /// A parser that reads every scheme as http's: with an authority, and no default port.
  static UrlParser for_any_scheme(std::u32string input) {
    // With no schemes listed no default port is ever set, so an explicit port is kept even if it
    // is 80.
    UrlParser parser(std::move(input), nullptr, {});
    parser.any_scheme_ = true;
    return parser;
  }

  // Moves `url_` or `error_` out, so call it once. After the last code point the state gets kEof;
  // if it steps back from that, `pointer_` returns to the end and the next state gets kEof too.
  // The loop ends only when a state has accepted kEof without stepping back.
  Result<Url> run() {
    const auto size = static_cast<std::ptrdiff_t>(input_.size());
    for (;;) {
      if (!step(pointer_ < size ? input_[static_cast<std::size_t>(pointer_)] : kEof)) {
        return fail(std::move(error_));
      }
      if (pointer_ >= size) break;
      ++pointer_;
    }
    return std::move(url_);
  }

  /// Where the password lies in the input, in code points [first, last): after the first
  /// ":" of the user-info, up to the last "@" of the authority. Known once the parser has
  /// read past the user-info, even when it fails later; nullopt when the password is empty.
  [[nodiscard]] std::optional<std::pair<std::size_t, std::size_t>> password_span() const {
    // With `u:p@h` starting at 7, the last `@` is at 10 and the colon at 1 within the user-info,
    // which gives [9, 10).
    if (!last_at_sign_) return std::nullopt;
    const std::u32string_view userinfo(input_.data() + authority_begin_,
                                       *last_at_sign_ - authority_begin_);
    const std::size_t colon = userinfo.find(':');
    if (colon == std::u32string_view::npos || colon + 1 == userinfo.size()) return std::nullopt;
    return std::pair(authority_begin_ + colon + 1, *last_at_sign_);
  }

 private:
  bool step(char32_t c) {
    switch (state_) {
      case State::SchemeStart:
        return scheme_start(c);
      case State::Scheme:
        return scheme(c);
      case State::NoScheme:
        return no_scheme();
      case State::SpecialRelativeOrAuthority:
        return special_relative_or_authority(c);
      case State::Relative:
        return relative(c);
      case State::RelativeSlash:
        return relative_slash(c);
      case State::SpecialAuthoritySlashes:
        return special_authority_slashes(c);
      case State::SpecialAuthorityIgnoreSlashes:
        return special_authority_ignore_slashes(c);
      case State::Authority:
        return authority(c);
      case State::Host:
        return host(c);
      case State::Port:
        return port(c);
      case State::PathStart:
        return path_start(c);
      case State::Path:
        return path(c);
      case State::Query:
        return query(c);
      case State::Fragment:
        return fragment(c);
    }
    return false;
  }

  bool failure(std::string reason) {
    error_ = std::move(reason);
    return false;
  }

  bool remaining_starts_with(char32_t c) const {
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    return next < input_.size() && input_[next] == c;
  }

  static bool ends_authority(char32_t c) {
    return c == kEof || c == '/' || c == '?' || c == '#' || c == '\\';
  }

  void back() { --pointer_; }

  bool scheme_start(char32_t c) {
    if (is_ascii_alpha(c)) {
      buffer_.push_back(to_ascii_lower(c));
      state_ = State::Scheme;
    } else {
      state_ = State::NoScheme;
      back();
    }
    return true;
  }

  bool scheme(char32_t c) {
    if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
      buffer_.push_back(to_ascii_lower(c));
      return true;
    }
    if (c != ':') {
      // No scheme after all: read the text again as a relative reference.
      buffer_.clear();
      state_ = State::NoScheme;
      // run() adds one after each step, which brings the parser to index 0.
      pointer_ = -1;
      return true;
    }
    const std::string name(buffer_.begin(), buffer_.end());
    const UrlScheme* known = nullptr;
    for (const UrlScheme& s : schemes_) {
      if (s.name == name) known = &s;
    }
    if (known == nullptr && !any_scheme_) return failure("unsupported URL scheme: " + name);
    url_.scheme = name;
    if (known != nullptr) url_.default_port = known->default_port;
    buffer_.clear();
    // With a base of the same scheme, `http:x` is a relative reference; otherwise `x` is read as
    // the authority.
    state_ = base_ != nullptr && base_->scheme == name ? State::SpecialRelativeOrAuthority
                                                       : State::SpecialAuthoritySlashes;
    return true;
  }

  bool no_scheme() {
    if (base_ == nullptr) return failure("not an absolute URL");
    state_ = State::Relative;
    back();
    return true;
  }

  bool special_relative_or_authority(char32_t c) {
    if (c == '/' && remaining_starts_with('/')) {
      state_ = State::SpecialAuthorityIgnoreSlashes;
      ++pointer_;
    } else {
      state_ = State::Relative;
      back();
    }
    return true;
  }

  // The base's fragment is not taken over. Slashes go first to relative_slash(), as they may
  // replace the authority. An empty reference keeps path and query, `?` replaces the query, and
  // plain text also replaces the last segment: `c` against `/a/b` shortens the path to `/a`, and
  // path() then adds `/c`.
  bool relative(char32_t c) {
    url_.scheme = base_->scheme;
    url_.default_port = base_->default_port;
    if (c == '/' || c == '\\') {
      state_ = State::RelativeSlash;
      return true;
    }
    copy_authority_from_base();
    url_.path = base_->path;
    url_.query = base_->query;
    if (c == '?') {
      url_.query.emplace();
      state_ = State::Query;
    } else if (c == '#') {
      url_.fragment.emplace();
      state_ = State::Fragment;
    } else if (c != kEof) {
      url_.query.reset();
      shorten_path();
      state_ = State::Path;
      back();
    }
    return true;
  }

  bool relative_slash(char32_t c) {
    if (c == '/' || c == '\\') {
      state_ = State::SpecialAuthorityIgnoreSlashes;
    } else {
      // One slash keeps the base's authority but not its path, which path() builds from empty.
      copy_authority_from_base();
      state_ = State::Path;
      back();
    }
    return true;
  }

  void copy_authority_from_base() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
  }

  bool special_authority_slashes(char32_t c) {
    state_ = State::SpecialAuthorityIgnoreSlashes;
    if (c == '/' && remaining_starts_with('/')) {
      ++pointer_;
    } else {
      back();
    }
    return true;
  }

  bool special_authority_ignore_slashes(char32_t c) {
    if (c != '/' && c != '\\') {
      state_ = State::Authority;
      // Set here since this is the first code point after all the slashes; password_span() counts
      // from it.
      authority_begin_ = static_cast<std::size_t>(pointer_);
      back();
    }
    return true;
  }

  bool authority(char32_t c) {
    if (c == '@') {
      last_at_sign_ = static_cast<std::size_t>(pointer_);
      // An earlier `@` turns out to belong to the user-info. `a@b@h` first gives the user name
      // `a`, then the buffer `%40b` is added to make `a%40b`; `%` is not in kUserinfo, so it is
      // not encoded again.
      if (at_sign_seen_) buffer_.insert(0, U"%40");
      at_sign_seen_ = true;
      for (char32_t code_point : buffer_) {
        // Only the first colon separates; later ones are encoded, so `u:a:b@` gives the password
        // `a%3Ab`.
        if (code_point == ':' && !password_token_seen_) {
          password_token_seen_ = true;
          continue;
        }
        percent_encode(password_token_seen_ ? url_.password : url_.username, code_point,
                       percent_encode_sets::kUserinfo);
      }
      buffer_.clear();
    } else if (ends_authority(c)) {
      if (at_sign_seen_ && buffer_.empty()) return failure("credentials without a host");
      // What was buffered since the last `@` is the host and port, so go back to read it again.
      // With `h:80` at 7 and the end at 11, 11 - 5 = 6, and run() moves on to 7. This must come
      // before the buffer is cleared.
      pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = State::Host;
    } else {
      buffer_.push_back(c);
    }
    return true;
  }

  bool host(char32_t c) {
    // Between brackets a colon is part of an IPv6 address, not the start of a port.
    const bool ends_host = c == ':' && !inside_brackets_;
    if (!ends_host && !ends_authority(c)) {
      if (c == '[') inside_brackets_ = true;
      if (c == ']') inside_brackets_ = false;
      buffer_.push_back(c);
      return true;
    }
    if (buffer_.empty()) return failure("missing host");
    auto parsed = parse_host(buffer_);
    if (!parsed) return failure(parsed.error().message());
    url_.host = std::move(*parsed);
    buffer_.clear();
    if (ends_host) {
      state_ = State::Port;
    } else {
      state_ = State::PathStart;
      back();
    }
    return true;
  }

  bool port(char32_t c) {
    if (is_ascii_digit(c)) {
      // The cap keeps a long row of digits from overflowing while still being past 65535, so it is
      // refused below.
      port_value_ = std::min<std::uint32_t>(port_value_ * 10 + (c - '0'), 100000);
      port_digits_ = true;
      return true;
    }
    if (!ends_authority(c)) return failure("invalid port");
    // A colon with no digits after it leaves the port absent.
    if (port_digits_) {
      if (port_value_ > 65535) return failure("port out of range");
      const auto value = static_cast<std::uint16_t>(port_value_);
      if (url_.default_port != value) url_.port = value;
    }
    state_ = State::PathStart;
    back();
    return true;
  }

  bool path_start(char32_t c) {
    state_ = State::Path;
    // The slash is consumed because path() writes one before each segment. Anything else is read
    // again, so a URL that ends after its host gets the path `/`.
    if (c != '/' && c != '\\') back();
    return true;
  }

  // A segment is added only at its end, so `/a/../b` goes from `/a` to empty to `/b`. When the
  // last segment is a dot segment a slash is still written: `/a/..` gives `/` and `/a/.` gives
  // `/a/`.
  bool path(char32_t c) {
    if (!ends_authority(c)) {
      percent_encode(segment_, c, percent_encode_sets::kPath);
      return true;
    }
    const bool slash = c == '/' || c == '\\';
    if (is_double_dot(segment_)) {
      shorten_path();
      if (!slash) url_.path += '/';
    } else if (is_single_dot(segment_)) {
      if (!slash) url_.path += '/';
    } else {
      url_.path += '/';
      url_.path += segment_;
    }
    segment_.clear();
    if (c == '?') {
      url_.query.emplace();
      state_ = State::Query;
    } else if (c == '#') {
      url_.fragment.emplace();
      state_ = State::Fragment;
    }
    return true;
  }

  // Drops the last slash and what follows: `/a/b` becomes `/a`, `/a` becomes empty, and an empty
  // path stays so.
  void shorten_path() {
    const std::size_t slash = url_.path.rfind('/');
    if (slash != std::string::npos) url_.path.erase(slash);
  }

  bool query(char32_t c) {
    if (c == '#') {
      url_.fragment.emplace();
      state_ = State::Fragment;
    } else if (c != kEof) {
      // The states that lead here have set `query`, so it can be dereferenced.
      percent_encode(*url_.query, c, percent_encode_sets::kSpecialQuery);
    }
    return true;
  }

  bool fragment(char32_t c) {
    if (c != kEof) percent_encode(*url_.fragment, c, percent_encode_sets::kFragment);
    return true;
  }

  std::u32string input_;
  const Url* base_;
  std::span<const UrlScheme> schemes_;
  Url url_;
  State state_ = State::SchemeStart;
  // Signed because stepping back from the first code point gives -1.
  std::ptrdiff_t pointer_ = 0;
  std::u32string buffer_;  // scheme, authority and host code points
  std::string segment_;    // the path segment being read, percent-encoded
  std::uint32_t port_value_ = 0;
  bool port_digits_ = false;
  bool at_sign_seen_ = false;
  bool password_token_seen_ = false;
  bool inside_brackets_ = false;
  bool any_scheme_ = false;
  std::size_t authority_begin_ = 0;
  std::optional<std::size_t> last_at_sign_;
  std::string error_;
};

void append_host_to_query(std::string& out, const Url& url) {
  out += url.host;
  if (url.port) out += ":" + std::to_string(*url.port);
  out += url.path;
  // A query that is present but empty still writes its `?`.
  if (url.query) out += "?" + *url.query;
}

}  // namespace

Result<Url> parse_url(std::string_view text, const Url* base, std::span<const UrlScheme> schemes) {
  return UrlParser(preprocess(text), base, schemes).run();
}

std::optional<std::pair<std::size_t, std::size_t>> find_url_password(std::string_view text) {
  std::vector<std::size_t> offsets;
  UrlParser parser = UrlParser::for_any_scheme(preprocess(text, &offsets));
  (void)parser.run();
  const auto span = parser.password_span();
  if (!span) return std::nullopt;
  // The end is the index of the `@` itself, so both lookups stay within `offsets`; a tab dropped
  // from inside the password lies within the returned range.
  return std::pair(offsets[span->first], offsets[span->second]);
}

std::string Url::href() const {
  std::string out = scheme + "://";
  // A password alone is enough: it is written after an empty user name, as `:p@`.
  if (!username.empty() || !password.empty()) {
    out += username;
    if (!password.empty()) out += ":" + password;
    out += '@';
  }
  append_host_to_query(out, *this);
  if (fragment) out += "#" + *fragment;
  return out;
}

std::string Url::request_url() const {
  std::string out = scheme + "://";
  append_host_to_query(out, *this);
  return out;
}

std::uint16_t Url::effective_port() const {
  return port.value_or(default_port.value_or(0));
}

}  // namespace tarnwick
