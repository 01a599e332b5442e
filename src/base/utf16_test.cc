/*
 * Runs both conversions over tables of input and exact expected output. The cases cover one to
 * four byte sequences, surrogates that are unpaired or in the wrong order, and truncated or
 * invalid bytes.
 */
#include "base/utf16.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(Utf16Test, ConvertsToUtf8AndReplacesUnpairedSurrogates) {
  struct Case {
    std::u16string units;
    std::string text;
    bool well_formed;
  };
  const Case cases[] = {
      {u"", "", true},
      {u"plain", "plain", true},
      {u"\u00e9\u20ac", "\xC3\xA9\xE2\x82\xAC", true},
      {u"\U0001F600", "\xF0\x9F\x98\x80", true},
      {std::u16string(1, char16_t{0xD83D}), "\xEF\xBF\xBD", false},
      {std::u16string{u'a', char16_t{0xDE00}, u'b'}, "a\xEF\xBF\xBD" "b", false},
      // A high surrogate followed by another high one: the first is unpaired, the pair
      // after it is whole.
      {std::u16string{char16_t{0xD83D}, char16_t{0xD83D}, char16_t{0xDE00}},
       "\xEF\xBF\xBD\xF0\x9F\x98\x80", false},
      {std::u16string{char16_t{0xDE00}, char16_t{0xD83D}}, "\xEF\xBF\xBD\xEF\xBF\xBD", false},
      {std::u16string(1, char16_t{0}), std::string(1, '\0'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Utf8Conversion converted = utf16_to_utf8(c.units);
    EXPECT_EQ(c.text, converted.text);
    EXPECT_EQ(c.well_formed, converted.well_formed);
  }
}

TEST(Utf16Test, ConvertsFromUtf8AndReplacesIllFormedSequences) {
  struct Case {
    std::string text;
    std::u16string units;
  };
  // The encoded surrogate gives three replacements since 0xA0 cannot follow 0xED, which leaves
  // each byte ill-formed by itself; the cut-off E2 82 is one sequence and gives one.
  const Case cases[] = {
      {"", u""},
      {"a\xC3\xA9\xE2\x82\xAC", u"a\u00e9\u20ac"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"a\xFF" "b", u"a\uFFFDb"},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate is not UTF-8
      {"\xE2\x82", u"\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.units, utf8_to_utf16(c.text));
  }
}

}  // namespace
}  // namespace tarnwick
