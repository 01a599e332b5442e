#include "encoding/charset.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/ascii.h"
#include "base/text.h"
#include "encoding/encoding.h"
#include "encoding/encoding_output.h"

namespace tarnwick {

namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool is_http_tab_or_space(char c) {
  return c == '\t' || c == ' ';
}

bool is_http_white_space(char c) {
  return is_http_tab_or_space(c) || c == '\n' || c == '\r';
}

// Tab, U+0020-U+007E and the bytes 0x80-0xFF (read as U+0080-U+00FF).
bool is_quoted_string_text(std::string_view text) {
  return std::ranges::all_of(text, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte != 0x7F);
  });
}

std::string_view trim_trailing(std::string_view text, bool (*is_space)(char)) {
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view trim(std::string_view text, bool (*is_space)(char)) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  return trim_trailing(text, is_space);
}

// Reads the quoted string that starts at `position` (a double quote) up to and including its
// closing quote, or to the end; moves `position` past it. Returns the unescaped value.
std::string read_quoted_string(std::string_view text, std::size_t& position) {
  std::string value;
  ++position;
  while (position < text.size()) {
    const char c = text[position++];
    if (c == '"') break;
    if (c != '\\') {
      value.push_back(c);
      continue;
    }
    if (position == text.size()) {
      value.push_back('\\');
      break;
    }
    value.push_back(text[position++]);
  }
  return value;
}

// Position just after the quoted string starting at `position`, its value discarded.
std::size_t skip_quoted_string(std::string_view text, std::size_t position) {
  read_quoted_string(text, position);
  return position;
}

// A header value cut at the commas outside quoted strings, each piece trimmed of tabs
// and spaces.
std::vector<std::string_view> split_header_values(std::string_view text) {
  std::vector<std::string_view> values;
  std::size_t start = 0;
  std::size_t position = 0;
  while (true) {
    position = std::min(text.find_first_of("\",", position), text.size());
    if (position < text.size() && text[position] == '"') {
      position = skip_quoted_string(text, position);
      if (position < text.size()) continue;
    }
    values.push_back(trim(text.substr(start, position - start), is_http_tab_or_space));
    if (position >= text.size()) return values;
    start = ++position;  // past the comma
  }
}

struct MimeType {
  std::string essence;
  std::optional<std::string> charset;
};

// The value of the parameter whose name starts at `position`, moving `position` to the
// `;` that ends it (or the end). Nothing when the parameter has no usable value.
std::optional<std::string> read_parameter(std::string_view text, std::size_t& position,
                                          std::string& name) {
  const std::size_t name_end = std::min(text.find_first_of(";=", position), text.size());
  name = ascii_lowercase(text.substr(position, name_end - position));
  position = name_end;
  if (position == text.size() || text[position] == ';') return std::nullopt;
  if (++position == text.size()) return std::nullopt;  // past the '='
  if (text[position] == '"') {
    std::string value = read_quoted_string(text, position);
    position = std::min(text.find(';', position), text.size());
    return value;
  }
  const std::size_t value_end = std::min(text.find(';', position), text.size());
  const std::string_view value =
      trim_trailing(text.substr(position, value_end - position), is_http_white_space);
  position = value_end;
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

// A MIME type with only its charset parameter kept, or nothing when `text` is not one.
std::optional<MimeType> parse_mime_type(std::string_view text) {
  text = trim(text, is_http_white_space);
  const std::size_t slash = text.find('/');
  if (slash == kNone || !is_http_token(text.substr(0, slash))) return std::nullopt;
  std::size_t position = std::min(text.find(';', slash + 1), text.size());
  const std::string_view subtype =
      trim_trailing(text.substr(slash + 1, position - slash - 1), is_http_white_space);
  if (!is_http_token(subtype)) return std::nullopt;
  MimeType mime_type{ascii_lowercase(text.substr(0, slash)) + "/" + ascii_lowercase(subtype), {}};
  while (position < text.size()) {
    ++position;  // past the ';'
    while (position < text.size() && is_http_white_space(text[position])) ++position;
    std::string name;
    std::optional<std::string> value = read_parameter(text, position, name);
    // The first valid charset parameter counts; later ones are ignored.
    if (value && name == "charset" && !mime_type.charset && is_quoted_string_text(*value)) {
      mime_type.charset = std::move(value);
    }
  }
  return mime_type;
}

// The encoding the byte-order mark at the start of `body` selects, with the mark's length.
std::optional<Encoding> sniff_byte_order_mark(std::string_view body, std::size_t& length) {
  if (body.starts_with("\xEF\xBB\xBF")) {
    length = 3;
    return Encoding::Utf8;
  }
  length = 2;
  if (body.starts_with("\xFE\xFF")) return Encoding::Utf16Be;
  if (body.starts_with("\xFF\xFE")) return Encoding::Utf16Le;
  length = 0;
  return std::nullopt;
}

Encoding encoding_of_content_type(std::string_view content_type) {
  const std::optional<std::string> charset = content_type_charset(content_type);
  if (!charset) return Encoding::Utf8;
  return encoding_for_label(*charset).value_or(Encoding::Utf8);
}

}  // namespace

std::optional<std::string> content_type_charset(std::string_view content_type) {
  std::optional<MimeType> result;
  std::optional<std::string> charset_of_essence;
  for (std::string_view value : split_header_values(content_type)) {
    std::optional<MimeType> mime_type = parse_mime_type(value);
    if (!mime_type || mime_type->essence == "*/*") continue;
    if (!result || mime_type->essence != result->essence) {
      charset_of_essence = mime_type->charset;
    } else if (!mime_type->charset) {
      mime_type->charset = charset_of_essence;
    }
    result = std::move(mime_type);
  }
  if (!result) return std::nullopt;
  return std::move(result->charset);
}

std::string decode_http_body(std::string body, std::string_view content_type, bool known_utf8) {
  std::size_t mark_length = 0;
  const std::optional<Encoding> marked = sniff_byte_order_mark(body, mark_length);
  const Encoding encoding = marked ? *marked : encoding_of_content_type(content_type);
  const std::string_view bytes = std::string_view(body).substr(mark_length);
  if (encoding == Encoding::Utf8) {
    if (!known_utf8 && !is_valid_utf8(bytes)) return to_utf8_lossy(bytes);
    body.erase(0, mark_length);
    return body;
  }
  if (is_ascii_compatible(encoding) &&
      encoding_output::ascii_prefix_length(bytes) == bytes.size()) {
    return body;  // no mark here: a mark is never ASCII
  }
  std::string text;
  decode_to_utf8(encoding, bytes, text);
  return text;
}

}  // namespace tarnwick
