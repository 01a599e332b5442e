/*
 * Brings text into NFC in three passes over one string: decompose every code point, sort the
 * combining marks, then compose in place. The order matters, since composition relies on marks
 * already being sorted by class to tell which ones are blocked. Hangul is computed, while other
 * characters are found by binary search in tables that must be sorted by their keys.
 */
#include "idna/unicode_normalization.h"

#include <algorithm>

#include "idna/idna_tables.h"
#include "idna/unicode_ranges.h"

namespace tarnwick {
namespace {

using idna_tables::Composition;
using idna_tables::Decomposition;

// Hangul syllables are composed and decomposed by arithmetic.
constexpr char32_t kSBase = 0xAC00;
constexpr char32_t kLBase = 0x1100;
constexpr char32_t kVBase = 0x1161;
// One below the first trailing consonant, so that a trailing index of 0 can mean none.
constexpr char32_t kTBase = 0x11A7;
constexpr char32_t kLCount = 19;
constexpr char32_t kVCount = 21;
constexpr char32_t kTCount = 28;
constexpr char32_t kNCount = kVCount * kTCount;
constexpr char32_t kSCount = kLCount * kNCount;

void append_decomposition(std::u32string& out, char32_t c) {
  if (c >= kSBase && c < kSBase + kSCount) {
    // U+D55C has index 10588, which gives U+1112, U+1161 and, with remainder 4, U+11AB.
    const char32_t index = c - kSBase;
    out.push_back(kLBase + index / kNCount);
    out.push_back(kVBase + (index % kNCount) / kTCount);
    if (index % kTCount != 0) out.push_back(kTBase + index % kTCount);
    return;
  }
  const auto table = idna_tables::kDecompositions;
  auto it =
      std::lower_bound(table.begin(), table.end(), c,
                       [](const Decomposition& d, char32_t value) { return d.code_point < value; });
  if (it == table.end() || it->code_point != c) {
    out.push_back(c);
    return;
  }
  // The parts are appended without being decomposed again, so a table entry has to hold the full
  // decomposition.
  const auto parts = idna_tables::kDecompositionData.subspan(it->offset, it->length);
  out.append(parts.begin(), parts.end());
}

// Sorts each run of non-starters by combining class, keeping the order of equal classes.
void order_canonically(std::u32string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (combining_class(text[i]) == 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && combining_class(text[end]) != 0) ++end;
    // Stability is required: swapping two marks of the same class would change the text's meaning.
    std::stable_sort(text.begin() + static_cast<std::ptrdiff_t>(i),
                     text.begin() + static_cast<std::ptrdiff_t>(end), [](char32_t a, char32_t b) {
                       return combining_class(a) < combining_class(b);
                     });
    i = end;
  }
}

// The primary composite of `first` and `second`, or 0.
char32_t compose_pair(char32_t first, char32_t second) {
  if (first >= kLBase && first < kLBase + kLCount && second >= kVBase &&
      second < kVBase + kVCount) {
    return kSBase + ((first - kLBase) * kVCount + (second - kVBase)) * kTCount;
  }
  // Only a syllable without a trailing consonant, at a multiple of 28, can take one.
  if (first >= kSBase && first < kSBase + kSCount && (first - kSBase) % kTCount == 0 &&
      second > kTBase && second < kTBase + kTCount) {
    return first + (second - kTBase);
  }
  const auto table = idna_tables::kCompositions;
  auto it = std::lower_bound(table.begin(), table.end(), std::pair(first, second),
                             [](const Composition& c, std::pair<char32_t, char32_t> key) {
                               return std::pair(c.first, c.second) < key;
                             });
  if (it == table.end() || it->first != first || it->second != second) return 0;
  return it->composite;
}

// Reads and writes the same string; write never passes read, so no unread character is
// overwritten.
void compose(std::u32string& text) {
  if (text.empty()) return;
  std::size_t starter = std::u32string::npos;  // where the last starter was written
  std::uint8_t last_class = 0;
  std::size_t write = 0;
  for (std::size_t read = 0; read < text.size(); ++read) {
    const char32_t c = text[read];
    const std::uint8_t cc = combining_class(c);
    // Not blocked: nothing between the starter and c, or everything between has a lower class.
    const bool adjacent = starter != std::u32string::npos && write == starter + 1;
    // A second mark of the same class fails this test and stays separate, as does a starter that
    // follows an uncomposed mark.
    if (starter != std::u32string::npos && (adjacent || (last_class != 0 && last_class < cc))) {
      if (const char32_t composite = compose_pair(text[starter], c); composite != 0) {
        // Neither write nor last_class changes, so the next mark is tried against the new
        // composite: a, U+0323, U+0302 becomes U+1EA1 and then U+1EAD.
        text[starter] = composite;
        continue;
      }
    }
    if (cc == 0) {
      starter = write;
      last_class = 0;
    } else {
      last_class = cc;
    }
    text[write++] = c;
  }
  text.resize(write);
}

}  // namespace

std::uint8_t combining_class(char32_t c) {
  // Code points below U+0300 all have class 0, which spares most Latin text the search.
  if (c < 0x300) return 0;
  const auto* range = find_range(idna_tables::kCombiningClasses, c);
  return range ? range->value : 0;
}

std::u32string to_nfc(std::u32string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (char32_t c : text) append_decomposition(out, c);
  order_canonically(out);
  compose(out);
  return out;
}

}  // namespace tarnwick
