/*
 * Feeds whole JSON texts to read_json and checks what comes back: the value, by its kind, its
 * content or its to_json text, or the fault as a line of text through read_error. Some tests walk
 * tables of inputs with expected results; others build inputs from seeded generators, so a failing
 * input turns up again on the next run. Expected results for generated input come from outside the
 * reader, such as std::from_chars for doubles and std::map for key order, or from a second read of
 * the same literal in another position. Since to_json serves as the measure in many cases, a
 * change in how it writes values can fail tests here while the reader is unchanged.
 */
#include "json/json_reader.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "base/cpu_kernels.h"
#include "base/text.h"
#include "json/json_writer.h"

namespace tarnwick {
namespace {

// A text that reads without a fault comes back as "read: " and its value, so a case that expected
// a fault fails with the value shown instead of asking a successful result for its error.
std::string read_error(std::string_view text) {
  auto result = read_json(text);
  if (result) return "read: " + to_json(*result);
  return result.error().to_string();
}

// Text with every non-ASCII character escaped (\uXXXX every few bytes, longer than the
// block decoder's reach) reads as the characters, and a bad or cut escape inside such a run
// is told at its byte.
TEST(ReadJson, DenseUnicodeEscapesReadAsTheirCharacters) {
  // The string is left open here: the good read adds the closing quote, and each fault case adds
  // its own tail to the same run.
  std::string text = "\"";
  std::string expected;
  // Three steps write 6, 7 and 14 bytes of JSON that decode to 2, 4 and 5 bytes, so the 60 steps
  // make 540 bytes of JSON for 220 bytes of text. The third step is a surrogate pair with a short
  // escape right behind it.
  for (int i = 0; i < 60; ++i) {
    text += i % 3 == 0 ? "\\u00e9" : i % 3 == 1 ? "\\u6771 " : "\\ud83d\\ude00\\n";
    expected += i % 3 == 0 ? "\xC3\xA9" : i % 3 == 1 ? "\xE6\x9D\xB1 " : "\xF0\x9F\x98\x80\n";
  }
  const auto read = read_json(text + "\"");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->as_string(), expected);

  // The column of each fault in a string of the bad escape alone, moved by the run before it.
  struct Case {
    // The column includes the opening quote: in the first case the quote is byte 1 and the G, the
    // first byte that is no hex digit, is byte 6. The lone surrogate is told only after both
    // escapes are read, at 1 + 12 = 13.
    std::string tail, message;
    std::size_t column_alone;
  } cases[] = {
      {"\\u12G4\"", "invalid escape", 6},
      {"\\uD83D\\u0041\"", "lone leading surrogate in hex escape", 13},
      {"\\u12", "EOF while parsing a string", 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_error("\"" + c.tail),
              c.message + " at line 1 column " + std::to_string(c.column_alone));
    // The opening quote is counted both in column_alone and in text.size(), hence the 1 taken off.
    // With 541 bytes in text, the bad G moves from column 6 to column 546.
    EXPECT_EQ(read_error(text + c.tail),
              c.message + " at line 1 column " + std::to_string(c.column_alone + text.size() - 1));
  }
}

TEST(ReadJson, FaultsCarryTheirMessageAndPosition) {
  // The long strings put the fault after an escape and well past the first 16 bytes, so the
  // position must hold after decoding has begun: 1 quote, 42 plain bytes, 2 for the escape and the
  // bad byte make column 46.
  struct Case {
    std::string_view input, expected;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  ", "EOF while parsing a value at line 1 column 2"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"\\", "EOF while parsing a string at line 1 column 2"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"[nil]", "expected ident at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"[,1]", "expected value at line 1 column 2"},
      {"'a'", "expected value at line 1 column 1"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "invalid number at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "invalid number at line 1 column 2"},
      {"[1.]", "invalid number at line 1 column 4"},
      {"1e", "invalid number at line 1 column 2"},
      {"1e+]", "invalid number at line 1 column 4"},
      {".5", "expected value at line 1 column 1"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[-1.5e309]", "number out of range at line 1 column 9"},
      {"\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,2:3}", "key must be a string at line 1 column 8"},
      {"\"\\uDC00\"", "invalid unicode code point at line 1 column 7"},
      {"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\uD800\\uD800\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xC3(\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 3"},
      {"\"0123456789abcdef0123456789abcdef0123456789\\n\xFF"
       "0123456789abcdef0123456789abcdef\"",
       "invalid unicode code point at line 1 column 46"},
      {"\"0123456789abcdef0123456789abcdef\\n0123456789\x01"
       "abcdef0123456789abcdef\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 46"},
      {"\"0123456789abcdef0123456789abcdef\\n0123456789\xE2\x82(abcdef0123456789abcdef\"",
       "invalid unicode code point at line 1 column 48"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"[1]x", "trailing characters at line 1 column 4"},
      {"nullx", "trailing characters at line 1 column 5"},
      {"[\n1\n,]", "trailing comma at line 3 column 2"},
      {"\"a\nb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"{\n  \"a\": [\n    1,\n    x", "expected value at line 4 column 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(read_error(c.input), c.expected);
  }
}

// Integers are Unsigned up to 2^64-1 and, when negative, Signed down to -2^63; one step beyond
// either limit gives a Double. A fraction or an exponent gives a Double even for a whole number,
// and so does "-0", whose sign an integer could not hold. A number too small for a double reads as
// zero with its sign kept, whereas one too large is a fault.
TEST(ReadJson, NumbersTakeTheirKind) {
  using Kind = JsonValue::Kind;
  struct Case {
    std::string_view input;
    Kind kind;
    std::string_view written;
  } cases[] = {
      {"0", Kind::Unsigned, "0"},
      {"18446744073709551615", Kind::Unsigned, "18446744073709551615"},
      {"18446744073709551616", Kind::Double, "1.8446744073709552e19"},
      {"-1", Kind::Signed, "-1"},
      {"-9223372036854775808", Kind::Signed, "-9223372036854775808"},
      {"-9223372036854775809", Kind::Double, "-9.223372036854776e18"},
      {"-0", Kind::Double, "-0.0"},
      {"-0.0", Kind::Double, "-0.0"},
      {"1.0", Kind::Double, "1.0"},
      {"1E+2", Kind::Double, "100.0"},
      {"0.10", Kind::Double, "0.1"},
      {"1e16", Kind::Double, "1e16"},
      {"2.5e-3", Kind::Double, "0.0025"},
      {"1e-400", Kind::Double, "0.0"},
      {"-1e-400", Kind::Double, "-0.0"},
      {"0.0000000000000000000000000000000000000000000000000000000000000000000000001e-300",
       Kind::Double, "0.0"},
      {"4.9e-324", Kind::Double, "5e-324"},
      {"1.7976931348623157e308", Kind::Double, "1.7976931348623157e308"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto value = read_json(c.input);
    // The message is evaluated only when the assertion fails, so error() is not called on a result
    // that holds a value.
    ASSERT_TRUE(value) << value.error().to_string();
    EXPECT_EQ(value->kind(), c.kind);
    EXPECT_EQ(to_json(*value), c.written);
  }
}

// Decimal literals of every length and exponent read to the correctly rounded double.
TEST(ReadJson, DecimalsReadCorrectlyRounded) {
  // The fixed seed makes the sequence of literals the same on each run; the generator relies on
  // unsigned arithmetic wrapping modulo 2^64.
  std::uint64_t seed = 5;
  const auto next = [&seed] { return seed = seed * 6364136223846793005u + 1442695040888963407u; };
  for (int i = 0; i < 100000; ++i) {
    // Shifting by 0 to 63 bits spreads the lengths from 1 to 20 digits; unshifted values would
    // nearly all have 19 or 20.
    std::string digits = std::to_string(next() >> (next() % 64));
    // The point may fall before, inside or after the digits: "1234" gives 0.1234 at 0, 12.34 at 2
    // and plain 1234 at 4. The "0" put in at 0 is needed because JSON allows no literal that
    // starts with a point.
    const std::size_t point = next() % (digits.size() + 1);
    std::string literal = (next() % 2 ? "-" : "") + (point == 0 ? "0" : digits.substr(0, point));
    if (point < digits.size()) literal += "." + digits.substr(point);
    // Exponents run from -30 to 30. The cast to int comes before the subtraction, which would
    // otherwise wrap around for the negative ones.
    if (next() % 2) literal += "e" + std::to_string(static_cast<int>(next() % 61) - 30);
    // With neither point nor exponent the literal is an integer, which need not read as a Double,
    // so it is passed over.
    if (literal.find('.') == std::string::npos && literal.find('e') == std::string::npos) continue;
    double expected = 0;
    std::from_chars(literal.data(), literal.data() + literal.size(), expected);
    auto value = read_json(literal);
    ASSERT_TRUE(value) << literal;
    ASSERT_EQ(value->kind(), JsonValue::Kind::Double) << literal;
    // Comparing bits tells -0.0 from 0.0, which compare equal as doubles, and catches an error in
    // the last place.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(value->as_double()),
              std::bit_cast<std::uint64_t>(expected))
        << literal;
  }
}

// Numbers in the middle of a text are read 8 digits at a time; alone at the end of a text
// they are read a byte at a time. Both reads give the same value, for every digit count.
TEST(ReadJson, NumbersReadAlikeInsideAndAtTheEndOfTheText) {
  std::uint64_t seed = 11;
  // The draws below shift the state right first, because the low bits of such a generator repeat
  // after short periods; the lowest one simply alternates.
  const auto next = [&seed] { return seed = seed * 6364136223846793005u + 1442695040888963407u; };
  const auto digits = [&](std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += static_cast<char>('0' + (next() >> 33) % 10);
    // A number of several digits must not start with 0, so a leading zero is replaced by 1 to 9.
    // The same helper writes fractions, which is why a fraction starting with zeros is among the
    // fixed literals further down.
    if (n > 1 && text[0] == '0') text[0] = '1' + static_cast<char>((next() >> 33) % 9);
    return text;
  };
  for (int i = 0; i < 20000; ++i) {
    std::string literal = (next() >> 40) % 2 == 0 ? "-" : "";
    // Up to 21 digits goes past both the 18 digits that read_common_number takes and the 20 digits
    // of the largest unsigned value. With a largest exponent of 39 the value stays far below the
    // range limit of a double, so each literal must read.
    literal += digits(1 + (next() >> 33) % 21);
    if ((next() >> 40) % 2 == 0) literal += "." + digits(1 + (next() >> 33) % 21);
    if ((next() >> 40) % 8 == 0) literal += "e" + std::to_string((next() >> 33) % 40);
    auto alone = read_json(literal);
    ASSERT_TRUE(alone) << literal;
    // read_common_number declines unless more than 27 bytes remain from the first digit. The 32
    // spaces leave that room even for the last item, while a literal alone is either too short for
    // it or has too many digits.
    const std::string inside = "[" + literal + "," + literal + "]" + std::string(32, ' ');
    auto value = read_json(inside);
    ASSERT_TRUE(value) << inside;
    for (const JsonValue& item : value->as_array()) {
      // The kind is checked too, so an integer that one of the two reads turned into a double
      // would fail.
      ASSERT_EQ(item.kind(), alone->kind()) << literal;
      ASSERT_EQ(item, *alone) << literal;
    }
  }
  // Values at the edges of the quick read: 18 nines still fit its digit limit, and 10^18 has one
  // digit too many. 99999999.99999999 has just 16 digits, but as an integer they exceed 2^53, so
  // it is left to read_number.
  for (std::string_view literal : {"140737488355327", "140737488355328", "-140737488355328",
                                   "-140737488355329", "999999999999999999", "-999999999999999999",
                                   "1000000000000000000", "99999999.99999999", "0.000000001"}) {
    auto alone = read_json(literal);
    auto value = read_json("[" + std::string(literal) + "]" + std::string(32, ' '));
    ASSERT_TRUE(alone && value) << literal;
    EXPECT_EQ(to_json(value->as_array()[0]), to_json(*alone)) << literal;
    EXPECT_EQ(value->as_array()[0].kind(), alone->kind()) << literal;
  }
}

TEST(ReadJson, StringsAreDecodedToUtf8) {
  struct Case {
    std::string_view input, expected;
  } cases[] = {
      {R"("a\"\\\/\b\f\n\r\tz")", "a\"\\/\b\f\n\r\tz"},
      {R"("\u00e9\u20AC\ud83d\ude00")", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {R"("\u0000")", std::string_view("\0", 1)},
      {"\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {R"("0123456789abcdef0123456789\nabcdef\u0041")", "0123456789abcdef0123456789\nabcdefA"},
      {"\"\x7F\"", "\x7F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto value = read_json(c.input);
    ASSERT_TRUE(value) << value.error().to_string();
    ASSERT_TRUE(value->is_string());
    EXPECT_EQ(value->as_string(), c.expected);
  }
}

// Random strings, each character written raw or escaped in any allowed way, read back at
// every length across the blocks the reader works in, by the baseline and the best kernels.
TEST(ReadJson, DecodesEveryEscapingOfRandomText) {
  // Characters of one to four UTF-8 bytes stand beside those that JSON must escape. In a u32string
  // one index is one whole character, so a random pick never splits one.
  const std::u32string alphabet = U"ab \"\\/\n\t\x01\x1f\x7f\u00e9\u20ac\U0001F600<>";
  const auto utf8 = [](char32_t c) {
    std::string out;
    append_utf8(out, c);
    return out;
  };
  const auto hex4 = [](unsigned unit) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
    return out;
  };
  unsigned seed = 1;
  const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (const auto kernels : {Kernels::Baseline, best_kernels()}) {
    // A named object lives until the end of this pass, covering all its reads. The seed is not
    // reset between passes, so the second kernel choice meets other strings than the first.
    const KernelsInUse in_use(kernels);
    for (std::size_t length = 0; length < 300; ++length) {
      std::string expected;
      std::string json = "\"";
      for (std::size_t i = 0; i < length; ++i) {
        const char32_t c = alphabet[next() % alphabet.size()];
        expected += utf8(c);
        const bool must_escape = c < 0x20 || c == '"' || c == '\\';
        const unsigned form = next() % 3;
        if (form == 0 && !must_escape) {
          json += utf8(c);
        } else if (form == 1 && std::u32string_view(U"\"\\/\n\t").find(c) != std::u32string::npos) {
          json += '\\';
          json += c == '\n' ? 'n' : c == '\t' ? 't' : static_cast<char>(c);
        } else if (c >= 0x10000) {
          // Beyond U+FFFF the escape needs a surrogate pair. For U+1F600 the offset is 0xF600; its
          // upper bits 0x3D give D83D and its low ten bits 0x200 give DE00.
          json += hex4(0xD800 + ((c - 0x10000) >> 10)) + hex4(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
          json += hex4(static_cast<unsigned>(c));
        }
      }
      json += "\"";
      SCOPED_TRACE(json);
      auto value = read_json(json);
      ASSERT_TRUE(value) << value.error().to_string();
      EXPECT_EQ(value->as_string(), expected);
      // Writing the value and reading it again must give an equal value, which ties the writer's
      // escaping to the reader's decoding.
      EXPECT_EQ(read_json(to_json(*value)), value);
    }
  }
}

// Keys are ordered as unsigned bytes after their escapes are resolved: "B" comes before "a", "a"
// before "ab", and the two-byte é, starting with 0xC3, after "z". The arrays hold objects that
// share keys, differ in one key or repeat one, so an order carried over from the object before
// would show up as a wrong order or a wrong value.
TEST(ReadJson, ObjectsAreSortedByKeyBytesAndKeepTheLastRepeat) {
  struct Case {
    std::string_view input, written;
  } cases[] = {
      {R"({"b":1,"a":2})", R"({"a":2,"b":1})"},
      {R"({"a":1,"a":2})", R"({"a":2})"},
      {R"({"b":1,"a":2,"b":3,"a":4,"c":5})", R"({"a":4,"b":3,"c":5})"},
      {R"({"ab":1,"a":2,"B":3})", R"({"B":3,"a":2,"ab":1})"},
      {"{\"\xC3\xA9\":1,\"z\":2}", "{\"z\":2,\"\xC3\xA9\":1}"},
      {R"( { "x" : [ 1 , { } , [ ] ] } )", R"({"x":[1,{},[]]})"},
      {R"({"\u0062":{"\u0063":1,"a\n":2,"\u0063":3},"a\tb":[{"\u0061":4}],"a":5})",
       R"({"a":5,"a\tb":[{"a":4}],"b":{"a\n":2,"c":3}})"},
      // Like objects reuse the last order only when their keys are the same.
      {R"([{"b":1,"a":2},{"b":3,"a":4},{"c":5,"a":6},{"b":7,"b":8},{"b":9,"a":0,"a":1}])",
       R"([{"a":2,"b":1},{"a":4,"b":3},{"a":6,"c":5},{"b":8},{"a":1,"b":9}])"},
      {R"([{"b":1,"a":2,"c":0},{"b":3,"c":4,"a":5},{"b":6,"a":7,"d":8},{"b":6,"a":7,"c":8}])",
       R"([{"a":2,"b":1,"c":0},{"a":5,"b":3,"c":4},{"a":7,"b":6,"d":8},{"a":7,"b":6,"c":8}])"},
      {R"([{"longer key":1,"key":2},{"longer key":3,"key":4}])",
       R"([{"key":2,"longer key":1},{"key":4,"longer key":3}])"},
      // Sorted objects are remembered too.
      {R"([{"a":1,"b":2},{"a":3,"b":4},{"b":5,"a":6},{"a":7,"b":8},{"a":9,"a":0},{"a":1,"c":2}])",
       R"([{"a":1,"b":2},{"a":3,"b":4},{"a":6,"b":5},{"a":7,"b":8},{"a":0},{"a":1,"c":2}])"},
      {R"([{"key":1,"longer key":2},{"longer key":3,"key":4},{"key":5,"longer key":6}])",
       R"([{"key":1,"longer key":2},{"key":4,"longer key":3},{"key":5,"longer key":6}])"},
      // An object with a repeated key, then like objects with and without the repeat.
      {R"([{"b":1,"a":2,"a":3},{"b":4,"a":5,"a":6},{"b":7,"a":8},{"b":9,"a":0,"a":1}])",
       R"([{"a":3,"b":1},{"a":6,"b":4},{"a":8,"b":7},{"a":1,"b":9}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto value = read_json(c.input);
    ASSERT_TRUE(value) << value.error().to_string();
    EXPECT_EQ(to_json(*value), c.written);
  }
}

// Like objects out of order past what the last object's key order is kept for (more keys,
// longer keys), a repeat in each second one, read as each alone.
TEST(ReadJson, LikeObjectsPastTheKeptKeyOrderAreEachPutInOrder) {
  // The counts lie below, at and just above 32, and each exceeds 7, so that the key repeated in
  // the second copy is always one that the object already has.
  for (const std::size_t keys : {20, 32, 33, 40}) {
    for (const std::size_t key_length : {std::size_t{3}, std::size_t{40}, std::size_t{700}}) {
      std::string array = "[";
      std::string expected = "[";
      for (int copy = 0; copy < 3; ++copy) {
        std::map<std::string, int> members;
        std::string object = "{";
        // Testing before decrementing lets the unsigned counter run from keys - 1 down to 0
        // without wrapping. The map then gives the expected byte order, in which a key ending in
        // 10 comes before one ending in 2.
        for (std::size_t k = keys; k-- > 0;) {
          const std::string key = std::string(key_length, 'k') + std::to_string(k);
          // With fewer than 100 keys, no value occurs in two copies, so a member taken from the
          // wrong object would be seen.
          const int value = copy * 100 + static_cast<int>(k);
          object += (object.size() == 1 ? "\"" : ",\"") + key + "\":" + std::to_string(value);
          members[key] = value;
        }
        if (copy == 1) {
          const std::string key = std::string(key_length, 'k') + "7";
          object += ",\"" + key + "\":-1";
          // Assigning through the map replaces the earlier value, which is the rule the reader
          // must follow: the last repeat wins.
          members[key] = -1;
        }
        array += (copy == 0 ? "" : ",") + object + "}";
        expected += copy == 0 ? "{" : ",{";
        for (const auto& [key, value] : members) {
          expected += (expected.back() == '{' ? "\"" : ",\"") + key + "\":" + std::to_string(value);
        }
        expected += "}";
      }
      array += "]";
      expected += "]";
      SCOPED_TRACE(std::to_string(keys) + " keys of " + std::to_string(key_length) + " bytes");
      const auto value = read_json(array);
      ASSERT_TRUE(value) << value.error().to_string();
      EXPECT_EQ(to_json(*value), expected);
    }
  }
}

// Containers past the size at which the reader hands its own buffer over, and objects past
// the size it sorts in place.
TEST(ReadJson, LargeContainersKeepEveryItemInOrder) {
  // Numbers, strings of 0 to 22 bytes, small objects and large negative integers take turns. The
  // negative ones stay within the signed 64-bit range, so they are written back digit for digit
  // and the input serves as its own expected output.
  std::string items;
  for (int i = 0; i < 20000; ++i) {
    const std::string n = std::to_string(i);
    const std::string item = i % 4 == 0 ? n
                             : i % 4 == 1
                                 ? "\"" + std::string(static_cast<std::size_t>(i % 23), 'x') + "\""
                             : i % 4 == 2 ? "{\"k" + n + "\":[" + n + "]}"
                                          : "-" + n + "0000000000000";
    items += (i == 0 ? "" : ",") + item;
  }
  // Padding to five digits makes byte order agree with number order for keys below 100000. The
  // letter, five digits and the final zero take 7 of the 8 bytes.
  const auto key = [](int i) {
    char text[8];
    std::snprintf(text, sizeof text, "k%05d", i);
    return "\"" + std::string(text) + "\":";
  };
  // 5,000 keys in descending order, every tenth twice: the later one, with the value 0, wins.
  std::string descending;
  for (int i = 4999; i >= 0; --i) {
    descending += (i == 4999 ? "" : ",") + key(i) + std::to_string(i);
    // The repeat directly follows its first occurrence, so sorting must keep the two in their
    // order of arrival for the 0 to win.
    if (i % 10 == 0) descending += "," + key(i) + "0";
  }
  std::string ascending;
  std::string kept;
  for (int i = 0; i < 5000; ++i) {
    ascending += (i == 0 ? "" : ",") + key(i) + std::to_string(i);
    kept += (i == 0 ? "" : ",") + key(i) + (i % 10 == 0 ? "0" : std::to_string(i));
  }
  std::string objects = "[0";
  for (int i = 1; i < 100000; ++i) objects += ",{}";
  objects += "]";
  struct Case {
    std::string input, written;
  } cases[] = {
      {"[" + items + "]", "[" + items + "]"},
      {"{\"a\":[" + items + "],\"b\":[[" + items + "]]}",
       "{\"a\":[" + items + "],\"b\":[[" + items + "]]}"},
      {"{" + descending + "}", "{" + kept + "}"},
      {"{" + ascending + "}", "{" + ascending + "}"},
      {objects, objects},
  };
  for (const Case& c : cases) {
    // The inputs run to hundreds of kilobytes, so a failure shows just their first 60 bytes.
    SCOPED_TRACE(c.input.substr(0, 60));
    auto value = read_json(c.input);
    ASSERT_TRUE(value) << value.error().to_string();
    EXPECT_EQ(to_json(*value), c.written);
    // A copy must equal its source, which also exercises copying and releasing large nested
    // values.
    EXPECT_EQ(JsonValue(*value), *value);
  }
}

// A fault deep inside large containers leaves nothing behind (the sanitizers check).
TEST(ReadJson, FaultsInsideLargeContainersReleaseWhatWasRead) {
  std::string items;
  // Each item ends with a comma, so both texts below can go on directly with a further element.
  for (int i = 0; i < 10000; ++i)
    items += "\"item number " + std::to_string(i) + "\",{\"k\":[1,2]},";
  // The text stops after a comma, three containers deep, where a value must follow. It has no line
  // break, so the column equals its length.
  const std::string unfinished = "[" + items + "{\"a\":[\"long text here\",";
  // The literal breaks at the first of the two closing braces, the last byte but one, hence the
  // size less 1.
  const std::string bad_literal = "{\"x\":[" + items + "0],\"y\":{\"z\":tru}}";
  struct Case {
    std::string input, error;
  } cases[] = {
      {unfinished,
       "EOF while parsing a value at line 1 column " + std::to_string(unfinished.size())},
      {bad_literal, "expected ident at line 1 column " + std::to_string(bad_literal.size() - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(read_error(c.input), c.error);
  }
}

// The 128th bracket is where the fault is told, at its own column.
TEST(ReadJson, NestingStopsAt127Levels) {
  const auto nested = [](int levels) {
    return std::string(static_cast<std::size_t>(levels), '[') +
           std::string(static_cast<std::size_t>(levels), ']');
  };
  EXPECT_TRUE(read_json(nested(127)));
  EXPECT_EQ(read_error(nested(128)), "recursion limit exceeded at line 1 column 128");
  // A second brace stands where a key must be, so this fault comes long before depth matters.
  EXPECT_EQ(read_error(std::string(100000, '{')), "key must be a string at line 1 column 2");
  // The limit must stop the read at level 128; going on would end in a fault at the end of the
  // text instead.
  EXPECT_EQ(read_error(std::string(100000, '[')), "recursion limit exceeded at line 1 column 128");
}

}  // namespace
}  // namespace tarnwick
