#include "base/text.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "base/cpu_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TARNWICK_TEXT_KERNELS 1
#endif

namespace tarnwick {

namespace {

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0 when it is ill-formed.
// `*code_point` receives the scalar value. Follows the table of well-formed byte sequences.
std::size_t decode_one(std::string_view s, char32_t* code_point) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) {
    *code_point = b0;
    return 1;
  }
  std::size_t length;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  char32_t value;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    value = b0 & 0x0F;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    value = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) return 0;
    value = (value << 6) | (b & 0x3F);
  }
  *code_point = value;
  return length;
}

// Number of bytes of the maximal ill-formed prefix to replace by one U+FFFD.
std::size_t ill_formed_length(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t length = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
  if (b0 < 0xC2 || b0 > 0xF4) return 1;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (b0 == 0xE0) low = 0xA0;
  if (b0 == 0xED) high = 0x9F;
  if (b0 == 0xF0) low = 0x90;
  if (b0 == 0xF4) high = 0x8F;
  std::size_t i = 1;
  for (; i < length && i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) break;
  }
  return i;
}

// Whether the 64 bytes at `p` are all ASCII, tested as one.
[[gnu::always_inline]] inline bool ascii64(const char* p) {
  std::uint64_t w[8];
  std::memcpy(w, p, sizeof w);
  return ((w[0] | w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) & 0x8080808080808080ULL) == 0;
}

// Length of the white-space character that ends just before `end` in `text`, or 0.
std::size_t trailing_white_space_length(std::string_view text) {
  std::size_t start = text.size();
  // Back up over continuation bytes to the lead byte (at most 3 of them).
  while (start > 0 && text.size() - start < 4) {
    --start;
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) break;
  }
  char32_t c;
  std::size_t length = decode_one(text.substr(start), &c);
  if (length != text.size() - start || !is_unicode_white_space(c)) return 0;
  return length;
}

}  // namespace

bool is_unicode_white_space(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

namespace {

bool is_valid_utf8_baseline(std::string_view bytes) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p != end) {
    // Skip ASCII a block at a time: most protocol text is ASCII.
    if (end - p >= 64 && ascii64(p)) {
      p += 64;
      continue;
    }
#if defined(__SSE2__)
    // Else straight to the next non-ASCII byte of the 16 ahead.
    if (end - p >= 16) {
      const auto non_ascii = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
      if (non_ascii == 0) {
        p += 16;
        continue;
      }
      p += std::countr_zero(non_ascii);
    } else if (static_cast<unsigned char>(*p) < 0x80) {
      ++p;
      continue;
    }
#else
    if (static_cast<unsigned char>(*p) < 0x80) {
      ++p;
      continue;
    }
#endif
    const std::size_t length = utf8_sequence_length(p, end);
    if (length == 0) return false;
    p += length;
  }
  return true;
}

#if defined(TARNWICK_TEXT_KERNELS)

#define TARNWICK_UTF8_AVX2 __attribute__((target("avx2")))
#define TARNWICK_UTF8_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// 32 bytes at a time, without a branch per character: each byte and the one before it are
// classed by three 16-entry tables (the earlier byte's high and low nibble, this byte's high
// nibble); a bit set in all three names a fault that pair may be. The bits:
constexpr std::uint8_t kTooShort = 1 << 0;      // a lead or ASCII where a continuation must be
constexpr std::uint8_t kTooLong = 1 << 1;       // a continuation after ASCII
constexpr std::uint8_t kOverlong3 = 1 << 2;     // E0 then 80-9F
constexpr std::uint8_t kTooLarge = 1 << 3;      // F4 then 90-BF, or F5-FF
constexpr std::uint8_t kSurrogate = 1 << 4;     // ED then A0-BF
constexpr std::uint8_t kOverlong2 = 1 << 5;     // C0 or C1
constexpr std::uint8_t kTooLarge1000 = 1 << 6;  // F5-FF then 80-8F
constexpr std::uint8_t kOverlong4 = 1 << 6;     // F0 then 80-8F
constexpr std::uint8_t kTwoConts = 1 << 7;      // a continuation after a continuation
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

alignas(16) constexpr std::uint8_t kByte1High[16] = {
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTwoConts,
    kTwoConts,
    kTwoConts,
    kTwoConts,
    kTooShort | kOverlong2,
    kTooShort,
    kTooShort | kOverlong3 | kSurrogate,
    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
alignas(16) constexpr std::uint8_t kByte1Low[16] = {kCarry | kOverlong3 | kOverlong2 | kOverlong4,
                                                    kCarry | kOverlong2,
                                                    kCarry,
                                                    kCarry,
                                                    kCarry | kTooLarge,
                                                    kCarry | kTooLarge | kTooLarge1000,
                                                    kCarry | kTooLarge | kTooLarge1000,
                                                    kCarry | kTooLarge | kTooLarge1000,
                                                    kCarry | kTooLarge | kTooLarge1000,
                                                    kCarry | kTooLarge | kTooLarge1000,
                                                    kCarry | kTooLarge | kTooLarge1000,
                                                    kCarry | kTooLarge | kTooLarge1000,
                                                    kCarry | kTooLarge | kTooLarge1000,
                                                    kCarry | kTooLarge | kTooLarge1000 | kSurrogate,
                                                    kCarry | kTooLarge | kTooLarge1000,
                                                    kCarry | kTooLarge | kTooLarge1000};
alignas(16) constexpr std::uint8_t kByte2High[16] = {
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort};
// A block ends inside a character when its last byte is a lead, or one of the two before it
// leads a longer one: what the bytes exceed here.
alignas(32) constexpr std::uint8_t kLastLeads[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,     0xFF,     0xFF,    0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,     0xFF,     0xFF,    0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0 - 1, 0xE0 - 1, 0xC0 - 1};

TARNWICK_UTF8_AVX2_INLINE __m256i table16(const std::uint8_t* table) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
}

// The bytes of `input` moved up by N, the last N of `previous` in front.
template <int N>
TARNWICK_UTF8_AVX2_INLINE __m256i earlier(__m256i input, __m256i previous) {
  return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(previous, input, 0x21), 16 - N);
}

// The faults of the block `input` after the block `previous` (nonzero bytes where any).
TARNWICK_UTF8_AVX2_INLINE __m256i block_faults(__m256i input, __m256i previous) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i prev1 = earlier<1>(input, previous);
  const __m256i byte_1_high = _mm256_shuffle_epi8(
      table16(kByte1High), _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble));
  const __m256i byte_1_low =
      _mm256_shuffle_epi8(table16(kByte1Low), _mm256_and_si256(prev1, nibble));
  const __m256i byte_2_high = _mm256_shuffle_epi8(
      table16(kByte2High), _mm256_and_si256(_mm256_srli_epi16(input, 4), nibble));
  const __m256i pair_faults =
      _mm256_and_si256(_mm256_and_si256(byte_1_high, byte_1_low), byte_2_high);
  // Third and fourth bytes of a character must be continuations; kTwoConts is expected there.
  const __m256i third = _mm256_subs_epu8(earlier<2>(input, previous), _mm256_set1_epi8(0x60));
  const __m256i fourth = _mm256_subs_epu8(earlier<3>(input, previous), _mm256_set1_epi8(0x70));
  const __m256i must_continue =
      _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
  return _mm256_xor_si256(must_continue, pair_faults);
}

TARNWICK_UTF8_AVX2_INLINE void check_block(__m256i input, __m256i& faults, __m256i& previous,
                                           __m256i& incomplete) {
  if (_mm256_movemask_epi8(input) == 0) {
    faults = _mm256_or_si256(faults, incomplete);  // ASCII: a character cut before it
    incomplete = _mm256_setzero_si256();
  } else {
    faults = _mm256_or_si256(faults, block_faults(input, previous));
    incomplete =
        _mm256_subs_epu8(input, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLastLeads)));
  }
  previous = input;
}

TARNWICK_UTF8_AVX2 bool is_valid_utf8_avx2(const char* p, const char* end) {
  __m256i faults = _mm256_setzero_si256();
  __m256i previous = _mm256_setzero_si256();
  __m256i incomplete = _mm256_setzero_si256();
  while (end - p >= 32) {
    // ASCII two blocks at a time; a fault stops the check at the next such test.
    if (end - p >= 64) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
      if (_mm256_movemask_epi8(_mm256_or_si256(a, b)) == 0) {
        faults = _mm256_or_si256(faults, incomplete);
        incomplete = _mm256_setzero_si256();
        previous = b;
        p += 64;
        continue;
      }
      check_block(a, faults, previous, incomplete);
      check_block(b, faults, previous, incomplete);
      p += 64;
      if (!_mm256_testz_si256(faults, faults)) return false;
      continue;
    }
    check_block(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), faults, previous,
                incomplete);
    p += 32;
  }
  if (p != end) {
    // The last bytes, padded with ASCII spaces: a character they cut is a fault.
    char tail[32];
    std::memset(tail, ' ', sizeof tail);
    std::memcpy(tail, p, static_cast<std::size_t>(end - p));
    check_block(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(tail)), faults, previous,
                incomplete);
  }
  faults = _mm256_or_si256(faults, incomplete);
  return _mm256_testz_si256(faults, faults);
}

#undef TARNWICK_UTF8_AVX2
#undef TARNWICK_UTF8_AVX2_INLINE

#endif

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  switch (active_kernels()) {
#if defined(TARNWICK_TEXT_KERNELS)
    case Kernels::Avx2:
      return is_valid_utf8_avx2(bytes.data(), bytes.data() + bytes.size());
#endif
    default:
      return is_valid_utf8_baseline(bytes);
  }
}

namespace {

// Where the check of `text` may stop before more bytes arrive: before the last character
// when its lead byte announces more bytes than have come. A cut there splits no well-formed
// character and hides no fault: the piece before it ends with a whole character or fails
// on its own.
std::size_t complete_characters_end(std::string_view text) {
  const std::size_t size = text.size();
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const auto byte = static_cast<unsigned char>(text[size - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? size - back : size;
  }
  return size;
}

}  // namespace

void GrowingUtf8Check::check(std::string_view text, bool complete) {
  if (!valid_) return;
  const std::string_view unchecked = text.substr(checked_);
  const std::size_t end = complete ? unchecked.size() : complete_characters_end(unchecked);
  valid_ = is_valid_utf8(unchecked.substr(0, end));
  checked_ += end;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t c;
    std::size_t length = decode_one(text.substr(begin), &c);
    if (length == 0 || !is_unicode_white_space(c)) break;
    begin += length;
  }
  text.remove_prefix(begin);
  while (!text.empty()) {
    std::size_t length = trailing_white_space_length(text);
    if (length == 0) break;
    text.remove_suffix(length);
  }
  return text;
}

std::vector<std::string> split_white_space(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t i = 0;
  std::size_t piece_start = std::string_view::npos;
  while (i < text.size()) {
    char32_t c;
    std::size_t length = decode_one(text.substr(i), &c);
    if (length == 0) length = 1, c = 0xFFFD;  // not reached for valid UTF-8
    if (is_unicode_white_space(c)) {
      if (piece_start != std::string_view::npos) {
        pieces.emplace_back(text.substr(piece_start, i - piece_start));
        piece_start = std::string_view::npos;
      }
    } else if (piece_start == std::string_view::npos) {
      piece_start = i;
    }
    i += length;
  }
  if (piece_start != std::string_view::npos) pieces.emplace_back(text.substr(piece_start));
  return pieces;
}

std::string to_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    char32_t c;
    std::size_t length = decode_one(bytes.substr(i), &c);
    if (length > 0) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out.append("\xEF\xBF\xBD");
      i += ill_formed_length(bytes.substr(i));
    }
  }
  return out;
}

std::u32string decode_utf8(std::string_view bytes, std::vector<std::size_t>* offsets) {
  std::u32string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (offsets != nullptr) offsets->push_back(i);
    char32_t c;
    if (const std::size_t length = decode_one(bytes.substr(i), &c); length > 0) {
      out.push_back(c);
      i += length;
    } else {
      out.push_back(0xFFFD);
      i += ill_formed_length(bytes.substr(i));
    }
  }
  return out;
}

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

}  // namespace tarnwick
