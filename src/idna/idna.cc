/*
 * Converts a Unicode domain to ASCII in stages: the whole text is mapped and normalised to NFC,
 * then split at dots, and each label is decoded if it carries the ACE prefix and checked on its
 * own. The bidirectional rules wait until all labels are known, because one right-to-left label
 * subjects the others to them too. Only then are the labels encoded and joined again. The first
 * failure ends the work with its message.
 */
#include "idna/idna.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "idna/idna_tables.h"
#include "idna/punycode.h"
#include "idna/unicode_normalization.h"
#include "idna/unicode_ranges.h"

namespace tarnwick {
namespace {

using idna_tables::BidiClass;
using idna_tables::IdnaStatus;
using idna_tables::JoiningType;
using idna_tables::MappingRange;

constexpr char32_t kZeroWidthNonJoiner = 0x200C;
constexpr char32_t kZeroWidthJoiner = 0x200D;
constexpr std::uint8_t kVirama = 9;
constexpr std::u32string_view kAcePrefix = U"xn--";

// Finds the range holding `c` by its start alone, so the table must be sorted by `first`. If
// neighbouring ranges began at 0x61 and 0x7B, 0x63 would stop upper_bound at the second, and the
// step back would give the first.
const MappingRange& mapping_of(char32_t c) {
  const auto table = idna_tables::kMappingRanges;
  auto after =
      std::upper_bound(table.begin(), table.end(), c,
                       [](char32_t value, const MappingRange& r) { return value < r.first; });
  return *(after - 1);  // the table starts at U+0000
}

// The mapping step: mapped code points replaced, ignored ones removed, valid ones kept. A
// disallowed code point is an error here, before normalisation could hide it.
std::optional<std::u32string> map_code_points(std::u32string_view domain) {
  std::u32string out;
  out.reserve(domain.size());
  for (char32_t c : domain) {
    const MappingRange& range = mapping_of(c);
    switch (range.status) {
      case IdnaStatus::Mapped: {
        // The replacement is a slice of one shared array, so a single code point can grow into
        // several.
        const auto mapped = idna_tables::kMappingData.subspan(range.offset, range.length);
        out.append(mapped.begin(), mapped.end());
        break;
      }
      case IdnaStatus::Ignored:
        break;
      case IdnaStatus::Disallowed:
        return std::nullopt;
      case IdnaStatus::Valid:
      // Keeping deviation characters such as U+00DF is the nontransitional choice. It also lets
      // the zero width joiners through to passes_joiner_rules, which judges them by context.
      case IdnaStatus::Deviation:
        out.push_back(c);
        break;
    }
  }
  return out;
}

BidiClass bidi_class(char32_t c) {
  const auto* range = find_range(idna_tables::kBidiClasses, c);
  // A code point outside every listed range counts as left-to-right.
  return range ? static_cast<BidiClass>(range->value) : BidiClass::L;
}

JoiningType joining_type(char32_t c) {
  const auto* range = find_range(idna_tables::kJoiningTypes, c);
  return range ? static_cast<JoiningType>(range->value) : JoiningType::None;
}

bool is_mark(char32_t c) {
  return find_range(idna_tables::kMarks, c) != nullptr;
}

// A zero width non-joiner between (L or D) T* and T* (R or D), skipping transparent letters.
bool joins_by_context(std::u32string_view label, std::size_t at) {
  // In U+0628 U+064B U+200C U+064B U+0627 with `at` 2, `before` steps back to 1 and `after`
  // forward to 4, passing the marks. U+0628 is dual-joining and U+0627 joins to the right, so the
  // non-joiner is accepted.
  std::size_t before = at;
  while (before > 0 && joining_type(label[before - 1]) == JoiningType::Transparent) --before;
  if (before == 0) return false;
  const JoiningType left = joining_type(label[before - 1]);
  if (left != JoiningType::Left && left != JoiningType::Dual) return false;
  std::size_t after = at + 1;
  while (after < label.size() && joining_type(label[after]) == JoiningType::Transparent) ++after;
  if (after == label.size()) return false;
  const JoiningType right = joining_type(label[after]);
  return right == JoiningType::Right || right == JoiningType::Dual;
}

// The joiner rules: each zero width joiner after a virama, each non-joiner after a virama or
// between joining letters.
bool passes_joiner_rules(std::u32string_view label) {
  for (std::size_t i = 0; i < label.size(); ++i) {
    const char32_t c = label[i];
    if (c != kZeroWidthJoiner && c != kZeroWidthNonJoiner) continue;
    // Only the code point directly before counts: in virama, joiner, joiner, the second joiner
    // follows a joiner and fails.
    if (i > 0 && combining_class(label[i - 1]) == kVirama) continue;
    if (c == kZeroWidthNonJoiner && joins_by_context(label, i)) continue;
    return false;
  }
  return true;
}

bool is_rtl(BidiClass c) {
  return c == BidiClass::R || c == BidiClass::AL;
}

// Arabic digits (AN) alone are enough to bring the whole domain under the rules.
bool is_bidi_domain(const std::vector<std::u32string>& labels) {
  for (const auto& label : labels) {
    for (char32_t c : label) {
      const BidiClass b = bidi_class(c);
      if (is_rtl(b) || b == BidiClass::AN) return true;
    }
  }
  return false;
}

bool allowed_in_rtl(BidiClass c) {
  switch (c) {
    case BidiClass::R:
    case BidiClass::AL:
    case BidiClass::AN:
    case BidiClass::EN:
    case BidiClass::ES:
    case BidiClass::CS:
    case BidiClass::ET:
    case BidiClass::ON:
    case BidiClass::BN:
    case BidiClass::NSM:
      return true;
    default:
      return false;
  }
}

bool allowed_in_ltr(BidiClass c) {
  switch (c) {
    case BidiClass::L:
    case BidiClass::EN:
    case BidiClass::ES:
    case BidiClass::CS:
    case BidiClass::ET:
    case BidiClass::ON:
    case BidiClass::BN:
    case BidiClass::NSM:
      return true;
    default:
      return false;
  }
}

// The six rules of a label in a domain with right-to-left text.
bool passes_bidi_rules(std::u32string_view label) {
  // Empty labels, such as the one after a trailing dot, have no first character to judge.
  if (label.empty()) return true;
  const BidiClass first = bidi_class(label.front());
  if (first != BidiClass::L && !is_rtl(first)) return false;
  const bool rtl = is_rtl(first);
  // Trailing marks don't decide how a label ends: for U+05D0 U+0300, `end` drops to 1 and U+05D0
  // is the last character.
  std::size_t end = label.size();
  while (end > 0 && bidi_class(label[end - 1]) == BidiClass::NSM) --end;
  if (end == 0) return false;
  const BidiClass last = bidi_class(label[end - 1]);
  bool has_en = false;
  bool has_an = false;
  for (char32_t c : label) {
    const BidiClass b = bidi_class(c);
    if (!(rtl ? allowed_in_rtl(b) : allowed_in_ltr(b))) return false;
    has_en = has_en || b == BidiClass::EN;
    has_an = has_an || b == BidiClass::AN;
  }
  // Mixing EN and AN digits needs a test only here, since allowed_in_ltr already refuses AN.
  if (rtl) {
    return (is_rtl(last) || last == BidiClass::EN || last == BidiClass::AN) && !(has_en && has_an);
  }
  return last == BidiClass::L || last == BidiClass::EN;
}

// The validity criteria that do not look at other labels: why the label fails them, or
// nullptr.
const char* label_error(std::u32string_view label) {
  if (label.empty()) return nullptr;
  if (is_mark(label.front())) return "domain label begins with a combining mark";
  for (char32_t c : label) {
    const IdnaStatus status = mapping_of(c).status;
    // Text from an "xn--" label has skipped map_code_points, so its statuses are tested here: a
    // decoded capital letter is Mapped and fails. A dot can only come from such a label too, as
    // the rest was split at dots.
    if (c == '.' || (status != IdnaStatus::Valid && status != IdnaStatus::Deviation)) {
      return "code point not valid in a domain label";
    }
  }
  if (!passes_joiner_rules(label)) return "zero width joiner or non-joiner out of context";
  return nullptr;
}

struct Label {
  std::u32string text;             // Unicode form
  std::optional<std::string> ace;  // the original "xn--" form, kept when it was valid
};

// The label's Unicode form; an "xn--" label is decoded and must be in NFC.
std::optional<Label> convert_label(std::u32string_view label) {
  // A lowercase comparison is enough because mapping has already lowercased ASCII letters.
  if (!label.starts_with(kAcePrefix)) return Label{std::u32string(label), std::nullopt};
  std::string ace;
  for (char32_t c : label) {
    if (c >= 0x80) return std::nullopt;
    ace.push_back(static_cast<char>(c));
  }
  auto decoded = punycode_decode(std::string_view(ace).substr(kAcePrefix.size()));
  // The NFC test stops a label from decoding to a spelling that normalisation would have changed.
  if (!decoded || decoded->empty() || to_nfc(*decoded) != *decoded) return std::nullopt;
  return Label{std::move(*decoded), std::move(ace)};
}

// The pieces are views into `text`, which must outlive them. There is always at least one: "a."
// gives "a" and an empty label, and empty text gives one empty label.
std::vector<std::u32string_view> split_labels(std::u32string_view text) {
  std::vector<std::u32string_view> labels;
  std::size_t start = 0;
  for (std::size_t dot = text.find('.'); dot != std::u32string_view::npos;
       dot = text.find('.', start)) {
    labels.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
  labels.push_back(text.substr(start));
  return labels;
}

Result<std::string> to_ascii_label(const Label& label) {
  // A label that arrived in ACE form goes out as it came, without being encoded again.
  if (label.ace) return *label.ace;
  const bool ascii =
      std::all_of(label.text.begin(), label.text.end(), [](char32_t c) { return c < 0x80; });
  if (ascii) return std::string(label.text.begin(), label.text.end());
  auto encoded = punycode_encode(label.text);
  if (!encoded) return fail("label too long for Punycode");
  return "xn--" + *encoded;
}

}  // namespace

Result<std::string> domain_to_ascii(std::u32string_view domain) {
  const auto mapped = map_code_points(domain);
  if (!mapped) return fail("disallowed code point in domain");
  const std::u32string normalized = to_nfc(*mapped);
  std::vector<Label> labels;
  std::vector<std::u32string> texts;
  for (std::u32string_view piece : split_labels(normalized)) {
    auto label = convert_label(piece);
    if (!label) return fail("invalid Punycode label");
    if (const char* error = label_error(label->text)) return fail(error);
    // The text is copied before the next line moves the label away; is_bidi_domain needs the texts
    // of the complete domain.
    texts.push_back(label->text);
    labels.push_back(std::move(*label));
  }
  if (is_bidi_domain(texts)) {
    for (const auto& text : texts) {
      if (!passes_bidi_rules(text)) return fail("domain breaks the bidirectional text rules");
    }
  }
  std::string out;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    auto ascii = to_ascii_label(labels[i]);
    if (!ascii) return ascii;
    if (i > 0) out.push_back('.');
    out += *ascii;
  }
  // Non-empty input can end here as well: a lone soft hyphen (U+00AD) is removed by the mapping.
  if (out.empty()) return fail("empty host");
  return out;
}

}  // namespace tarnwick
