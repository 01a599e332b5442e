#include "encoding/charset.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {
namespace {

using namespace std::string_view_literals;

struct CharsetCase {
  std::string_view content_type;
  std::optional<std::string_view> charset;
};

TEST(CharsetContentType, ReadsTheCharsetParameterOfAValidMimeType) {
  const CharsetCase cases[] = {
      {"application/json; charset=utf-8", "utf-8"},
      {"application/json;CharSet=ISO-8859-1", "ISO-8859-1"},
      {"Application/JSON ;charset=big5", "big5"},
      {"text/plain; format=flowed; charset=koi8-r", "koi8-r"},
      {"text/plain;flag;charset=koi8-r", "koi8-r"},
      {"text/plain;charset=\"shift_jis\"", "shift_jis"},
      {"text/plain;charset=\"shift_jis\"trailing;x=y", "shift_jis"},
      {"text/plain;charset=\"a\\\"b\\\\c\"", "a\"b\\c"},
      {"text/plain;charset=\"unterminated", "unterminated"},
      {"text/plain;charset=\"\"", ""},
      {"text/plain;charset=\" utf-8 \"", " utf-8 "},
      {"text/plain;charset=utf-8 \t", "utf-8"},
      {"  text/plain;charset=gbk  ", "gbk"},
      // The first charset with a value counts.
      {"text/plain;charset=gbk;charset=utf-8", "gbk"},
      {"text/plain;charset=;charset=gbk", "gbk"},
      {"text/plain;charset;charset=gbk", "gbk"},
      // No charset: none given, a name with space before '=', not a MIME type at all.
      {"application/json", std::nullopt},
      {"", std::nullopt},
      {"text/plain; charset =utf-8", std::nullopt},
      {"charset=utf-8", std::nullopt},
      {"text/;charset=utf-8", std::nullopt},
      {"text /plain;charset=utf-8", std::nullopt},
      {"text/pl@in;charset=utf-8", std::nullopt},
      {"text/plain;charset=\x01utf-8", std::nullopt},
      // Several header lines joined by commas: the last valid MIME type counts and keeps
      // an earlier charset of the same type.
      {"text/html;charset=gbk, text/html", "gbk"},
      {"text/html;charset=gbk, TEXT/HTML;x=\"a,b\"", "gbk"},
      {"text/html;charset=gbk, text/plain", std::nullopt},
      {"text/html;charset=gbk, */*", "gbk"},
      {"text/html;charset=gbk, nonsense", "gbk"},
      {"text/html;charset=gbk, text/html;charset=big5", "big5"},
      {"text/html;charset=\"gbk,big5\"", "gbk,big5"},
  };
  for (const CharsetCase& c : cases) {
    SCOPED_TRACE(c.content_type);
    const std::optional<std::string> charset = content_type_charset(c.content_type);
    ASSERT_EQ(c.charset.has_value(), charset.has_value());
    if (charset) {
      EXPECT_EQ(*c.charset, *charset);
    }
  }
}

struct BodyCase {
  std::string_view body;
  std::string_view content_type;
  std::string_view expected;
};

TEST(CharsetHttpBody, ByteOrderMarkThenLabelThenUtf8) {
  const BodyCase cases[] = {
      // The latin1 labels mean windows-1252.
      {"caf\xE9 \x80", "application/json; charset=ISO-8859-1", "caf\u00E9 \u20AC"},
      {"caf\xE9", "text/plain;charset=\"latin1\"", "caf\u00E9"},
      {"\x82\xA0", "application/json;charset= Shift_JIS", "\u3042"},  // the label is trimmed
      {"\x82\xA0", "application/json;charset=\" Shift_JIS \"", "\u3042"},
      {"\x82\xA0", "application/json;charset =Shift_JIS", "\uFFFD\uFFFD"},  // no charset
      // No charset, an unknown label, or no MIME type: UTF-8.
      {"caf\xC3\xA9", "", "caf\u00E9"},
      {"caf\xE9", "application/json", "caf\uFFFD"},
      {"caf\xE9", "application/json; charset=klingon", "caf\uFFFD"},
      {"caf\xE9", "charset=latin1", "caf\uFFFD"},
      // A byte-order mark wins over the label and is dropped.
      {"\xFF\xFEh\0i\0"sv, "application/json; charset=ISO-8859-1", "hi"},
      {"\xFE\xFF\0h\0i"sv, "application/json; charset=utf-16le", "hi"},
      {"\xEF\xBB\xBF\xE3\x81\x82", "text/plain; charset=shift_jis", "\u3042"},
      {"\xEF\xBB\xBF\xE3\x81", "text/plain; charset=shift_jis", "\uFFFD"},
      {"\xEF\xBB\xBF", "", ""},
      {"\xEF\xBB\xBF\xEF\xBB\xBF", "", "\uFEFF"},  // only the first mark goes
      {"\xFF\xFE\x3D", "text/plain; charset=utf-8", "\uFFFD"},
      {"\xFF\xFE", "text/plain; charset=iso-2022-kr", ""},
      // Without a mark, the UTF-16 labels decode as their byte order says.
      {"h\0i\0"sv, "application/json; charset=utf-16", "hi"},
      {"\0h\0i"sv, "application/json; charset=UTF-16BE", "hi"},
      // An incomplete mark is ordinary content.
      {"\xEF\xBB", "", "\uFFFD"},
      {"\xFE", "text/plain; charset=utf-16be", "\uFFFD"},
      // The replacement encoding: one U+FFFD for any non-empty body.
      {"{\"result\":{}}", "application/json; charset=iso-2022-kr", "\uFFFD"},
      {"", "application/json; charset=iso-2022-kr", ""},
      // ASCII in an ASCII-compatible encoding is unchanged; in ISO-2022-JP an escape is not.
      {"{\"a\":1}", "application/json; charset=gb18030", "{\"a\":1}"},
      {"a\x1B(Jb\\", "application/json; charset=iso-2022-jp", "ab\u00A5"},
  };
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(std::string(c.content_type) + " body of length " + std::to_string(c.body.size()));
    EXPECT_EQ(c.expected, decode_http_body(std::string(c.body), c.content_type));
  }
}

// A body that needs no decoding comes back in the very buffer it arrived in.
TEST(CharsetHttpBody, ReturnsAValidBodyWithoutCopyingIt) {
  const struct {
    std::string body;
    std::string_view content_type;
  } cases[] = {
      {std::string(1000, 'x') + "\xC3\xA9", "application/json"},
      {std::string(1000, 'x') + "\xC3\xA9", "application/json; charset=bogus"},
      {std::string(1000, 'x'), "application/json; charset=windows-1252"},
      {std::string(1000, 'x'), "application/json; charset=euc-jp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content_type);
    std::string body = c.body;
    const char* const buffer = body.data();
    const std::string decoded = decode_http_body(std::move(body), c.content_type);
    EXPECT_EQ(c.body, decoded);
    EXPECT_EQ(buffer, decoded.data());
  }
}

}  // namespace
}  // namespace tarnwick
