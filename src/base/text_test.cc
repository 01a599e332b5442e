#include "base/text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/cpu_kernels.h"

namespace tarnwick {
namespace {

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string_view input, expected;
  } cases[] = {
      {"  a b \t", "a b"},
      {"\r\n\v\f", ""},
      {"\xC2\xA0x\xE3\x80\x80", "x"},      // U+00A0 and U+3000
      {"\xE2\x80\xA8x\xE2\x80\x8A", "x"},  // U+2028 and U+200A
      {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},  // U+FEFF is not white space
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // nor is U+200B
      {"\xC2\x85y\xC2\x85", "y"},          // U+0085
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(trim_white_space(c.input), c.expected);
  }
}

TEST(SplitWhiteSpace, CutsAtRunsAndKeepsQuotes) {
  using V = std::vector<std::string>;
  EXPECT_EQ(split_white_space("a  b\tc"), (V{"a", "b", "c"}));
  EXPECT_EQ(split_white_space("  \t "), V{});
  EXPECT_EQ(split_white_space("--name 'a b'"), (V{"--name", "'a", "b'"}));
  EXPECT_EQ(split_white_space("x\xE3\x80\x80y"), (V{"x", "y"}));
}

TEST(Utf8, ValidatesAndRepairs) {
  EXPECT_TRUE(is_valid_utf8("plain ascii text that is longer than sixteen bytes"));
  EXPECT_TRUE(is_valid_utf8("\xC3\xA9\xF0\x9F\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_FALSE(is_valid_utf8("abc\xE2\x82"));       // truncated
  EXPECT_EQ(to_utf8_lossy("a\xFF"
                          "b\xE2\x82"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

// Each maximal ill-formed subsequence is one U+FFFD; the offsets say where each code point
// began, and the UTF-8 form of well-formed text reads back as the same bytes.
TEST(Utf8, DecodesToCodePointsWithTheirOffsets) {
  struct Case {
    std::string_view bytes;
    std::u32string code_points;
    std::vector<std::size_t> offsets;
  };
  const Case cases[] = {
      {"", U"", {}},
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"a\u00e9\u20ac\U0001F600", {0, 1, 3, 6}},
      {"\xE2\x82x", U"\ufffdx", {0, 2}},  // truncated
      {"\xC0\xAF\xED\xA0\x80", U"\ufffd\ufffd\ufffd\ufffd\ufffd", {0, 1, 2, 3, 4}},
      {"\xF4\x90\x80\x80", U"\ufffd\ufffd\ufffd\ufffd", {0, 1, 2, 3}},  // above U+10FFFF
  };
  for (const Case& c : cases) {
    std::vector<std::size_t> offsets;
    EXPECT_EQ(c.code_points, decode_utf8(c.bytes, &offsets));
    EXPECT_EQ(c.offsets, offsets);
    if (is_valid_utf8(c.bytes)) {
      EXPECT_EQ(c.bytes, encode_utf8(c.code_points));
    }
  }
}

// The block loops skip ASCII 64 and 16 bytes at a time: a character, good or bad, is judged
// the same at any place around those blocks as the byte-by-byte repair judges it.
TEST(Utf8, BlockLoopsJudgeEveryCharacterAtEveryPlace) {
  const std::string_view characters[] = {
      "\xC3\xA9",     "\xE2\x82\xAC",     "\xF0\x9F\x98\x80", "\xC3", "\x80",    "\xC0\xAF",
      "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE0\x80\x80",     "\xFF", "\xE2\x82"};
  for (const std::string_view character : characters) {
    for (std::size_t at = 0; at < 140; ++at) {
      for (std::size_t after : {0u, 1u, 15u, 70u}) {
        const std::string text =
            std::string(at, 'a') + std::string(character) + std::string(after, 'b');
        // The repair decodes byte by byte: a text is well-formed when it comes back unchanged.
        ASSERT_EQ(is_valid_utf8(text), to_utf8_lossy(text) == text) << at << " " << after;
      }
    }
  }
}

// Text made of well-formed characters, a few bytes changed: every kernel gives the verdict of
// the byte-by-byte repair, whole and in the pieces the growing check takes.
TEST(Utf8, EveryKernelJudgesDamagedTextAlike) {
  const std::string_view characters[] = {"a",
                                         "\xC3\xA9",
                                         "\xE6\x9D\xB1",
                                         "\xF0\x9F\x98\x80",
                                         "\xED\x9F\xBF",
                                         "\xF4\x8F\xBF\xBF",
                                         "\xE0\xA0\x80",
                                         " "};
  const unsigned char damage[] = {0x80, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xED,
                                  0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 0x00, 0x7F, 0xA0};
  std::mt19937 random(20261215);
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    const auto length = random() % 300;
    while (text.size() < length) text += characters[random() % std::size(characters)];
    for (auto changes = random() % 3; changes != 0 && !text.empty(); --changes) {
      text[random() % text.size()] = static_cast<char>(damage[random() % std::size(damage)]);
    }
    if (random() % 4 == 0 && !text.empty()) text.resize(random() % text.size());
    const bool expected = to_utf8_lossy(text) == text;
    for (const auto kernels : {Kernels::Baseline, best_kernels()}) {
      const KernelsInUse in_use(kernels);
      ASSERT_EQ(is_valid_utf8(text), expected) << round;
      GrowingUtf8Check growing;
      for (std::size_t cut = 0; cut < text.size(); cut += 1 + random() % 70) {
        growing.check(std::string_view(text).substr(0, cut), false);
      }
      growing.check(text, true);
      ASSERT_EQ(growing.valid(), expected) << round;
    }
  }
}

}  // namespace
}  // namespace tarnwick
