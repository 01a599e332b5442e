/*
 * Turns a charset label into an Encoding and decodes bytes of that encoding to UTF-8. A label is
 * trimmed, lowercased and looked up in a sorted table; the resulting enum value then selects the
 * decoder, and for single-byte encodings also the index table. The functions keep no state between
 * calls, and decoded text is appended to the caller's string.
 */
#include "encoding/encoding.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "base/ascii.h"
#include "base/text.h"
#include "encoding/encoding_cjk.h"
#include "encoding/encoding_decoders.h"
#include "encoding/encoding_tables.h"

namespace tarnwick {

namespace {

namespace tables = encoding_tables;

// Vertical tab is not in this set, unlike in std::isspace, so it is not trimmed from a label.
bool is_ascii_white_space(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

std::string_view trim_ascii_white_space(std::string_view text) {
  while (!text.empty() && is_ascii_white_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_white_space(text.back())) text.remove_suffix(1);
  return text;
}

// Call only when is_single_byte() holds: for an encoding before the first one the subtraction
// wraps round and indexes out of bounds.
const std::array<std::uint16_t, 128>& single_byte_index(Encoding encoding) {
  const auto first = static_cast<std::size_t>(tables::kFirstSingleByte);
  return tables::kSingleByteIndexes[static_cast<std::size_t>(encoding) - first];
}

bool is_single_byte(Encoding encoding) {
  const auto first = static_cast<std::size_t>(tables::kFirstSingleByte);
  const auto position = static_cast<std::size_t>(encoding);
  return position >= first && position < first + tables::kSingleByteCount;
}

}  // namespace

std::optional<Encoding> encoding_for_label(std::string_view label) {
  label = trim_ascii_white_space(label);
  // Keeps the copy below within the fixed buffer, which has room for exactly kLongestLabel
  // characters.
  if (label.size() > tables::kLongestLabel) return std::nullopt;
  std::array<char, tables::kLongestLabel> buffer;
  std::ranges::transform(label, buffer.begin(), [](char c) { return to_ascii_lower(c); });
  const std::string_view lower(buffer.data(), label.size());
  // The binary search needs kLabels sorted by lowercase label. It yields the first entry not less
  // than the key, hence the equality test after it.
  const auto found =
      std::ranges::lower_bound(tables::kLabels, lower, {}, &tables::EncodingLabel::label);
  if (found == tables::kLabels.end() || found->label != lower) return std::nullopt;
  return found->encoding;
}

std::string_view encoding_name(Encoding encoding) {
  return tables::kNames[static_cast<std::size_t>(encoding)];
}

bool is_ascii_compatible(Encoding encoding) {
  // In ISO-2022-JP, for example, byte 0x5C becomes U+00A5 once ESC ( J has selected Roman.
  return encoding != Encoding::Iso2022Jp && encoding != Encoding::Replacement &&
         encoding != Encoding::Utf16Be && encoding != Encoding::Utf16Le;
}

void decode_to_utf8(Encoding encoding, std::string_view bytes, std::string& out) {
  // Must come before the switch, where these encodings would reach the default and append nothing.
  if (is_single_byte(encoding)) {
    encoding_decoders::decode_single_byte(single_byte_index(encoding), bytes, out);
    return;
  }
  switch (encoding) {
    case Encoding::Utf8:
      out += to_utf8_lossy(bytes);
      return;
    // Both share one decoder, so four-byte sequences are accepted under GBK too.
    case Encoding::Gbk:
    case Encoding::Gb18030:
      encoding_cjk::decode_gb18030(bytes, out);
      return;
    case Encoding::Big5:
      encoding_cjk::decode_big5(bytes, out);
      return;
    case Encoding::EucJp:
      encoding_cjk::decode_euc_jp(bytes, out);
      return;
    case Encoding::Iso2022Jp:
      encoding_cjk::decode_iso_2022_jp(bytes, out);
      return;
    case Encoding::ShiftJis:
      encoding_cjk::decode_shift_jis(bytes, out);
      return;
    case Encoding::EucKr:
      encoding_cjk::decode_euc_kr(bytes, out);
      return;
    case Encoding::Replacement:
      encoding_decoders::decode_replacement(bytes, out);
      return;
    case Encoding::Utf16Be:
      encoding_decoders::decode_utf16(true, bytes, out);
      return;
    case Encoding::Utf16Le:
      encoding_decoders::decode_utf16(false, bytes, out);
      return;
    case Encoding::XUserDefined:
      encoding_decoders::decode_x_user_defined(bytes, out);
      return;
    // An enumerator added without its own case would also end here, silently producing no output.
    default:
      return;  // the single-byte encodings, handled above
  }
}

}  // namespace tarnwick
