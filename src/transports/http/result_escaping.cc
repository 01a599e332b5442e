#include "transports/http/result_escaping.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#define TARNWICK_ESCAPE_AVX2 1
#endif

#include "base/cpu_kernels.h"

namespace tarnwick {
namespace {

// For each byte: the replacement's length less one (0: kept as is).
constexpr std::array<unsigned char, 256> kGrowth = [] {
  std::array<unsigned char, 256> growth{};
  for (unsigned char c : {'\'', '`', '"', '<', '>'}) growth[c] = 5;  // \uXXXX
  growth['\n'] = 1;                                                  // \n
  return growth;
}();

std::size_t growth_of(char c) {
  return kGrowth[static_cast<unsigned char>(c)];
}

// The replacement of a byte whose growth is not 0.
std::string_view replacement_for(char c) {
  switch (c) {
    case '\'':
      return "\\u0027";
    case '`':
      return "\\u0060";
    case '"':
      return "\\u0022";
    case '<':
      return "\\u003C";
    case '>':
      return "\\u003E";
    default:
      return "\\n";
  }
}

constexpr std::size_t kBlock = 16;

#if defined(__SSE2__)
// Each byte of `bytes` that is to be escaped, as 0xFF.
__m128i special_bytes(__m128i bytes) {
  const auto is = [bytes](char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
  return _mm_or_si128(_mm_or_si128(_mm_or_si128(is('\''), is('`')), _mm_or_si128(is('"'), is('<'))),
                      _mm_or_si128(is('>'), is('\n')));
}

__m128i load(const char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Bit i is set when byte i of the 16 at `p` is to be escaped.
unsigned special_mask(const char* p) {
  return static_cast<unsigned>(_mm_movemask_epi8(special_bytes(load(p))));
}

// Whether any of the 64 bytes at `p` is to be escaped.
bool any_special64(const char* p) {
  const __m128i hits =
      _mm_or_si128(_mm_or_si128(special_bytes(load(p)), special_bytes(load(p + 16))),
                   _mm_or_si128(special_bytes(load(p + 32)), special_bytes(load(p + 48))));
  return _mm_movemask_epi8(hits) != 0;
}
#else
unsigned special_mask(const char* p) {
  unsigned mask = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    if (growth_of(p[i]) != 0) mask |= 1u << i;
  }
  return mask;
}

bool any_special64(const char* p) {
  return (special_mask(p) | special_mask(p + 16) | special_mask(p + 32) | special_mask(p + 48)) !=
         0;
}
#endif

// The first 64-byte block at or after `p` with a byte to escape, or the last place with
// fewer than 64 bytes before `end`.
const char* skip_unspecial_baseline(const char* p, const char* end) {
  while (end - p >= 64 && !any_special64(p)) p += 64;
  return p;
}

#if defined(TARNWICK_ESCAPE_AVX2)
// A set of bytes that stop a skip, looked up by their two nibbles: each table gives a bit per
// group of the set's bytes, and a byte is in the set when the bits of its high and low nibble
// meet. Bytes from 0x80 have no bit in `by_high`.
struct NibbleStops {
  std::array<std::uint8_t, 16> by_high;
  std::array<std::uint8_t, 16> by_low;
};

// The bytes escape_result_text escapes. Groups: bit 0 for 0x22 0x27, bit 1 for 0x60, bit 2
// for 0x3C 0x3E, bit 3 for 0x0A.
constexpr NibbleStops kEscapedStops = {{8, 0, 1, 4, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                       {2, 0, 1, 0, 0, 0, 0, 1, 0, 0, 8, 0, 4, 0, 4, 0}};

// TextStops: bit 0 for 0x22 0x27, bit 1 for 0x60, bit 2 for 0x3C 0x3E, bit 3 for 0x5C.
constexpr NibbleStops kTextStops = {{0, 0, 1, 4, 0, 8, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                    {2, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 12, 0, 4, 0}};

__attribute__((target("avx2"), always_inline)) inline __m256i table_avx2(
    const std::array<std::uint8_t, 16>& table) {
  return _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data())));
}

// Each byte of the 32 at `at` whose nibbles' bits meet in the tables, as a nonzero byte.
__attribute__((target("avx2"), always_inline)) inline __m256i stops_avx2(const char* at,
                                                                         __m256i by_high,
                                                                         __m256i by_low) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i high = _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble);
  const __m256i low = _mm256_and_si256(x, nibble);
  return _mm256_and_si256(_mm256_shuffle_epi8(by_high, high), _mm256_shuffle_epi8(by_low, low));
}

// The first 64-byte block at or after `p` with a byte of `Stops`, or the last place with fewer
// than 64 bytes before `end`: a few shuffles a block instead of a comparison per byte.
template <const NibbleStops& Stops>
__attribute__((target("avx2"))) const char* skip_without_avx2(const char* p, const char* end) {
  const __m256i by_high = table_avx2(Stops.by_high);
  const __m256i by_low = table_avx2(Stops.by_low);
  for (; end - p >= 64; p += 64) {
    const __m256i hits =
        _mm256_or_si256(stops_avx2(p, by_high, by_low), stops_avx2(p + 32, by_high, by_low));
    if (!_mm256_testz_si256(hits, hits)) break;
  }
  return p;
}
#endif

const char* skip_unspecial(const char* p, const char* end) {
#if defined(TARNWICK_ESCAPE_AVX2)
  if (active_kernels() == Kernels::Avx2) return skip_without_avx2<kEscapedStops>(p, end);
#endif
  return skip_unspecial_baseline(p, end);
}

// How much longer `text` gets when escaped.
std::size_t total_growth(std::string_view text) {
  std::size_t grown = 0;
  std::size_t i = 0;
  for (; i + kBlock <= text.size(); i += kBlock) {
    // Runs without any byte to escape are passed 64 bytes at a time.
    i = static_cast<std::size_t>(skip_unspecial(text.data() + i, text.data() + text.size()) -
                                 text.data());
    if (i + kBlock > text.size()) break;
    for (unsigned mask = special_mask(text.data() + i); mask != 0; mask &= mask - 1) {
      grown += growth_of(text[i + static_cast<std::size_t>(std::countr_zero(mask))]);
    }
  }
  for (; i < text.size(); ++i) grown += growth_of(text[i]);
  return grown;
}

// The position of the last byte to escape before `end`; there is one.
std::size_t last_special_before(const char* data, std::size_t end) {
  while (end >= kBlock) {
    if (const unsigned mask = special_mask(data + end - kBlock); mask != 0) {
      return end - kBlock + (31 - static_cast<std::size_t>(std::countl_zero(mask)));
    }
    end -= kBlock;
  }
  while (growth_of(data[end - 1]) == 0) --end;
  return end - 1;
}

// Fills `data` (`size` bytes, the first `from` of them the text) from the back, moving the
// runs between escaped bytes whole, so each byte moves at most once.
void escape_from_back(char* data, std::size_t from, std::size_t size) {
  std::size_t to = size;
  while (to != from) {
    const std::size_t special = last_special_before(data, from);
    const std::size_t run = from - special - 1;
    to -= run;
    std::memmove(data + to, data + special + 1, run);
    const std::string_view replacement = replacement_for(data[special]);
    to -= replacement.size();
    replacement.copy(data + to, replacement.size());
    from = special;
  }
}

// The written form of a result, walked where it stands. It is compact, each object's keys
// are unique, and a string holds only its escapes (\" \\ \b \f \n \r \t \u00xx) and raw
// UTF-8, so a value ends where its brackets balance outside strings.

// The bytes that end a written string or start an escape in it.
struct StringStops {
  static bool is(char c) { return c == '"' || c == '\\'; }
#if defined(__SSE2__)
  static __m128i of(__m128i bytes) {
    return _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                        _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')));
  }
#endif
};

// Those, and the raw bytes a result text has escaped: ' ` < >.
struct TextStops {
  static bool is(char c) {
    return StringStops::is(c) || c == '\'' || c == '`' || c == '<' || c == '>';
  }
#if defined(__SSE2__)
  static __m128i of(__m128i bytes) {
    const auto is = [bytes](char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
    return _mm_or_si128(StringStops::of(bytes), _mm_or_si128(_mm_or_si128(is('\''), is('`')),
                                                             _mm_or_si128(is('<'), is('>'))));
  }
#endif
};

// Bit i is set when byte i of the 16 at `p` is one of `Stops`.
template <typename Stops>
unsigned stop_mask(const char* p) {
#if defined(__SSE2__)
  return static_cast<unsigned>(_mm_movemask_epi8(Stops::of(load(p))));
#else
  unsigned mask = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    if (Stops::is(p[i])) mask |= 1u << i;
  }
  return mask;
#endif
}

// The first 64-byte block at or after `p` with one of TextStops, or the last place with fewer
// than 64 bytes before `end`: a text's runs without stops are passed 64 bytes at a time.
const char* skip_quiet_text_baseline(const char* p, const char* end) {
#if defined(__SSE2__)
  while (end - p >= 64) {
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(TextStops::of(load(p)), TextStops::of(load(p + 16))),
                     _mm_or_si128(TextStops::of(load(p + 32)), TextStops::of(load(p + 48))));
    if (_mm_movemask_epi8(hits) != 0) break;
    p += 64;
  }
#else
  while (end - p >= 64 && (stop_mask<TextStops>(p) | stop_mask<TextStops>(p + 16) |
                           stop_mask<TextStops>(p + 32) | stop_mask<TextStops>(p + 48)) == 0) {
    p += 64;
  }
#endif
  return p;
}

const char* skip_quiet_text(const char* p, const char* end) {
#if defined(TARNWICK_ESCAPE_AVX2)
  if (active_kernels() == Kernels::Avx2) return skip_without_avx2<kTextStops>(p, end);
#endif
  return skip_quiet_text_baseline(p, end);
}

// The position of the first of `Stops` at or after `i`, or text.size().
template <typename Stops>
std::size_t find_stop(std::string_view text, std::size_t i) {
  for (; i + kBlock <= text.size(); i += kBlock) {
    if (const unsigned mask = stop_mask<Stops>(text.data() + i); mask != 0) {
      return i + static_cast<std::size_t>(std::countr_zero(mask));
    }
  }
  for (; i < text.size(); ++i) {
    if (Stops::is(text[i])) return i;
  }
  return text.size();
}

// What a text's stop becomes in the written form of the escaped text, padded to 8 bytes.
struct WrittenReplacement {
  char bytes[8];
  std::size_t size;
};
constexpr WrittenReplacement kWrittenQuote{"\\\\u0022", 7};
constexpr WrittenReplacement kWrittenLineFeed{"\\\\n", 3};
constexpr WrittenReplacement kWrittenApostrophe{"\\\\u0027", 7};
constexpr WrittenReplacement kWrittenBacktick{"\\\\u0060", 7};
constexpr WrittenReplacement kWrittenLess{"\\\\u003C", 7};
constexpr WrittenReplacement kWrittenGreater{"\\\\u003E", 7};

// The written result's bytes, copied to `out` only from the first change on: `out` is kept at
// a size with room ahead of what is written, so each change is two copies without checks.
class WrittenRewrite {
 public:
  WrittenRewrite(std::string_view text, std::string& out) : text_(text), out_(out) {}

  // The `length` bytes at `at` become `replacement`. Short runs and the replacement are
  // copied as fixed-size blocks, the room ahead taking their overrun.
  [[gnu::always_inline]] void replace(std::size_t at, std::size_t length,
                                      const WrittenReplacement& replacement) {
    const std::size_t run = at - copied_;
    make_room(run + kBlock + sizeof replacement.bytes);
    char* d = out_.data() + used_;
    if (run <= kBlock && copied_ + kBlock <= text_.size()) {
      std::memcpy(d, text_.data() + copied_, kBlock);
    } else {
      std::memcpy(d, text_.data() + copied_, run);
    }
    std::memcpy(d + run, replacement.bytes, sizeof replacement.bytes);
    used_ += run + replacement.size;
    copied_ = at + length;
  }

  bool finish() {
    if (!changed_) return false;
    const std::size_t rest = text_.size() - copied_;
    make_room(rest);
    std::memcpy(out_.data() + used_, text_.data() + copied_, rest);
    out_.resize(used_ + rest);
    return true;
  }

 private:
  [[gnu::always_inline]] void make_room(std::size_t size) {
    if (!changed_ || used_ + size > out_.size()) [[unlikely]] {
      grow_for(size);
    }
  }

  // The first change reserves room for the most the result can grow: ' ` " < > anywhere in
  // it as if each became a written \\u00XX (6 bytes more; a written \" grows by 5), and each
  // backslash as if it began a written \n (1 more). Untouched room costs no memory, and the
  // buffer never moves while it fills, so an old one never lives beside a larger new one.
  [[gnu::noinline]] void grow_for(std::size_t size) {
    if (!changed_) {
      changed_ = true;
      used_ = out_.size();
      const std::size_t most = total_growth(text_) / 5 * 6 + std::ranges::count(text_, '\\');
      grow_to(used_ + text_.size() + static_cast<std::size_t>(most) + 64);
    }
    if (used_ + size > out_.size()) grow_to(std::max(out_.size() + out_.size() / 2, used_ + size));
  }

  // The new bytes are written before they are read.
  void grow_to(std::size_t size) {
    out_.resize_and_overwrite(size, [](char*, std::size_t n) { return n; });
  }

  std::string_view text_;
  std::string& out_;
  std::size_t copied_ = 0;
  std::size_t used_ = 0;
  bool changed_ = false;
};

class WrittenResultWalk {
 public:
  WrittenResultWalk(std::string_view text, std::string& out) : text_(text), rewrite_(text, out) {}

  bool run() {
    if (text_.size() < 2 || text_.front() != '{') return false;
    std::size_t i = 1;
    while (i < text_.size() && at(i) != '}') {
      const std::string_view key = read_key(i);
      if (key == "\"content\"") {
        if (at(i) == '[') escape_content(i);
        break;
      }
      i = skip_value(i);
      if (at(i) == ',') ++i;
    }
    return rewrite_.finish();
  }

 private:
  // The byte at `i`, or 0 past the end (the walk stops there).
  [[nodiscard]] char at(std::size_t i) const { return i < text_.size() ? text_[i] : '\0'; }

  // The key at `i` with its quotes; `i` moves past its colon.
  std::string_view read_key(std::size_t& i) const {
    const std::size_t end = string_end(i);
    const std::string_view key = text_.substr(i, end - i);
    i = end + 1;
    return key;
  }

  // Just past the string whose opening quote is at `i`.
  std::size_t string_end(std::size_t i) const {
    for (i = find_stop<StringStops>(text_, i + 1); at(i) == '\\';
         i = find_stop<StringStops>(text_, i + 2)) {
    }
    return i + 1;
  }

  // Just past the value at `i`.
  std::size_t skip_value(std::size_t i) const {
    std::size_t depth = 0;
    for (; i < text_.size(); ++i) {
      switch (at(i)) {
        case '"':
          i = string_end(i) - 1;
          if (depth == 0) return i + 1;
          break;
        case '{':
        case '[':
          ++depth;
          break;
        case '}':
        case ']':
          if (depth == 0) return i;  // the end of a number or literal
          if (--depth == 0) return i + 1;
          break;
        case ',':
          if (depth == 0) return i;
          break;
        default:
          break;
      }
    }
    return i;
  }

  // The array at `i`: each object in it has its "text" string escaped.
  void escape_content(std::size_t i) {
    ++i;
    while (i < text_.size() && at(i) != ']') {
      i = at(i) == '{' ? escape_item(i) : skip_value(i);
      if (at(i) == ',') ++i;
    }
  }

  // The object at `i`; just past it.
  std::size_t escape_item(std::size_t i) {
    ++i;
    while (i < text_.size() && at(i) != '}') {
      const std::string_view key = read_key(i);
      i = key == "\"text\"" && at(i) == '"' ? escape_text(i) : skip_value(i);
      if (at(i) == ',') ++i;
    }
    return i + 1;
  }

  // The string at `i`, its bytes rewritten as the writer writes the escaped text; just past
  // it. Its stops are taken sixteen bytes at a time, each block's found at once.
  std::size_t escape_text(std::size_t i) {
    ++i;
    while (i + kBlock <= text_.size()) {
      unsigned mask = stop_mask<TextStops>(text_.data() + i);
      if (mask == 0) {
        // A run without stops, likely long: passed 64 bytes at a time.
        i = static_cast<std::size_t>(
            skip_quiet_text(text_.data() + i + kBlock, text_.data() + text_.size()) - text_.data());
        continue;
      }
      std::size_t next = i + kBlock;
      while (mask != 0) {
        const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(mask));
        mask &= mask - 1;
        const std::size_t after = take_stop(at);
        if (after == 0) return at + 1;  // the closing quote
        if (after > at + 1) {
          // An escape: its second byte is no stop of its own.
          if (after >= next) {
            next = after;
            break;
          }
          mask &= ~((1u << (after - i)) - 1);
        }
      }
      i = next;
    }
    while (i < text_.size()) {
      if (!TextStops::is(text_[i])) {
        ++i;
        continue;
      }
      const std::size_t after = take_stop(i);
      if (after == 0) return i + 1;
      i = after;
    }
    return i;
  }

  // The stop at `pos` inside a text, rewritten; just past it, or 0 at the closing quote.
  std::size_t take_stop(std::size_t pos) {
    switch (at(pos)) {
      case '"':
        return 0;
      case '\\':
        if (at(pos + 1) == '"') {
          rewrite_.replace(pos, 2, kWrittenQuote);
        } else if (at(pos + 1) == 'n') {
          rewrite_.replace(pos, 2, kWrittenLineFeed);
        }
        return pos + 2;
      case '\'':
        rewrite_.replace(pos, 1, kWrittenApostrophe);
        break;
      case '`':
        rewrite_.replace(pos, 1, kWrittenBacktick);
        break;
      case '<':
        rewrite_.replace(pos, 1, kWrittenLess);
        break;
      default:  // '>'
        rewrite_.replace(pos, 1, kWrittenGreater);
        break;
    }
    return pos + 1;
  }

  std::string_view text_;
  WrittenRewrite rewrite_;
};

}  // namespace

bool escape_written_result_texts(std::string_view result, std::string& out) {
  return WrittenResultWalk(result, out).run();
}

void escape_result_text(std::string& text) {
  // The common text has nothing to escape: it is only read, sixteen bytes at a time.
  const std::size_t grown = total_growth(text);
  if (grown == 0) return;
  const std::size_t size = text.size();
  text.resize(size + grown);
  escape_from_back(text.data(), size, text.size());
}

// Widens each string once, in place where the allocator can.
void escape_result_texts(JsonValue& document) {
  JsonValue* result = document.find("result");
  if (result == nullptr) return;
  JsonValue* content = result->find("content");
  if (content == nullptr || !content->is_array()) return;
  for (JsonValue& item : content->as_array()) {
    JsonValue* text = item.find("text");
    if (text == nullptr || !text->is_string()) continue;
    const std::size_t size = text->as_string().size();
    const std::size_t grown = total_growth(text->as_string());
    if (grown != 0) escape_from_back(text->resize_string(size + grown), size, size + grown);
  }
}

}  // namespace tarnwick
