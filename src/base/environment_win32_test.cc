#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "base/environment.h"

namespace tarnwick {
namespace {

TEST(EnvironmentVariable, ReadsTheWideEnvironment) {
  struct Case {
    const wchar_t* value;  // null: not set
    std::optional<std::string> expected;
  };
  const std::wstring long_value(1000, L'\x20AC');
  std::string long_expected;
  for (int i = 0; i < 1000; ++i) long_expected += "\xE2\x82\xAC";
  const Case cases[] = {
      {nullptr, std::nullopt},
      {L"", ""},
      {L"http://us\x00E9r:p\x00E4@proxy:8080", "http://us\xC3\xA9r:p\xC3\xA4@proxy:8080"},
      {L"\x65E5\xD83D\xDE00", "\xE6\x97\xA5\xF0\x9F\x98\x80"},
      {L"a\xD800z", "a\xEF\xBF\xBDz"},
      {long_value.c_str(), long_expected},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(::SetEnvironmentVariableW(L"TARNWICK_TEST_VARIABLE", c.value));
    EXPECT_EQ(c.expected, environment_variable("TARNWICK_TEST_VARIABLE"));
    // Names are found in any letter case, as Windows finds them.
    EXPECT_EQ(c.expected, environment_variable("tarnwick_test_variable"));
  }
  ::SetEnvironmentVariableW(L"TARNWICK_TEST_VARIABLE", nullptr);
}

}  // namespace
}  // namespace tarnwick
