#include "encoding/encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/text.h"

namespace tarnwick {
namespace {

using namespace std::string_view_literals;

struct LabelCase {
  std::string_view label;
  std::string_view name;  // empty: unknown label
};

TEST(CharsetLabels, MatchCaseInsensitivelyAfterTrimmingAsciiWhiteSpace) {
  const LabelCase cases[] = {
      {"utf-8", "UTF-8"},
      {"UTF8", "UTF-8"},
      {"unicode-1-1-utf-8", "UTF-8"},
      {"866", "IBM866"},     // first label in sorted order
      {"x-x-big5", "Big5"},  // last label in sorted order
      {"iso-8859-1", "windows-1252"},
      {"ISO_8859-1:1987", "windows-1252"},
      {"Latin1", "windows-1252"},
      {"us-ascii", "windows-1252"},
      {"l1", "windows-1252"},
      {"iso-8859-8-i", "ISO-8859-8-I"},
      {"iso-8859-8", "ISO-8859-8"},
      {"iso-8859-11", "windows-874"},
      {"iso-8859-9", "windows-1254"},
      {"gb2312", "GBK"},
      {"GB18030", "gb18030"},
      {"sjis", "Shift_JIS"},
      {"windows-31j", "Shift_JIS"},
      {"ks_c_5601-1987", "EUC-KR"},
      {"ISO-2022-KR", "replacement"},
      {"hz-gb-2312", "replacement"},
      {"utf-16", "UTF-16LE"},
      {"ucs-2", "UTF-16LE"},
      {"unicodeFFFE", "UTF-16BE"},
      {"x-user-defined", "x-user-defined"},
      {" \t\n\f\rShift_JIS\r\n \t", "Shift_JIS"},
      // Not matched: other white space, inner space, near misses, too long, empty.
      {"\vutf-8", ""},
      {"utf-8\xC2\xA0", ""},
      {"utf -8", ""},
      {"utf-7", ""},
      {"utf-8x", ""},
      {"iso-8859-1-and-much-more-than-any-label", ""},
      {"", ""},
      {"   ", ""},
      {"\xE2\x84\xAAoi8-r", ""},  // the Kelvin sign lowercases to 'k' only outside ASCII
  };
  for (const LabelCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::optional<Encoding> encoding = encoding_for_label(c.label);
    if (c.name.empty()) {
      EXPECT_FALSE(encoding.has_value());
    } else {
      ASSERT_TRUE(encoding.has_value());
      EXPECT_EQ(c.name, encoding_name(*encoding));
    }
  }
}

// Each name lowercased is one of its own labels, so a table out of step with the enumeration
// shows here.
TEST(CharsetLabels, EveryEncodingNameIsALabelOfThatEncoding) {
  for (int i = 0; i <= static_cast<int>(Encoding::XUserDefined); ++i) {
    const auto encoding = static_cast<Encoding>(i);
    const std::string name(encoding_name(encoding));
    SCOPED_TRACE(name);
    EXPECT_EQ(encoding, encoding_for_label(name));
  }
}

struct DecodeCase {
  std::string_view label;
  std::string_view bytes;
  std::string_view expected;
};

void expect_decodes(const DecodeCase& c) {
  SCOPED_TRACE(std::string(c.label) + " bytes of length " + std::to_string(c.bytes.size()));
  const std::optional<Encoding> encoding = encoding_for_label(c.label);
  ASSERT_TRUE(encoding.has_value());
  std::string out;
  decode_to_utf8(*encoding, c.bytes, out);
  EXPECT_EQ(c.expected, out);
  EXPECT_TRUE(is_valid_utf8(out));
}

TEST(CharsetDecoders, Utf8ReplacesEachMaximalIllFormedSubpart) {
  const DecodeCase cases[] = {
      {"utf-8", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "a\u00E9\u20AC\U0001F600"},
      {"utf-8", "\xE2\x82", "\uFFFD"},  // truncated at the end
      {"utf-8",
       "\xE2\x82"
       "A",
       "\uFFFD"
       "A"},                                                      // truncated before ASCII
      {"utf-8", "\xF0\x80\x80", "\uFFFD\uFFFD\uFFFD"},            // overlong: lead alone
      {"utf-8", "\xC0\xAF", "\uFFFD\uFFFD"},                      // C0 is never a lead
      {"utf-8", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},            // surrogate
      {"utf-8", "\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"utf-8", "\xF1\x80\x80\xE1\x80\xC2", "\uFFFD\uFFFD\uFFFD"},
      {"utf-8", "\xF5\xFF\x80", "\uFFFD\uFFFD\uFFFD"},
      {"utf-8",
       "\xEF\xBB\xBF"
       "a",
       "\uFEFF"
       "a"},  // the decoder itself keeps a BOM
  };
  for (const DecodeCase& c : cases) expect_decodes(c);
}

TEST(CharsetDecoders, Utf16PairsSurrogatesAndReplacesWhatIsLeftUnpaired) {
  const DecodeCase cases[] = {
      {"utf-16le", "h\0i\0\xAC\x20"sv, "hi\u20AC"},
      {"utf-16be", "\0h\0i\x20\xAC"sv, "hi\u20AC"},
      {"utf-16le", "\x3D\xD8\x00\xDE"sv, "\U0001F600"},
      {"utf-16be", "\xD8\x3D\xDE\x00"sv, "\U0001F600"},
      {"utf-16le",
       "\x3D\xD8"
       "a\0"sv,
       "\uFFFD"
       "a"},  // leading surrogate, then a letter
      {"utf-16le", "\x3D\xD8\x3D\xD8\x00\xDE"sv, "\uFFFD\U0001F600"},
      {"utf-16be", "\xDE\x00\0a"sv,
       "\uFFFD"
       "a"},                                     // trailing surrogate alone
      {"utf-16le", "a\0b"sv, "a\uFFFD"},         // odd last byte
      {"utf-16le", "\x3D\xD8"sv, "\uFFFD"},      // leading surrogate at the end
      {"utf-16le", "\x3D\xD8\x00"sv, "\uFFFD"},  // ...and an odd byte: one error
      {"utf-16be", "\xFE\xFF\0a"sv,
       "\uFEFF"
       "a"},  // the decoder itself keeps a BOM
      {"utf-16le", "", ""},
  };
  for (const DecodeCase& c : cases) expect_decodes(c);
}

// One byte per encoding whose code point no other single-byte table shares, so a table
// swapped with another fails; and a byte each table leaves unmapped.
TEST(CharsetDecoders, SingleByteEncodingsUseTheirOwnIndex) {
  const DecodeCase cases[] = {
      {"ibm866", "A\xA0z", "A\u0430z"},
      {"iso-8859-2", "\xA5", "\u013D"},
      {"iso-8859-3", "\xA1\xA5", "\u0126\uFFFD"},
      {"iso-8859-4", "\xA2", "\u0138"},
      {"iso-8859-5", "\xA1", "\u0401"},
      {"iso-8859-6", "\xAC\xA1", "\u060C\uFFFD"},
      {"iso-8859-7", "\xA1\xAE", "\u2018\uFFFD"},
      {"iso-8859-8", "\xDF\xA1", "\u2017\uFFFD"},
      {"iso-8859-8-i", "\xDF\xA1", "\u2017\uFFFD"},
      {"iso-8859-10", "\xA2", "\u0112"},
      {"iso-8859-13", "\xA1", "\u201D"},
      {"iso-8859-14", "\xA1", "\u1E02"},
      {"iso-8859-15", "\xA4\xA6", "\u20AC\u0160"},
      {"iso-8859-16", "\xA2", "\u0105"},
      {"koi8-r", "\xA4", "\u2553"},
      {"koi8-u", "\xA4", "\u0454"},
      {"macintosh", "\x80", "\u00C4"},
      {"windows-874", "\xA1\xDB", "\u0E01\uFFFD"},
      {"windows-1250", "\x8C", "\u015A"},
      {"windows-1251", "\x80", "\u0402"},
      {"windows-1252", "\x80\x81\x8E\x9F\xE9\xFF", "\u20AC\u0081\u017D\u0178\u00E9\u00FF"},
      {"windows-1253", "\xA1\xAA", "\u0385\uFFFD"},
      {"windows-1254", "\xD0", "\u011E"},
      {"windows-1255", "\xA4\xD9", "\u20AA\uFFFD"},
      {"windows-1256", "\x81", "\u067E"},
      {"windows-1257", "\x8D\xA1", "\u00A8\uFFFD"},
      {"windows-1258", "\xCC", "\u0300"},
      {"x-mac-cyrillic", "\xA2", "\u0490"},
      {"iso-8859-1", "caf\xE9 \x00\x7F"sv, "caf\u00E9 \0\x7F"sv},  // ASCII and controls as is
  };
  for (const DecodeCase& c : cases) expect_decodes(c);
}

TEST(CharsetDecoders, ReplacementAndUserDefined) {
  const DecodeCase cases[] = {
      {"replacement", "", ""},
      {"iso-2022-kr", "any bytes\xFF", "\uFFFD"},  // one U+FFFD for the whole input
      {"x-user-defined", "a\x80\xFF", "a\uF780\uF7FF"},
  };
  for (const DecodeCase& c : cases) expect_decodes(c);
}

TEST(CharsetDecoders, Gb18030TwoAndFourByteSequences) {
  const DecodeCase cases[] = {
      {"gb18030", "\x81\x40\xA1\xA1\xFE\xFE", "\u4E02\u3000\uE4C5"},
      {"gbk", "\x80\x81\x40", "\u20AC\u4E02"},  // GBK decodes as gb18030
      {"gb18030", "\x81\x30\x81\x30", "\u0080"},
      {"gb18030", "\x84\x31\xA4\x39", "\uFFFF"},  // last pointer of the BMP ranges
      {"gb18030", "\x81\x35\xF4\x37", "\uE7C7"},  // pointer 7457
      {"gb18030", "\x90\x30\x81\x30", "\U00010000"},
      {"gb18030", "\xE3\x32\x9A\x35", "\U0010FFFF"},
      {"gb18030", "\x84\x31\xA5\x30", "\uFFFD"},  // between the two ranges
      {"gb18030", "\xE3\x32\x9A\x36", "\uFFFD"},  // beyond U+10FFFF
      {"gb18030", "\xFF", "\uFFFD"},
      {"gb18030", "\x81\x7F", "\uFFFD\x7F"},  // bad trail, ASCII given back
      {"gb18030", "\xA1\xFF", "\uFFFD"},      // bad trail, not ASCII: consumed
      {"gb18030",
       "\x81\x30"
       "A",
       "\uFFFD"
       "0A"},  // bad third byte
      {"gb18030",
       "\x81\x30\x81"
       "A",
       "\uFFFD"
       "0\u4E04"},  // bad fourth: 81 41 is a pair
      {"gb18030", "\x81\x30\x81\x7F",
       "\uFFFD"
       "0\uFFFD\x7F"},
      {"gb18030", "\x81", "\uFFFD"},
      {"gb18030", "\x81\x30", "\uFFFD"},      // truncated: one error,
      {"gb18030", "\x81\x30\x81", "\uFFFD"},  // nothing given back
      {"gb18030", "\x81\x30\x81\x30\x81\x30\x81", "\u0080\uFFFD"},
  };
  for (const DecodeCase& c : cases) expect_decodes(c);
}

TEST(CharsetDecoders, Big5PairsIncludingTheTwoCodePointSequences) {
  const DecodeCase cases[] = {
      {"big5", "\xA4\x40\xF9\xFE", "\u4E00\uFFED"},
      {"big5", "\x87\x40\x87\x45", "\u43F0\U00027267"},  // extension, beyond the BMP
      {"big5", "\x88\x62\x88\x64", "\u00CA\u0304\u00CA\u030C"},
      {"big5", "\x88\xA3\x88\xA5", "\u00EA\u0304\u00EA\u030C"},
      {"big5", "\x81\x40", "\uFFFD@"},  // pointer without code point, ASCII given back
      {"big5", "\xA4\x30",
       "\uFFFD"
       "0"},  // trail outside the ranges
      {"big5", "\xA4\x80", "\uFFFD"},
      {"big5",
       "\x80\xFF"
       "a",
       "\uFFFD\uFFFD"
       "a"},
      {"big5", "a\xA4", "a\uFFFD"},
  };
  for (const DecodeCase& c : cases) expect_decodes(c);
}

TEST(CharsetDecoders, EucJpJis0208KatakanaAndJis0212) {
  const DecodeCase cases[] = {
      {"euc-jp", "\xA4\xA2\xB0\xA1", "\u3042\u4E9C"},
      {"euc-jp", "\x8E\xB1\x8E\xDF", "\uFF71\uFF9F"},
      {"euc-jp", "\x8F\xB0\xA1\x8F\xA2\xAF", "\u4E02\u02D8"},
      {"euc-jp", "\x8E\xE0", "\uFFFD"},  // not katakana, not ASCII: consumed
      {"euc-jp",
       "\x8E"
       "A",
       "\uFFFD"
       "A"},
      {"euc-jp",
       "\xA4"
       "A",
       "\uFFFD"
       "A"},
      {"euc-jp",
       "\x8F\xA1"
       "A",
       "\uFFFD"
       "A"},                                 // third byte ASCII: given back
      {"euc-jp", "\x8F\xA1\xA1", "\uFFFD"},  // no code point at pointer 0
      {"euc-jp", "\x8F\xA1", "\uFFFD"},
      {"euc-jp", "\x8F", "\uFFFD"},
      {"euc-jp", "\x80\xA0\xFF", "\uFFFD\uFFFD\uFFFD"},
  };
  for (const DecodeCase& c : cases) expect_decodes(c);
}

TEST(CharsetDecoders, Iso2022JpStateMachine) {
  const DecodeCase cases[] = {
      {"iso-2022-jp", "a\x1B$B$\"0!\x1B(Bb", "a\u3042\u4E9Cb"},
      {"iso-2022-jp", "\x1B$@0!\x1B(B", "\u4E9C"},
      {"iso-2022-jp", "\x1B(J\\~a\x1B(B\\~", "\u00A5\u203Ea\\~"},
      {"iso-2022-jp", "\x1B(I1_", "\uFF71\uFF9F"},
      {"iso-2022-jp", "\x1B(I`", "\uFFFD"},
      {"iso-2022-jp", "\x1B(B\x1B(Ba",
       "\uFFFD"
       "a"},  // two escapes with nothing between
      {"iso-2022-jp", "\x1B$B!!\x1B(J\x1B(B\\", "\u3000\uFFFD\\"},
      {"iso-2022-jp", "\x1B(Z", "\uFFFD(Z"},  // unknown escape: bytes given back
      {"iso-2022-jp", "\x1B\x1B(Ba",
       "\uFFFD"
       "a"},
      {"iso-2022-jp", "\x1B", "\uFFFD"},
      {"iso-2022-jp", "\x1B(", "\uFFFD("},
      {"iso-2022-jp", "\x1B(Ja\x1B$", "a\uFFFD$"},  // given back in the Roman state
      {"iso-2022-jp", "\x1B$B$\x1B(Ba",
       "\uFFFD"
       "a"},  // escape instead of a trail byte
      {"iso-2022-jp", "\x1B$B$", "\uFFFD"},
      {"iso-2022-jp", "\x1B$B\n", "\uFFFD"},
      {"iso-2022-jp", "a\x0E\x0F\x80", "a\uFFFD\uFFFD\uFFFD"},
  };
  for (const DecodeCase& c : cases) expect_decodes(c);
}

TEST(CharsetDecoders, ShiftJisPairsKatakanaAndUserDefinedArea) {
  const DecodeCase cases[] = {
      {"shift_jis", "\x82\xA0\x88\x9F\xEA\xA4", "\u3042\u4E9C\u7199"},
      {"shift_jis", "\x80\xA1\xDF", "\u0080\uFF61\uFF9F"},
      {"shift_jis", "\xF0\x40\xF9\xFC", "\uE000\uE757"},  // user-defined area
      {"shift_jis", "\xFA\x40", "\u2170"},                // extension past that area
      {"shift_jis", "\xA0\xFD\xFF", "\uFFFD\uFFFD\uFFFD"},
      {"shift_jis", "\x82 ", "\uFFFD "},
      {"shift_jis", "\x82\xFD", "\uFFFD"},
      {"shift_jis", "\x82", "\uFFFD"},
  };
  for (const DecodeCase& c : cases) expect_decodes(c);
}

TEST(CharsetDecoders, EucKrPairs) {
  const DecodeCase cases[] = {
      {"euc-kr", "\xB0\xA1\x81\x41\xA1\xA1", "\uAC00\uAC02\u3000"},
      {"euc-kr", "\xC9\xA1", "\uFFFD"},  // pointer without code point
      {"euc-kr", "\x81 ", "\uFFFD "},
      {"euc-kr", "\x81\x40", "\uFFFD@"},
      {"euc-kr", "\x80\xFF\xC9", "\uFFFD\uFFFD\uFFFD"},
  };
  for (const DecodeCase& c : cases) expect_decodes(c);
}

}  // namespace
}  // namespace tarnwick
