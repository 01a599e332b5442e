#include "json_canonical/shortest_decimal.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "json/json_reader.h"
#include "json/json_writer.h"
#include "json_canonical/written_form_scan.h"

namespace tarnwick {
namespace {

// How a plain decimal was told: by the rounding test given the double it reads as and given
// each of that double's neighbours as a guess, by the writer, and by the scan.
struct Told {
  bool by_rounding = false;
  bool from_below = false;
  bool from_above = false;
  bool by_writer = false;
  bool by_scan = false;
};

// `text` is a plain decimal ("123.45", "-0.001"); its digits must fit 19.
Told tell(const std::string& text) {
  const bool negative = text[0] == '-';
  const std::string digits = text.substr(negative ? 1 : 0);
  std::uint64_t value = 0;
  int decimals = -1;
  for (const char c : digits) {
    if (c == '.') {
      decimals = 0;
      continue;
    }
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (decimals >= 0) ++decimals;
  }
  double magnitude = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  Told told;
  told.by_rounding = is_written_plain_decimal(value, decimals, magnitude);
  told.from_below = is_written_plain_decimal(value, decimals, std::nextafter(magnitude, 0.0));
  told.from_above = is_written_plain_decimal(value, decimals, std::nextafter(magnitude, 1e300));
  const auto read = read_json(text);
  told.by_writer = read.has_value() && to_json(*read) == text;
  const std::string followed = text + "]";
  std::string scratch;
  told.by_scan = number_as_written(followed.data(), followed.data() + followed.size(), scratch);
  return told;
}

// The rounding test may say yes only where the writer does, and a guess a step off gives
// its answer; the scan agrees with the writer everywhere.
void expect_told_alike(const std::string& text) {
  const Told told = tell(text);
  EXPECT_EQ(told.by_rounding, told.from_below) << text;
  EXPECT_EQ(told.by_rounding, told.from_above) << text;
  if (told.by_rounding) {
    EXPECT_TRUE(told.by_writer) << text;
  }
  EXPECT_EQ(told.by_writer, told.by_scan) << text;
}

// Plain decimal texts near `text`: its last digit moved by up to 3 either way, one digit
// more or fewer, a trailing zero.
std::vector<std::string> neighbours(const std::string& text) {
  std::vector<std::string> near{text, text + "0", text + "1", text + "5", text + "9"};
  const char last = text.back();
  for (int step = -3; step <= 3; ++step) {
    const int digit = last - '0' + step;
    if (step != 0 && digit >= 0 && digit <= 9) {
      near.push_back(text.substr(0, text.size() - 1) + static_cast<char>('0' + digit));
    }
  }
  if (text[text.size() - 2] != '.') near.push_back(text.substr(0, text.size() - 1));
  return near;
}

std::size_t significant_digits(const std::string& text) {
  std::size_t count = 0;
  bool leading = true;
  for (const char c : text) {
    if (c < '0' || c > '9' || (leading && c == '0')) continue;
    leading = false;
    ++count;
  }
  return count;
}

// Written texts of random doubles, from 10^-5 to 10^17 (where the writer lays them out
// plainly), and texts near them (the last digit moved, one digit more or fewer): the
// rounding test never says yes where the writer writes another text, and says yes for
// most written texts of 16 or 17 digits.
TEST(ShortestDecimal, AgreesWithTheWriterOnRandomDoubles) {
  std::mt19937_64 random(11);
  int long_written = 0;
  int long_told = 0;
  for (int i = 0; i < 100000; ++i) {
    double d = 0;
    switch (i % 3) {
      case 0:  // any bits of the range
        d = std::ldexp(1.0 + static_cast<double>(random() >> 12) / 4503599627370496.0,
                       static_cast<int>(random() % 74) - 17);
        break;
      case 1:  // a decimal of few digits, as a result's numbers often are, and a step off it
        d = static_cast<double>(random() % 100'000'000) / std::pow(10.0, random() % 12);
        if (random() % 2 == 0) d = std::nextafter(d, random() % 2 == 0 ? 0.0 : 1e300);
        break;
      default:  // a quotient, as averages are (238677.60714285713)
        d = static_cast<double>(random() % 10'000'000'000) /
            static_cast<double>(1 + random() % 100'000);
        break;
    }
    if (random() % 2 == 0) d = -d;
    std::string written;
    write_json_double(d, written);
    if (written.find('e') != std::string::npos || written.find('.') == std::string::npos ||
        significant_digits(written) > 19) {
      continue;
    }
    for (const std::string& text : neighbours(written)) {
      if (significant_digits(text) > 19 || text.back() == '.') continue;
      expect_told_alike(text);
    }
    const Told told = tell(written);
    ASSERT_TRUE(told.by_writer) << written;
    if (significant_digits(written) >= 16) {
      ++long_written;
      long_told += told.by_rounding ? 1 : 0;
    }
  }
  EXPECT_GT(long_written, 15000);
  // Left to the writer: ties (the double halfway between two texts of the length) and
  // decimals of more than 19 digits after the point.
  EXPECT_GT(long_told, long_written * 9 / 10);
}

// Powers of ten and two, the bottoms of binades (where the interval below is half as wide),
// sums that are not what they look like, the edges of the plain layout (16 whole digits,
// four zeros after the point), ties and halfway texts.
TEST(ShortestDecimal, AgreesWithTheWriterAtTheEdges) {
  std::vector<std::string> texts = {"0.1",
                                    "0.5",
                                    "0.3",
                                    "0.30000000000000004",
                                    "0.30000000000000005",
                                    "0.2999999999999999",
                                    "1.0000000000000002",
                                    "1.0000000000000001",
                                    "0.9999999999999999",
                                    "0.99999999999999994",
                                    "0.99999999999999995",
                                    "0.99999999999999999",
                                    "9007199254740993.5",
                                    "9007199254740992.5",
                                    "4503599627370496.5",
                                    "4503599627370497.5",
                                    "1234567890123456.7",
                                    "123456789012345.67",
                                    "12345678901234567.5",
                                    "0.00001",
                                    "0.000012345678901234567",
                                    "0.0001234567890123456",
                                    "0.00000123",
                                    "0.00001234567890123",
                                    "2.2250738585072014",
                                    "1.7976931348623157",
                                    "238677.60714285713",
                                    "238677.60714285714",
                                    "238677.6071428571",
                                    "5e-324"};
  for (int exponent = -17; exponent <= 56; ++exponent) {
    for (const double base : {1.0, 3.0, 5.0}) {
      const double power = std::ldexp(base, exponent);
      for (const double d : {power, std::nextafter(power, 0.0), std::nextafter(power, 1e300)}) {
        std::string written;
        write_json_double(d, written);
        texts.push_back(written);
      }
    }
  }
  for (int exponent = -5; exponent <= 16; ++exponent) {
    const double power = std::pow(10.0, exponent);
    for (const double d : {power, std::nextafter(power, 0.0), std::nextafter(power, 1e300)}) {
      std::string written;
      write_json_double(d, written);
      texts.push_back(written);
    }
  }
  for (const std::string& text : texts) {
    if (text.find('e') != std::string::npos) continue;
    for (const std::string& near : neighbours(text)) {
      if (significant_digits(near) > 19 || near.back() == '.') continue;
      expect_told_alike(near);
    }
  }
}

}  // namespace
}  // namespace tarnwick
