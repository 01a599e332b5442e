#include "encoding/encoding_cjk.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "encoding/encoding_output.h"
#include "encoding/encoding_tables.h"

namespace tarnwick::encoding_cjk {

namespace {

using encoding_output::append_replacement;
using encoding_output::append_utf8;
using encoding_output::ascii_prefix_length;
using encoding_output::byte_at;
namespace tables = encoding_tables;

bool in_range(std::uint8_t byte, std::uint8_t low, std::uint8_t high) {
  return byte >= low && byte <= high;
}

// The code point of `pointer` in `index`, or 0 when the index has none.
template <typename T, std::size_t N>
char32_t index_code_point(const std::array<T, N>& index, std::size_t pointer) {
  return pointer < N ? char32_t{index[pointer]} : 0;
}

// Appends the code point or, for 0, the replacement character.
void append_or_replace(std::string& out, char32_t code_point) {
  if (code_point == 0) {
    append_replacement(out);
  } else {
    append_utf8(out, code_point);
  }
}

// Copies the ASCII run at `i` and moves `i` past it.
void copy_ascii(std::string_view bytes, std::size_t& i, std::string& out) {
  const std::size_t run = ascii_prefix_length(bytes.substr(i));
  out.append(bytes.substr(i, run));
  i += run;
}

// What a byte outside a multi-byte sequence turned out to be.
enum class SingleByte { Decoded, Leading, Invalid };

// The common loop of the lead/trail encodings. `single(byte, out)` handles a non-ASCII byte
// outside a sequence; `pair(leading, trailing, out)` appends the pair's code points or
// returns false. A pair that fails consumes its trailing byte unless that byte is ASCII.
template <typename Single, typename Pair>
void decode_double_byte(std::string_view bytes, std::string& out, Single single, Pair pair) {
  out.reserve(out.size() + bytes.size() + bytes.size() / 2);
  std::size_t i = 0;
  while (true) {
    copy_ascii(bytes, i, out);
    if (i == bytes.size()) return;
    const std::uint8_t leading = byte_at(bytes, i++);
    const SingleByte kind = single(leading, out);
    if (kind == SingleByte::Invalid) append_replacement(out);
    if (kind != SingleByte::Leading) continue;
    if (i == bytes.size()) {
      append_replacement(out);
      return;
    }
    const std::uint8_t trailing = byte_at(bytes, i);
    if (pair(leading, trailing, out)) {
      ++i;
      continue;
    }
    append_replacement(out);
    if (trailing >= 0x80) ++i;
  }
}

// Index gb18030 ranges code point, or 0 for a pointer outside the ranges.
char32_t gb18030_ranges_code_point(std::uint32_t pointer) {
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
  if (pointer == 7457) return 0xE7C7;
  const auto after = std::upper_bound(
      tables::kGb18030Ranges.begin(), tables::kGb18030Ranges.end(), pointer,
      [](std::uint32_t p, const tables::Gb18030Range& range) { return p < range.pointer; });
  const tables::Gb18030Range& range = *(after - 1);  // the first range starts at pointer 0
  return range.code_point + pointer - range.pointer;
}

char32_t gb18030_two_byte_code_point(std::uint8_t leading, std::uint8_t trailing) {
  if (!in_range(trailing, 0x40, 0x7E) && !in_range(trailing, 0x80, 0xFE)) return 0;
  const std::size_t offset = trailing < 0x7F ? 0x40 : 0x41;
  return index_code_point(tables::kIndexGb18030, (leading - 0x81u) * 190 + (trailing - offset));
}

// A four-byte sequence whose first two bytes (a lead and a digit) start at `i`. Returns the
// number of bytes consumed: all four, or only the lead when the third or fourth byte breaks
// the sequence (the bytes after the lead are then decoded again), or the rest at the end.
std::size_t decode_gb18030_four_byte(std::string_view bytes, std::size_t i, std::string& out) {
  const std::size_t remaining = bytes.size() - i;
  if (remaining < 3) {
    append_replacement(out);
    return remaining;
  }
  if (!in_range(byte_at(bytes, i + 2), 0x81, 0xFE)) {
    append_replacement(out);
    return 1;
  }
  if (remaining < 4) {
    append_replacement(out);
    return remaining;
  }
  if (!in_range(byte_at(bytes, i + 3), 0x30, 0x39)) {
    append_replacement(out);
    return 1;
  }
  const std::uint32_t pointer =
      (byte_at(bytes, i) - 0x81u) * (10 * 126 * 10) + (byte_at(bytes, i + 1) - 0x30u) * (10 * 126) +
      (byte_at(bytes, i + 2) - 0x81u) * 10 + (byte_at(bytes, i + 3) - 0x30u);
  append_or_replace(out, gb18030_ranges_code_point(pointer));
  return 4;
}

// Four pointers stand for a letter with two combining marks: no single code point exists.
struct Big5Sequence {
  std::size_t pointer;
  std::string_view text;
};
constexpr std::array<Big5Sequence, 4> kBig5Sequences = {{
    {1133, "\u00CA\u0304"},
    {1135, "\u00CA\u030C"},
    {1164, "\u00EA\u0304"},
    {1166, "\u00EA\u030C"},
}};

bool decode_big5_pair(std::uint8_t leading, std::uint8_t trailing, std::string& out) {
  if (!in_range(trailing, 0x40, 0x7E) && !in_range(trailing, 0xA1, 0xFE)) return false;
  const std::size_t offset = trailing < 0x7F ? 0x40 : 0x62;
  const std::size_t pointer = (leading - 0x81u) * 157 + (trailing - offset);
  for (const Big5Sequence& sequence : kBig5Sequences) {
    if (sequence.pointer == pointer) {
      out.append(sequence.text);
      return true;
    }
  }
  const char32_t code_point = index_code_point(tables::kIndexBig5, pointer);
  if (code_point == 0) return false;
  append_utf8(out, code_point);
  return true;
}

bool decode_shift_jis_pair(std::uint8_t leading, std::uint8_t trailing, std::string& out) {
  if (!in_range(trailing, 0x40, 0x7E) && !in_range(trailing, 0x80, 0xFC)) return false;
  const std::size_t offset = trailing < 0x7F ? 0x40 : 0x41;
  const std::size_t leading_offset = leading < 0xA0 ? 0x81 : 0xC1;
  const std::size_t pointer = (leading - leading_offset) * 188 + trailing - offset;
  // The user-defined area maps to the Private Use Area.
  if (pointer >= 8836 && pointer <= 10715) {
    append_utf8(out, static_cast<char32_t>(0xE000 - 8836 + pointer));
    return true;
  }
  const char32_t code_point = index_code_point(tables::kIndexJis0208, pointer);
  if (code_point == 0) return false;
  append_utf8(out, code_point);
  return true;
}

SingleByte decode_shift_jis_single(std::uint8_t byte, std::string& out) {
  if (byte == 0x80) {
    append_utf8(out, 0x80);
    return SingleByte::Decoded;
  }
  if (in_range(byte, 0xA1, 0xDF)) {
    append_utf8(out, 0xFF61 - 0xA1 + char32_t{byte});
    return SingleByte::Decoded;
  }
  if (in_range(byte, 0x81, 0x9F) || in_range(byte, 0xE0, 0xFC)) return SingleByte::Leading;
  return SingleByte::Invalid;
}

bool decode_euc_kr_pair(std::uint8_t leading, std::uint8_t trailing, std::string& out) {
  if (!in_range(trailing, 0x41, 0xFE)) return false;
  const char32_t code_point =
      index_code_point(tables::kIndexEucKr, (leading - 0x81u) * 190 + (trailing - 0x41u));
  if (code_point == 0) return false;
  append_utf8(out, code_point);
  return true;
}

// Leading bytes 0x81-0xFE; 0x80 and 0xFF are invalid.
SingleByte lead_81_to_fe(std::uint8_t byte, std::string&) {
  return in_range(byte, 0x81, 0xFE) ? SingleByte::Leading : SingleByte::Invalid;
}

// The JIS X 0208 or 0212 code point of an EUC-JP pair, or 0.
char32_t euc_jp_pair_code_point(std::uint8_t leading, std::uint8_t trailing, bool jis0212) {
  if (!in_range(leading, 0xA1, 0xFE) || !in_range(trailing, 0xA1, 0xFE)) return 0;
  const std::size_t pointer = (leading - 0xA1u) * 94 + trailing - 0xA1u;
  return jis0212 ? index_code_point(tables::kIndexJis0212, pointer)
                 : index_code_point(tables::kIndexJis0208, pointer);
}

}  // namespace

void decode_gb18030(std::string_view bytes, std::string& out) {
  out.reserve(out.size() + bytes.size() + bytes.size() / 2);
  std::size_t i = 0;
  while (true) {
    copy_ascii(bytes, i, out);
    if (i == bytes.size()) return;
    const std::uint8_t leading = byte_at(bytes, i);
    if (leading == 0x80 || leading == 0xFF) {
      append_or_replace(out, leading == 0x80 ? 0x20AC : 0);
      ++i;
      continue;
    }
    if (i + 1 == bytes.size()) {
      append_replacement(out);
      return;
    }
    const std::uint8_t trailing = byte_at(bytes, i + 1);
    if (in_range(trailing, 0x30, 0x39)) {
      i += decode_gb18030_four_byte(bytes, i, out);
      continue;
    }
    const char32_t code_point = gb18030_two_byte_code_point(leading, trailing);
    append_or_replace(out, code_point);
    // A failed pair gives its trailing byte back when that byte is ASCII.
    i += (code_point != 0 || trailing >= 0x80) ? 2 : 1;
  }
}

void decode_big5(std::string_view bytes, std::string& out) {
  decode_double_byte(bytes, out, lead_81_to_fe, decode_big5_pair);
}

void decode_shift_jis(std::string_view bytes, std::string& out) {
  decode_double_byte(bytes, out, decode_shift_jis_single, decode_shift_jis_pair);
}

void decode_euc_kr(std::string_view bytes, std::string& out) {
  decode_double_byte(bytes, out, lead_81_to_fe, decode_euc_kr_pair);
}

void decode_euc_jp(std::string_view bytes, std::string& out) {
  out.reserve(out.size() + bytes.size() + bytes.size() / 2);
  std::size_t i = 0;
  while (true) {
    copy_ascii(bytes, i, out);
    if (i == bytes.size()) return;
    std::uint8_t leading = byte_at(bytes, i++);
    if (leading != 0x8E && leading != 0x8F && !in_range(leading, 0xA1, 0xFE)) {
      append_replacement(out);
      continue;
    }
    if (i == bytes.size()) break;
    std::uint8_t trailing = byte_at(bytes, i);
    if (leading == 0x8E && in_range(trailing, 0xA1, 0xDF)) {
      append_utf8(out, 0xFF61 - 0xA1 + char32_t{trailing});
      ++i;
      continue;
    }
    const bool jis0212 = leading == 0x8F && in_range(trailing, 0xA1, 0xFE);
    if (jis0212) {
      leading = trailing;
      if (++i == bytes.size()) break;
      trailing = byte_at(bytes, i);
    }
    const char32_t code_point = euc_jp_pair_code_point(leading, trailing, jis0212);
    append_or_replace(out, code_point);
    if (code_point != 0 || trailing >= 0x80) ++i;
  }
  append_replacement(out);  // the input ended inside a sequence
}

namespace {

// The ISO-2022-JP decoder works on one byte at a time: an escape sequence switches between
// ASCII, Roman (JIS X 0201), half-width katakana and JIS X 0208 pairs. Each step says how
// many bytes it consumed; a step that rejects bytes it had read consumes fewer, so they are
// decoded again in the state the error left.
class Iso2022JpDecoder {
 public:
  Iso2022JpDecoder(std::string_view bytes, std::string& out) : bytes_(bytes), out_(out) {}

  void run() {
    std::size_t i = 0;
    while (!finished_) {
      const bool end = i == bytes_.size();
      const int consumed = step(end, end ? 0 : byte_at(bytes_, i));
      i = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(i) + consumed);
    }
  }

 private:
  enum class State { Ascii, Roman, Katakana, LeadByte, TrailByte, EscapeStart, Escape };

  // Returns the number of bytes consumed: 1, 0, or -1 to give back the byte before too.
  int step(bool end, std::uint8_t byte) {
    if (!end && byte == 0x1B && state_ != State::EscapeStart && state_ != State::Escape) {
      if (state_ == State::TrailByte) append_replacement(out_);
      state_ = State::EscapeStart;
      return 1;
    }
    switch (state_) {
      case State::TrailByte:
        return trail_byte(end, byte);
      case State::EscapeStart:
        return escape_start(end, byte);
      case State::Escape:
        return escape(end, byte);
      default:
        break;
    }
    if (end) {
      finished_ = true;
      return 0;
    }
    output_ = false;
    single_byte(byte);
    return 1;
  }

  // A byte in the ASCII, Roman, katakana or lead-byte state.
  void single_byte(std::uint8_t byte) {
    const bool ascii = byte <= 0x7F && byte != 0x0E && byte != 0x0F;
    switch (state_) {
      case State::Katakana:
        append_or_replace(out_, in_range(byte, 0x21, 0x5F) ? 0xFF61 - 0x21 + char32_t{byte} : 0);
        return;
      case State::LeadByte:
        if (!in_range(byte, 0x21, 0x7E)) return append_replacement(out_);
        leading_ = byte;
        state_ = State::TrailByte;
        return;
      case State::Roman:
        if (byte == 0x5C) return append_utf8(out_, 0xA5);
        if (byte == 0x7E) return append_utf8(out_, 0x203E);
        [[fallthrough]];
      default:
        if (!ascii) return append_replacement(out_);
        out_.push_back(static_cast<char>(byte));
    }
  }

  int trail_byte(bool end, std::uint8_t byte) {
    state_ = State::LeadByte;
    if (end || !in_range(byte, 0x21, 0x7E)) {
      append_replacement(out_);
      return end ? 0 : 1;
    }
    const std::size_t pointer = (leading_ - 0x21u) * 94 + byte - 0x21u;
    append_or_replace(out_, index_code_point(tables::kIndexJis0208, pointer));
    return 1;
  }

  int escape_start(bool end, std::uint8_t byte) {
    if (!end && (byte == 0x24 || byte == 0x28)) {
      leading_ = byte;
      state_ = State::Escape;
      return 1;
    }
    fail_escape();
    return 0;  // the byte is decoded again in the state before the escape
  }

  int escape(bool end, std::uint8_t byte) {
    const std::optional<State> target = end ? std::nullopt : escape_target(leading_, byte);
    leading_ = 0;
    if (!target) {
      fail_escape();
      return -1;  // the byte after ESC is decoded again, then this one
    }
    state_ = output_state_ = *target;
    // Two escape sequences with nothing decoded between them are an error.
    if (output_) append_replacement(out_);
    output_ = true;
    return 1;
  }

  void fail_escape() {
    output_ = false;
    state_ = output_state_;
    append_replacement(out_);
  }

  static std::optional<State> escape_target(std::uint8_t leading, std::uint8_t byte) {
    if (leading == 0x24) {
      if (byte == 0x40 || byte == 0x42) return State::LeadByte;  // ESC $ @, ESC $ B
      return std::nullopt;
    }
    switch (byte) {
      case 0x42:
        return State::Ascii;  // ESC ( B
      case 0x4A:
        return State::Roman;  // ESC ( J
      case 0x49:
        return State::Katakana;  // ESC ( I
      default:
        return std::nullopt;
    }
  }

  std::string_view bytes_;
  std::string& out_;
  State state_ = State::Ascii;
  State output_state_ = State::Ascii;
  std::uint8_t leading_ = 0;
  bool output_ = false;
  bool finished_ = false;
};

}  // namespace

void decode_iso_2022_jp(std::string_view bytes, std::string& out) {
  out.reserve(out.size() + bytes.size() + bytes.size() / 2);
  Iso2022JpDecoder(bytes, out).run();
}

}  // namespace tarnwick::encoding_cjk
