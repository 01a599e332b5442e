#include "transports/http/encoding_cjk.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "transports/http/encoding_output.h"
#include "transports/http/encoding_tables.h"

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

enum class Iso2022JpState { Ascii, Roman, Katakana, LeadByte, TrailByte, EscapeStart, Escape };

// The decoder's state between bytes. "output" is set right after an escape sequence: a
// second escape sequence with nothing decoded in between is an error.
struct Iso2022JpDecoder {
  Iso2022JpState state = Iso2022JpState::Ascii;
  Iso2022JpState output_state = Iso2022JpState::Ascii;
  std::uint8_t leading = 0;
  bool output = false;
};

// The state an escape sequence ESC `leading` `byte` selects, if it is one of the four.
bool escape_target(std::uint8_t leading, std::uint8_t byte, Iso2022JpState& state) {
  if (leading == 0x28 && byte == 0x42)
    state = Iso2022JpState::Ascii;
  else if (leading == 0x28 && byte == 0x4A)
    state = Iso2022JpState::Roman;
  else if (leading == 0x28 && byte == 0x49)
    state = Iso2022JpState::Katakana;
  else if (leading == 0x24 && (byte == 0x40 || byte == 0x42))
    state = Iso2022JpState::LeadByte;
  else
    return false;
  return true;
}

// One step of the state machine on the byte at `i` (`i` == size: the end of the input).
// Returns how far `i` moves: 1 to consume the byte, 0 or -1 to decode bytes again.
int iso_2022_jp_step(Iso2022JpDecoder& d, std::string_view bytes, std::size_t i, std::string& out,
                     bool& finished) {
  using State = Iso2022JpState;
  const bool end = i == bytes.size();
  const std::uint8_t byte = end ? 0 : byte_at(bytes, i);
  const auto error = [&out] { append_replacement(out); };
  if (!end && byte == 0x1B && d.state != State::EscapeStart && d.state != State::Escape) {
    if (d.state == State::TrailByte) error();
    d.state = State::EscapeStart;
    return 1;
  }
  switch (d.state) {
    case State::Ascii:
    case State::Roman:
    case State::Katakana:
    case State::LeadByte: {
      if (end) {
        finished = true;
        return 0;
      }
      d.output = false;
      if (d.state == State::Katakana) {
        append_or_replace(out, in_range(byte, 0x21, 0x5F) ? 0xFF61 - 0x21 + char32_t{byte} : 0);
      } else if (d.state == State::LeadByte) {
        if (!in_range(byte, 0x21, 0x7E)) {
          error();
          return 1;
        }
        d.leading = byte;
        d.state = State::TrailByte;
      } else if (byte > 0x7F || byte == 0x0E || byte == 0x0F) {
        error();
      } else if (d.state == State::Roman && (byte == 0x5C || byte == 0x7E)) {
        append_utf8(out, byte == 0x5C ? 0xA5 : 0x203E);
      } else {
        out.push_back(static_cast<char>(byte));
      }
      return 1;
    }
    case State::TrailByte: {
      d.state = State::LeadByte;
      if (end || !in_range(byte, 0x21, 0x7E)) {
        error();
        return end ? 0 : 1;
      }
      const std::size_t pointer = (d.leading - 0x21u) * 94 + byte - 0x21u;
      append_or_replace(out, index_code_point(tables::kIndexJis0208, pointer));
      return 1;
    }
    case State::EscapeStart: {
      if (!end && (byte == 0x24 || byte == 0x28)) {
        d.leading = byte;
        d.state = State::Escape;
        return 1;
      }
      d.output = false;
      d.state = d.output_state;
      error();
      return 0;  // the byte is decoded again in the restored state
    }
    case State::Escape: {
      const std::uint8_t leading = d.leading;
      d.leading = 0;
      State target = State::Ascii;
      if (!end && escape_target(leading, byte, target)) {
        d.state = d.output_state = target;
        if (d.output) error();
        d.output = true;
        return 1;
      }
      // Not an escape sequence: the byte after ESC is decoded again, then this one.
      d.output = false;
      d.state = d.output_state;
      error();
      return -1;
    }
  }
  return 1;
}

}  // namespace

void decode_iso_2022_jp(std::string_view bytes, std::string& out) {
  out.reserve(out.size() + bytes.size() + bytes.size() / 2);
  Iso2022JpDecoder decoder;
  std::size_t i = 0;
  bool finished = false;
  while (!finished) {
    const int advance = iso_2022_jp_step(decoder, bytes, i, out, finished);
    i = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(i) + advance);
  }
}

}  // namespace tarnwick::encoding_cjk
