#include "json/json_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/cpu_kernels.h"
#include "json/json_reader.h"

namespace tarnwick {
namespace {

std::string double_text(double d) {
  std::string out;
  write_json_double(d, out);
  return out;
}

TEST(WriteJsonDouble, ShortestRoundTripLaidOutByExponent) {
  struct Case {
    double value;
    std::string_view expected;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {100.0, "100.0"},
      {-1.5, "-1.5"},
      {123.456, "123.456"},
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {0.001, "0.001"},
      {0.00001, "0.00001"},
      {0.000012, "0.000012"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1e15, "1000000000000000.0"},
      {1234567890123456.0, "1234567890123456.0"},
      {1e16, "1e16"},
      {1.2345678901234568e17, "1.2345678901234568e17"},
      {18446744073709551616.0, "1.8446744073709552e19"},
      {1e21, "1e21"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {-2.2250738585072014e-308, "-2.2250738585072014e-308"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(double_text(c.value), c.expected);
  }
}

// The layout rules applied to the shortest digits that the standard library finds, against
// the writer (which takes a faster road for short decimals) on many doubles.
TEST(WriteJsonDouble, MatchesTheLayoutOfTheShortestDigits) {
  const auto reference = [](double d) {
    char buffer[64];
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(d), std::chars_format::scientific)
            .ptr;
    const std::string text(buffer, end);
    const std::size_t e = text.find('e');
    std::string digits = text.substr(0, e);
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    const int n = static_cast<int>(digits.size());
    const int kk = std::stoi(text.substr(e + 1)) + 1;
    const int k = kk - n;
    std::string out = d < 0 ? "-" : "";
    if (k >= 0 && kk <= 16) {
      out += digits + std::string(static_cast<std::size_t>(k), '0') + ".0";
    } else if (kk > 0 && kk <= 16) {
      out += digits.substr(0, static_cast<std::size_t>(kk)) + "." +
             digits.substr(static_cast<std::size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
      out += "0." + std::string(static_cast<std::size_t>(-kk), '0') + digits;
    } else {
      out += digits.substr(0, 1) + (n > 1 ? "." + digits.substr(1) : "") + "e" +
             std::to_string(kk - 1);
    }
    return out;
  };
  std::mt19937_64 random(11);
  static constexpr double kPowers[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};
  for (int i = 0; i < 200000; ++i) {
    double d = 0;
    switch (i % 4) {
      case 0:  // a short decimal of some magnitude
        d = static_cast<double>(random() % 100000000) / kPowers[random() % 11];
        break;
      case 1:  // near the 2^50 limit of the fast road
        d = static_cast<double>((std::uint64_t{1} << 50) - random() % 100000) /
            kPowers[random() % 11];
        break;
      case 2:  // any bit pattern
        d = std::bit_cast<double>(random());
        break;
      default:  // arithmetic results with long expansions
        d = static_cast<double>(random() % 1000) * 0.1 +
            static_cast<double>(random() % 1000) * 0.01;
    }
    if (!std::isfinite(d) || d == 0) continue;
    if (i % 3 == 0) d = -d;
    ASSERT_EQ(double_text(d), reference(d)) << std::hexfloat << d;
  }
}

TEST(WriteJsonString, EscapesExactlyQuoteBackslashAndControls) {
  struct Case {
    std::string_view input, expected;
  } cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string_view("\0\x01\x1b\x1f", 4), R"("\u0000\u0001\u001b\u001f")"},
      {"/\x7F\xC3\xA9<>&'", "\"/\x7F\xC3\xA9<>&'\""},
      {"0123456789abcdef\"0123456789abcdef\n", R"("0123456789abcdef\"0123456789abcdef\n")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    std::string out = "x";
    write_json_string(c.input, out);
    EXPECT_EQ(out, "x" + std::string(c.expected));
  }
}

// The block-wise escaper (baseline and best kernels) against a byte-at-a-time one, over
// lengths that cross the block and piece boundaries.
TEST(WriteJsonString, MatchesBytewiseEscapingAtEveryLength) {
  const auto reference = [](std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
      } else if (byte < 0x20) {
        static const std::string_view kShort = "btn?fr";
        if (byte >= 8 && byte <= 13 && byte != 11) {
          out += '\\';
          out += kShort[byte - 8];
        } else {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        }
      } else {
        out += c;
      }
    }
    return out + "\"";
  };
  std::mt19937 random(7);
  const std::string alphabet = std::string("ab\"\\\n\x01\x7F\xC3\xA9<> ") + '\0';
  for (const auto kernels : {Kernels::Baseline, best_kernels()}) {
    const KernelsInUse in_use(kernels);
    for (std::size_t length : {0, 1, 15, 16, 17, 31, 33, 100, 1000, 65535, 65536, 65537, 200000}) {
      std::string text;
      for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
      std::string out;
      write_json_string(text, out);
      EXPECT_EQ(out, reference(text)) << "length " << length;
    }
  }
}

// Short strings are written from their own bits; whether they need an escape is kept there,
// from their text. Each byte on either side of the escaped ranges, at each place of a short
// string, built in code or read (as a value and as the keys of like records).
TEST(WriteJson, ShortStringsAreEscapedWhereverTheByteSits) {
  for (const char byte : {'\0', '\x1F', ' ', '!', '"', '#', '[', '\\', ']', '\x7F', '\xC3'}) {
    for (std::size_t n = 1; n <= 6; ++n) {
      for (std::size_t at = 0; at < n; ++at) {
        std::string text(n, 'k');
        text[at] = byte;
        // A lone 0xC3 is not UTF-8; followed by 0xA9 it is.
        if (byte == '\xC3') text.insert(at + 1, 1, '\xA9');
        SCOPED_TRACE(testing::Message() << "byte " << int(byte) << " at " << at << " of " << n);
        std::string quoted;
        write_json_string(text, quoted);
        EXPECT_EQ(to_json(JsonValue(text)), quoted);
        // The other key sorts after every such text.
        const std::string last = "\"\xF0\x9F\x98\x80\":";
        const std::string records = "[{" + quoted + ":" + quoted + "," + last + "1},{" + last +
                                    "2," + quoted + ":" + quoted + "},{" + last + "3," + quoted +
                                    ":0}]";
        const auto read = read_json(records);
        ASSERT_TRUE(read) << read.error().to_string();
        EXPECT_EQ(to_json(*read), "[{" + quoted + ":" + quoted + "," + last + "1},{" + quoted +
                                      ":" + quoted + "," + last + "2},{" + quoted + ":0," + last +
                                      "3}]");
        EXPECT_EQ((*read).as_array()[0].as_object()[0].key, JsonValue(text));
      }
    }
  }
}

// Integers on both sides of every digit count, of the inline range and of 32 bits.
TEST(WriteJson, IntegersOfEveryLength) {
  std::vector<std::uint64_t> magnitudes = {
      0, 0xFFFF'FFFFu, 0x1'0000'0000u, (1ull << 47) - 1, 1ull << 47, (1ull << 47) + 1, ~0ull};
  for (std::uint64_t power = 1; power <= 1'000'000'000'000'000'000u; power *= 10) {
    magnitudes.insert(magnitudes.end(), {power - 1, power, power + 1, 3 * power});
  }
  for (const std::uint64_t n : magnitudes) {
    EXPECT_EQ(to_json(JsonValue::unsigned_integer(n)), std::to_string(n));
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) && n != 0) {
      const auto negative = -static_cast<std::int64_t>(n);
      EXPECT_EQ(to_json(JsonValue::integer(negative)), std::to_string(negative));
    }
  }
}

// Each kind of member value, after a short plain key, an escaped key and a long key.
TEST(WriteJson, MembersOfEveryKind) {
  struct Case {
    JsonValue value;
    std::string_view written;
  };
  Case cases[] = {
      {JsonValue(), "null"},
      {JsonValue(true), "true"},
      {JsonValue(false), "false"},
      {JsonValue::integer(-140737488355328), "-140737488355328"},
      {JsonValue::integer(-140737488355329), "-140737488355329"},
      {JsonValue::unsigned_integer(18446744073709551615u), "18446744073709551615"},
      {JsonValue::floating(-1.7976931348623157e308), "-1.7976931348623157e308"},
      {JsonValue::floating(-0.0), "-0.0"},
      {JsonValue::floating(0.25), "0.25"},
      {JsonValue("abcde"), R"("abcde")"},
      {JsonValue("a\"\n"), R"("a\"\n")"},
      {JsonValue("\x1F"), R"("\u001f")"},
      {JsonValue("fifteen bytes.."), R"("fifteen bytes..")"},
      {JsonValue(JsonValue::Array{JsonValue::integer(1)}), "[1]"},
      {JsonValue::make_object({{"x", JsonValue("y")}}), R"({"x":"y"})"},
  };
  for (auto& c : cases) {
    for (std::string_view key : {"k", "k\"\\", "key of 15 bytes", "key longer than 15 bytes"}) {
      const std::string key_text = to_json(JsonValue(key));
      const std::string expected =
          "{\"a\":0," + key_text + ":" + std::string(c.written) + ",\"z\":1}";
      const JsonValue object = JsonValue::make_object({{"a", JsonValue::integer(0)},
                                                       {std::string(key), c.value},
                                                       {"z", JsonValue::integer(1)}});
      EXPECT_EQ(to_json(object), expected);
    }
  }
}

TEST(WriteJson, CompactWithMembersInKeyOrder) {
  JsonValue::Array items;
  items.push_back(JsonValue::integer(-5));
  items.push_back(JsonValue::unsigned_integer(18446744073709551615u));
  items.push_back(JsonValue::integer(std::numeric_limits<std::int64_t>::min()));
  items.push_back(JsonValue::floating(1e2));
  items.push_back(JsonValue(true));
  items.push_back(JsonValue(false));
  items.push_back(JsonValue());
  items.push_back(JsonValue(JsonValue::Array{}));
  items.push_back(JsonValue::make_object());
  JsonValue value = JsonValue::make_object({{"b", JsonValue(std::move(items))},
                                            {"a\n", JsonValue("x")},
                                            {"a", JsonValue::integer(1)},
                                            {"a", JsonValue::integer(2)}});
  EXPECT_EQ(to_json(value),
            R"({"a":2,"a\n":"x","b":[-5,18446744073709551615,-9223372036854775808,100.0,)"
            R"(true,false,null,[],{}]})");
}

// Keeps every piece a writer hands over.
class CollectingSink final : public JsonSink {
 public:
  void take(std::string_view text) override { taken.append(text); }
  std::string taken;
};

// Long strings read without an escape are written as they are, without a scan; every other
// string, and one whose bytes were changed after the read, is escaped as always. With a
// sink the same bytes come out, a long plain string straight from the value.
TEST(WriteJson, LongStringsReadWithoutEscapesComeOutTheSame) {
  const std::string plain(300, 'p');
  const std::string huge = std::string(JsonWriter::kSinkPiece + 5, 'h') + "\xC3\xA9";
  const std::string escaped = std::string(300, 'e') + R"(\n\"\/\u0001)";
  const std::string text = R"({"k":[")" + plain + R"(",")" + huge + R"(",")" + escaped + R"(",")" +
                           plain + R"("],")" + plain + R"(":1})";
  const std::string expected = R"({"k":[")" + plain + R"(",")" + huge + R"(",")" +
                               std::string(300, 'e') + R"(\n\"/\u0001",")" + plain + R"("],")" +
                               plain + R"(":1})";
  auto value = read_json(text);
  ASSERT_TRUE(value.has_value());
  EXPECT_TRUE(to_json(*value) == expected);

  std::string rest;
  CollectingSink sink;
  write_json(*value, rest, &sink);
  EXPECT_TRUE(sink.taken + rest == expected);
  EXPECT_GE(sink.taken.size(), huge.size());

  // A copy is written the same; a changed string is escaped again.
  JsonValue copy = value->as_object()[0].value;
  JsonValue& first = copy.as_array()[0];
  char* bytes = first.resize_string(302);
  bytes[300] = '"';
  bytes[301] = '\n';
  EXPECT_EQ(to_json(first), "\"" + plain + R"(\"\n")");
  EXPECT_TRUE(to_json(copy.as_array()[1]) == "\"" + huge + "\"");
}

}  // namespace
}  // namespace tarnwick
