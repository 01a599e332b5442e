#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/cpu_kernels.h"
#include "json/json_reader.h"
#include "json/json_writer.h"

namespace tarnwick {
namespace {

// The kernels this processor runs, each used in turn by the tests.
std::vector<Kernels> kernels_here() {
  std::vector<Kernels> out;
  for (const Kernels k : {Kernels::Baseline, Kernels::Avx2}) {
    if (k <= best_kernels()) out.push_back(k);
  }
  return out;
}

const char* name_of(Kernels kernels) {
  return kernels == Kernels::Avx2 ? "avx2" : "baseline";
}

// A read's outcome as text: the value written back, or the fault with its place.
std::string outcome(std::string_view json) {
  auto value = read_json(json);
  if (!value) return value.error().to_string();
  return "value " + to_json(*value);
}

// Pieces of string text with what they decode to.
struct Piece {
  std::string_view raw, decoded;
};

constexpr Piece kFill[] = {
    {"a", "a"},      {"<", "<"},        {R"(\n)", "\n"}, {R"(\")", "\""},
    {R"(\\)", "\\"}, {"\xC3\xA9", "é"}, {R"(\/)", "/"},
};

// `raw_length` bytes of text from kFill (the escape-free ones only, when `plain`), with
// what they decode to.
void filler(std::size_t raw_length, bool plain, std::mt19937& random, std::string& raw,
            std::string& decoded) {
  raw.clear();
  decoded.clear();
  while (raw.size() < raw_length) {
    const Piece& piece = kFill[plain ? random() % 2 : random() % std::size(kFill)];
    if (raw.size() + piece.raw.size() > raw_length) continue;
    raw += piece.raw;
    decoded += piece.decoded;
  }
}

// A long plain run passes 64 bytes at a time: whatever ends it, at any place, is found
// exactly where it is, by every kernel.
TEST(JsonStringBlocks, LongPlainRunsStopAtTheFirstSpecialByte) {
  struct Stop {
    const char* name;
    std::string raw;
    // The outcome for the string `"` + a * n + raw + a * 100 + `"`.
    std::string (*expected)(std::size_t n);
  };
  static const std::string tail(100, 'a');
  const Stop stops[] = {
      {"none", "", [](std::size_t n) { return "value \"" + std::string(n, 'a') + tail + "\""; }},
      {"escape", "\\n",
       [](std::size_t n) { return "value \"" + std::string(n, 'a') + "\\n" + tail + "\""; }},
      {"utf-8", "\xC3\xA9",
       [](std::size_t n) { return "value \"" + std::string(n, 'a') + "\xC3\xA9" + tail + "\""; }},
      {"control", "\x01",
       [](std::size_t n) {
         return "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
                "column " +
                std::to_string(n + 2);
       }},
      {"invalid utf-8", "\xFF",
       [](std::size_t n) {
         return "invalid unicode code point at line 1 column " + std::to_string(n + 2);
       }},
      {"quote", "\"",
       [](std::size_t n) {
         return "trailing characters at line 1 column " + std::to_string(n + 3);
       }},
  };
  for (const Kernels kernels : kernels_here()) {
    const KernelsInUse in_use(kernels);
    for (const Stop& stop : stops) {
      for (std::size_t n = 0; n <= 200; ++n) {
        const std::string text = "\"" + std::string(n, 'a') + stop.raw + tail + "\"";
        ASSERT_EQ(outcome(text), stop.expected(n))
            << name_of(kernels) << " " << stop.name << " " << n;
      }
    }
  }
}

// Each piece at every place across two 64-byte steps, after text with and without escapes
// (the block loops start at a string's first backslash), and followed by enough text for
// another block or two: decoded the same by every kernel, or failing at the same place.
TEST(JsonStringBlocks, DecodeEveryPieceAtEveryBlockOffset) {
  struct Case {
    std::string_view raw;
    std::string_view decoded;      // or the fault's message
    std::size_t fault_column = 0;  // past the piece's start; 0 when it decodes
  } cases[] = {
      {R"(\\n)", "\\n"},
      {R"(\\\n)", "\\\n"},
      {R"(\\\\\\\\"<)", "trailing characters", 10},  // the quote ends the string
      {R"(\\\\\")", "\\\\\""},
      {R"(\"\"\"\"\"\"\"\"\"\")", "\"\"\"\"\"\"\"\"\"\""},
      {R"(\b\f\n\r\t\/\\\")", "\b\f\n\r\t/\\\""},
      {R"(\u00e9\n\u20AC\t)", "é\n€\t"},
      {R"(\ud83d\ude00\n)", "\xF0\x9F\x98\x80\n"},
      {"\xE2\x82\xAC\xF0\x9F\x98\x80\xC3\xA9", "€\xF0\x9F\x98\x80é"},
      {"\xC2\x80\xDF\xBF\xD0\x96\xD0\xB8", "\xC2\x80\xDF\xBF\xD0\x96\xD0\xB8"},
      {"\xC0\x80", "invalid unicode code point", 1},
      {"\xC1\xBF", "invalid unicode code point", 1},
      {"\xC3\xA9\xA9", "invalid unicode code point", 3},
      {"\xC3\xC3\xA9", "invalid unicode code point", 2},
      {"\\n\xE2\x82\xAC\\\"", "\n€\""},
      {R"(\x)", "invalid escape", 2},
      {R"(\u)", "invalid escape", 3},
      {R"(\\\x)", "invalid escape", 4},
      {"\\\x01", "invalid escape", 2},
      {"\\\xC3\xA9", "invalid escape", 2},
      {R"(\u12G4)", "invalid escape", 5},
      {"\x01", "control character (\\u0000-\\u001F) found while parsing a string", 1},
      {"\x1F", "control character (\\u0000-\\u001F) found while parsing a string", 1},
      {"\xFF", "invalid unicode code point", 1},
      {"\x80", "invalid unicode code point", 1},
      {"\xC3(", "invalid unicode code point", 2},
      {"\xE2\x82(", "invalid unicode code point", 3},
      {"\xED\xA0\x80", "invalid unicode code point", 2},
      {"\xF4\x90\x80\x80", "invalid unicode code point", 2},
      {R"(\uDC00)", "invalid unicode code point", 6},
      {R"(\uD800\n)", "unexpected end of hex escape", 8},
      {R"(\uD800\u0041)", "lone leading surrogate in hex escape", 12},
  };
  std::mt19937 random(11);
  std::string before_raw, before_decoded, after_raw, after_decoded;
  for (const Kernels kernels : kernels_here()) {
    const KernelsInUse in_use(kernels);
    for (const auto& c : cases) {
      for (const bool plain_before : {true, false}) {
        for (std::size_t offset = 2; offset < 140; ++offset) {
          // An escape first, so that blocks start at the string's first byte.
          filler(offset - 2, plain_before, random, before_raw, before_decoded);
          before_raw.insert(0, R"(\t)");
          before_decoded.insert(0, "\t");
          // Not a hex digit first, so that a cut \u escape fails on its next byte.
          filler(100, false, random, after_raw, after_decoded);
          after_raw.insert(0, "<");
          after_decoded.insert(0, "<");
          const std::string json = "\"" + before_raw + std::string(c.raw) + after_raw + "\"";
          std::string expected;
          if (c.fault_column == 0) {
            expected = "value " +
                       to_json(JsonValue(before_decoded + std::string(c.decoded) + after_decoded));
          } else {
            expected = std::string(c.decoded) + " at line 1 column " +
                       std::to_string(1 + offset + c.fault_column);
          }
          SCOPED_TRACE(testing::Message() << name_of(kernels) << " offset " << offset
                                          << (plain_before ? " plain " : " escaped ") << json);
          ASSERT_EQ(outcome(json), expected);
        }
      }
    }
  }
}

// Random text from pieces that are valid, invalid or cut short, as string values and as
// keys: every kernel reads it to the same value or fails at the same place as the baseline.
TEST(JsonStringBlocks, DecodeLikeTheBaselineOnGeneratedText) {
  static constexpr std::string_view kPieces[] = {"a",
                                                 "abcdefgh",
                                                 "<div>",
                                                 "\\n",
                                                 "\\\"",
                                                 "\\\\",
                                                 "\\/",
                                                 "\\t",
                                                 "\\u00e9",
                                                 "\\ud83d\\ude00",
                                                 "\xC3\xA9",
                                                 "\xE2\x82\xAC",
                                                 "\xF0\x9F\x98\x80",
                                                 "\\",
                                                 "\\x",
                                                 "\\u12",
                                                 "\x01",
                                                 "\x7F",
                                                 "\xFF",
                                                 "\xC3",
                                                 "\xE2\x82",
                                                 "\\uDC00",
                                                 "\\uD800",
                                                 "\"",
                                                 " ",
                                                 "\t",
                                                 "\\b\\f\\r"};
  std::mt19937 random(5);
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    const std::size_t pieces = random() % 120;
    // Mostly well-formed text, so that the reader gets deep into the string.
    const bool clean = round % 4 != 0;
    for (std::size_t i = 0; i < pieces; ++i) {
      const std::size_t limit = clean ? 13 : std::size(kPieces);
      text += kPieces[random() % limit];
    }
    for (const std::string& json :
         {"\"" + text + "\"", "{\"" + text + "\":1}", "[\"" + text + "\",\"" + text + "\"]"}) {
      std::string baseline;
      {
        const KernelsInUse in_use(Kernels::Baseline);
        baseline = outcome(json);
      }
      for (const Kernels kernels : kernels_here()) {
        const KernelsInUse in_use(kernels);
        SCOPED_TRACE(testing::Message() << name_of(kernels) << " " << json);
        ASSERT_EQ(outcome(json), baseline);
      }
    }
  }
}

// Every kernel writes the same escaped text for every byte value at every block offset,
// with the \u00XX controls mixed in among the letter escapes.
TEST(JsonStringBlocks, EscapeLikeTheBaselineAtEveryOffset) {
  std::mt19937 random(3);
  for (int byte = 0; byte < 256; ++byte) {
    for (std::size_t offset = 0; offset < 72; ++offset) {
      std::string text(offset, 'x');
      text += static_cast<char>(byte);
      for (int i = 0; i < 100; ++i) text += "ab\"\\\n\t<>"[random() % 8];
      std::string baseline;
      {
        const KernelsInUse in_use(Kernels::Baseline);
        write_json_string(text, baseline);
      }
      for (const Kernels kernels : kernels_here()) {
        const KernelsInUse in_use(kernels);
        std::string out;
        write_json_string(text, out);
        ASSERT_EQ(out, baseline) << name_of(kernels) << " byte " << byte << " offset " << offset;
      }
    }
  }
}

}  // namespace
}  // namespace tarnwick
