/*
 * Checks that a JsonValue gives back what was put into it, whichever internal form holds it.
 * Values are built in code or read from text, then compared by kind, accessor result, copy and
 * written form. Because many checks pass through to_json and read_json, a failure here can come
 * from the writer or the reader as well as from the value. The tests share no state, so they can
 * run in any order.
 */
#include "json/json_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "json/json_reader.h"
#include "json/json_writer.h"

namespace tarnwick {
namespace {

using Kind = JsonValue::Kind;

// Integers on both sides of what a value holds without a block.
TEST(JsonValue, IntegersKeepKindAndValueAcrossTheInlineLimit) {
  constexpr std::int64_t kLimit = std::int64_t{1} << 47;
  // The inline form is a signed 48-bit field, which ends at -2^47: -kLimit and -kLimit + 1 still
  // fit, while -kLimit - 1 and the 64-bit minimum do not.
  const std::int64_t signed_cases[] = {-1, -kLimit, -kLimit - 1, -kLimit + 1,
                                       std::numeric_limits<std::int64_t>::min()};
  for (const std::int64_t n : signed_cases) {
    SCOPED_TRACE(n);
    const JsonValue value = JsonValue::integer(n);
    EXPECT_EQ(value.kind(), Kind::Signed);
    EXPECT_EQ(value.as_signed(), n);
    EXPECT_EQ(to_json(value), std::to_string(n));
    const JsonValue copy = value;
    EXPECT_EQ(copy, value);
    EXPECT_EQ(read_json(to_json(value)), value);
  }
  // On the positive side the field ends one earlier, at 2^47 - 1, so kLimit itself is already too
  // large for it.
  const std::uint64_t unsigned_cases[] = {0,
                                          1,
                                          kLimit - 1,
                                          kLimit,
                                          std::uint64_t{1} << 63,
                                          std::numeric_limits<std::uint64_t>::max()};
  for (const std::uint64_t n : unsigned_cases) {
    SCOPED_TRACE(n);
    const JsonValue value = JsonValue::unsigned_integer(n);
    EXPECT_EQ(value.kind(), Kind::Unsigned);
    EXPECT_EQ(value.as_unsigned(), n);
    EXPECT_EQ(to_json(value), std::to_string(n));
    const JsonValue copy = value;
    EXPECT_EQ(copy, value);
    EXPECT_EQ(read_json(to_json(value)), value);
    // A non-negative number must be the same value whichever factory made it. The guard leaves out
    // 2^63 and above, which the cast would turn negative.
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      EXPECT_EQ(JsonValue::integer(static_cast<std::int64_t>(n)), value);
    }
  }
  // Both sides come from the same 64 bits, all ones, so only the kind tells -1 from 2^64 - 1.
  EXPECT_NE(JsonValue::integer(-1), JsonValue::unsigned_integer(std::uint64_t(-1)));
  // Neither number fits inline, so equality has to look at the stored numbers.
  EXPECT_NE(JsonValue::integer(kLimit), JsonValue::integer(kLimit + 1));
}

TEST(JsonValue, DoublesAreTheirOwnBitsAndEveryNanIsOne) {
  const double cases[] = {0.0, -0.0, 1.5, -2.25, 1e300, -1e-300,
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::denorm_min()};
  for (const double d : cases) {
    SCOPED_TRACE(d);
    const JsonValue value = JsonValue::floating(d);
    EXPECT_EQ(value.kind(), Kind::Double);
    // Compared as bits because 0.0 == -0.0 holds for doubles and would hide a lost sign.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(value.as_double()), std::bit_cast<std::uint64_t>(d));
  }
  // Negative quiet NaNs share their bit pattern with the other kinds; they read as NaN.
  for (const std::uint64_t nan : {0xFFF8'0000'0000'0000u, 0xFFFF'FFFF'FFFF'FFFFu,
                                  0xFFFA'0000'0000'0001u, 0x7FF8'0000'0000'0000u}) {
    const JsonValue value = JsonValue::floating(std::bit_cast<double>(nan));
    EXPECT_EQ(value.kind(), Kind::Double);
    EXPECT_TRUE(std::isnan(value.as_double()));
    EXPECT_EQ(to_json(value), "null");
  }
}

// Strings at every length around the inline and 16-byte limits, with bytes that look like
// the tags and lengths held beside the short ones.
TEST(JsonValue, StringsOfEveryShortLengthKeepTheirBytes) {
  for (std::size_t n = 0; n <= 40; ++n) {
    for (const char fill : {'a', '\0', '\xFF', '\xF8', '"'}) {
      std::string text(n, fill);
      // Puts a byte equal to the length in the middle. At some lengths it also needs an escape: n
      // = 10 gives a newline and n = 34 a quote.
      if (n > 2) text[n / 2] = static_cast<char>(n);
      SCOPED_TRACE(testing::Message() << n << " bytes of " << int(fill));
      const JsonValue value(text);
      EXPECT_EQ(value.kind(), Kind::String);
      EXPECT_EQ(value.as_string(), text);
      const JsonValue copy = value;
      EXPECT_EQ(copy.as_string(), text);
      EXPECT_EQ(copy, value);
      std::string expected;
      // Escapes the raw text directly, while to_json below goes through the writer's path for held
      // strings, so the two paths check each other.
      write_json_string(text, expected);
      EXPECT_EQ(to_json(value), expected);
      // Runs of 0xFF or 0xF8 are not UTF-8, so only the ASCII fills are read back.
      if ((fill & 0x80) == 0) {
        auto read = read_json(expected);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->as_string(), text);
      }
      // As a key too.
      const JsonValue object = JsonValue::make_object({{text, JsonValue(text)}});
      EXPECT_EQ(to_json(object), "{" + expected + ":" + expected + "}");
      ASSERT_NE(object.find(text), nullptr);
      EXPECT_EQ(object.find(text)->as_string(), text);
    }
  }
  EXPECT_NE(JsonValue("ab"), JsonValue("abc"));
  EXPECT_NE(JsonValue(std::string(7, 'a')), JsonValue(std::string(8, 'a')));
}

TEST(JsonValue, ResizedStringsKeepTheirFirstBytes) {
  struct Case {
    std::string before;
    std::size_t size;
  } cases[] = {{"", 0}, {"", 10}, {"abc", 2}, {"abc", 100000}, {std::string(30, 'x'), 5},
               {std::string(30, 'x'), 1 << 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before.size() << " to " << c.size);
    JsonValue value(c.before);
    char* data = value.resize_string(c.size);
    const std::size_t kept = std::min(c.size, c.before.size());
    // Only the first `kept` bytes are expected to survive, so the rest is written before anything
    // reads it. For 3 to 2 bytes the range is empty; for 0 to 10 all ten bytes become 'y'.
    std::fill(data + kept, data + c.size, 'y');
    const std::string expected = c.before.substr(0, kept) + std::string(c.size - kept, 'y');
    EXPECT_EQ(value.as_string(), expected);
    // A string cut from 30 bytes to 5 must equal one built with 5, whatever its earlier size.
    EXPECT_EQ(JsonValue(value), JsonValue(expected));
  }
  JsonValue number = JsonValue::integer(1);
  EXPECT_THROW((void)number.resize_string(1), std::bad_variant_access);
}

TEST(JsonValue, ObjectsStayInKeyOrderThroughSetAndFind) {
  JsonValue object = JsonValue::make_object();
  EXPECT_EQ(object.find("a"), nullptr);
  // The keys arrive unsorted, and the second "b" must replace the first instead of adding a
  // member.
  for (const char* key : {"m", "b", "zz", "a", "longer than five", "b"}) {
    object.set(key, JsonValue(key));
  }
  object.set("m", JsonValue::integer(7));
  EXPECT_EQ(to_json(object),
            R"({"a":"a","b":"b","longer than five":"longer than five","m":7,"zz":"zz"})");
  ASSERT_NE(object.find("longer than five"), nullptr);
  // Made with integer(7), yet read as unsigned: non-negative integers have the Unsigned kind.
  EXPECT_EQ(object.find("m")->as_unsigned(), 7u);
  EXPECT_EQ(object.find("c"), nullptr);
  // Looking up a key in a value that is not an object gives nullptr, not an exception.
  EXPECT_EQ(JsonValue::integer(1).find("a"), nullptr);
  // The last duplicate wins, so "b" ends as null and not true.
  EXPECT_EQ(JsonValue::make_object({{"b", JsonValue(true)}, {"a", JsonValue()}, {"b", JsonValue()}}),
            JsonValue::make_object({{"a", JsonValue()}, {"b", JsonValue()}}));
}

TEST(JsonValue, ContainersCopyDeepAndCompareByContent) {
  auto read = read_json(R"({"list":[1,-2,3.5,"text of some length",{"k":[null,true]}],"n":{}})");
  ASSERT_TRUE(read);
  JsonValue copy = *read;
  EXPECT_EQ(copy, *read);
  // Changes an object nested two levels down in the copy; if the copy shared any of those
  // containers, the original's text below would change too.
  copy.find("list")->as_array()[4].set("k", JsonValue(false));
  EXPECT_NE(copy, *read);
  EXPECT_EQ(to_json(*read), R"({"list":[1,-2,3.5,"text of some length",{"k":[null,true]}],"n":{}})");
  EXPECT_EQ(to_json(copy), R"({"list":[1,-2,3.5,"text of some length",{"k":false}],"n":{}})");
  EXPECT_TRUE(copy.find("n")->as_object().empty());
  EXPECT_TRUE(JsonValue(JsonValue::Array{}).as_array().empty());
  EXPECT_THROW((void)copy.as_array(), std::bad_variant_access);
  EXPECT_THROW((void)JsonValue().as_string(), std::bad_variant_access);
  // A negative integer is refused instead of wrapping round to 2^64 - 1.
  EXPECT_THROW((void)JsonValue::integer(-1).as_unsigned(), std::bad_variant_access);
}

}  // namespace
}  // namespace tarnwick
