#include "idna/idna.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "idna/punycode.h"
#include "idna/unicode_normalization.h"

namespace tarnwick {
namespace {

TEST(DomainToAsciiTest, JoinerAndBidiRules) {
  struct RuleCase {
    std::u32string domain;
    const char* error;  // nullptr: valid
  };
  const char* kJoiner = "zero width joiner or non-joiner out of context";
  const char* kBidi = "domain breaks the bidirectional text rules";
  const RuleCase cases[] = {
      {U"a\u094d\u200db", nullptr},  // joiner after a virama
      {U"a\u094d\u200cb", nullptr},
      {U"a\u200db", kJoiner},
      {U"a\u094d\u200d\u200db", kJoiner},            // the second one follows no virama
      {U"\u0628\u200c\u0628", nullptr},              // non-joiner between dual-joining letters
      {U"\u0628\u064b\u200c\u064b\u0627", nullptr},  // transparent marks skipped
      {U"\u0627\u200c\u0628", kJoiner},              // U+0627 joins only to the right
      {U"\u0628\u200c", kJoiner},
      {U"\u0628\u200c\ube64\u0628", kJoiner},
      {U"\u0628\u200c\u0628\u200c", kJoiner},
      {U"\u05d0\u05d1", nullptr},
      {U"a.\u05d0\u05d1", nullptr},
      {U"\u05d0\u05d11", nullptr},     // RTL label may end in a European digit
      {U"\u05d0\u0300", nullptr},      // ... or in marks after a right-to-left letter
      {U"1.\u05d0", kBidi},            // every label must begin with L, R or AL
      {U"a1-.\u05d0", kBidi},          // an LTR label must end in L or EN
      {U"a\u05d0.com", kBidi},         // no R in an LTR label
      {U"\u05d0a", kBidi},             // no L in an RTL label
      {U"\u0627\u0661\u0031", kBidi},  // not both AN and EN
      {U"\u0661\u0662.a", kBidi},      // AN is no first letter
      {U"\u05d0-", kBidi},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(encode_utf8(c.domain));
    auto ascii = domain_to_ascii(c.domain);
    if (c.error == nullptr) {
      EXPECT_TRUE(ascii.has_value()) << ascii.error().message();
    } else {
      ASSERT_FALSE(ascii.has_value()) << *ascii;
      EXPECT_EQ(c.error, ascii.error().message());
    }
  }
}

TEST(PunycodeTest, EncodesAndDecodesTheRfcSamples) {
  struct Sample {
    std::u32string text;
    const char* encoded;
  };
  const Sample samples[] = {
      {U"b\u00fccher", "bcher-kva"},
      {U"\u4ed6\u4eec\u4e3a\u4ec0\u4e48\u4e0d\u8bf4\u4e2d\u6587", "ihqwcrb4cv8a8dqg056pqjye"},
      {U"\u0644\u064a\u0647\u0645\u0627\u0628\u062a\u0643\u0644\u0645\u0648\u0634\u0639\u0631"
       U"\u0628\u064a\u061f",
       "egbpdaj6bu4bxfgehfvwxn"},
      {U"3\u5e74B\u7d44\u91d1\u516b\u5148\u751f", "3B-ww4c5e180e575a65lsy2b"},
      {U"\U0001F4A9", "ls8h"},
      {U"abc", "abc-"},
  };
  for (const Sample& s : samples) {
    SCOPED_TRACE(s.encoded);
    EXPECT_EQ(std::optional<std::string>(s.encoded), punycode_encode(s.text));
    EXPECT_EQ(std::optional<std::u32string>(s.text), punycode_decode(s.encoded));
  }
  for (const char* bad : {"99999999999", "\xc3\xbc-x", "-9", "ls8h!"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(std::nullopt, punycode_decode(bad));
  }
}

TEST(NfcTest, ComposesReordersAndKeepsExclusions) {
  struct NfcCase {
    std::u32string text;
    std::u32string nfc;
  };
  const NfcCase cases[] = {
      {U"e\u0301", U"\u00e9"},
      {U"\u00e9", U"\u00e9"},
      {U"a\u0323\u0302", U"\u1ead"},  // dot below sorts before circumflex
      {U"a\u0302\u0323", U"\u1ead"},
      {U"\u1100\u1161\u11a8", U"\uac01"},  // Hangul jamo to a syllable
      {U"\uac00\u11a8", U"\uac01"},
      {U"\u2126", U"\u03a9"},               // a singleton decomposes for good
      {U"\u0958", U"\u0915\u093c"},         // an excluded composite stays decomposed
      {U"a\u0301\u0301", U"\u00e1\u0301"},  // the second acute is blocked
      {U"\u0301a", U"\u0301a"},
      {U"\U0002F9BF", U"\u45d7"},
  };
  for (const NfcCase& c : cases) {
    EXPECT_EQ(c.nfc, to_nfc(c.text));
  }
}

}  // namespace
}  // namespace tarnwick
