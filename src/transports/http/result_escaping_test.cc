#include "transports/http/result_escaping.h"

#include <gtest/gtest.h>

#include <string>

#include "base/cpu_kernels.h"

namespace tarnwick {
namespace {

TEST(EscapeResultTextTest, ReplacesTheSixCharacters) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"It's", "It\\u0027s"},
      {"<b>", "\\u003Cb\\u003E"},
      {"say\"hi\"", "say\\u0022hi\\u0022"},
      {"`ls`", "\\u0060ls\\u0060"},
      {"one\ntwo", "one\\ntwo"},
      {"\r\n", "\r\\n"},
      {"\\u0027", "\\u0027"},
      {"\\u0027'", "\\u0027\\u0027"},
      {"", ""},
      {"plain 123", "plain 123"},
      {"tab\tback\\slash", "tab\tback\\slash"},
      {"caf\xc3\xa9 '\xe2\x82\xac'", "caf\xc3\xa9 \\u0027\xe2\x82\xac\\u0027"},
      {"'`\"<>\n", "\\u0027\\u0060\\u0022\\u003C\\u003E\\n"},
      {"\n\n", "\\n\\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::string text = c.input;
    escape_result_text(text);
    EXPECT_EQ(c.expected, text);
  }
}

// Long runs are passed in blocks: each byte value, at any place, is replaced exactly when
// it is one of the six, by every kernel.
TEST(EscapeResultTextTest, FindsEachCharacterAtEveryPlaceInLongText) {
  for (const auto kernels : {Kernels::Baseline, Kernels::Avx2}) {
    if (kernels > best_kernels()) continue;
    const KernelsInUse in_use(kernels);
    for (int byte = 0; byte < 256; ++byte) {
      // A one-byte text is escaped byte by byte, without the block loops.
      std::string replaced(1, static_cast<char>(byte));
      escape_result_text(replaced);
      for (std::size_t length : {63u, 64u, 65u, 130u, 200u}) {
        for (std::size_t at = 0; at < length; at += (byte < 0x80 ? 1 : 13)) {
          std::string text(length, 'a');
          text[at] = static_cast<char>(byte);
          const std::string expected = text.substr(0, at) + replaced + text.substr(at + 1);
          escape_result_text(text);
          ASSERT_EQ(expected, text) << byte << " at " << at << " of " << length;
        }
      }
    }
  }
}

JsonValue object(JsonValue::Object members) {
  return JsonValue::make_object(std::move(members));
}

JsonValue text_item(JsonValue text, const char* type = "text") {
  return object({{"type", JsonValue(type)}, {"text", std::move(text)}});
}

JsonValue document_with_result(JsonValue result) {
  return object({{"id", JsonValue::integer(1)},
                 {"jsonrpc", JsonValue("2.0")},
                 {"result", std::move(result)}});
}

TEST(EscapeResultTextsTest, RewritesTextOfEveryContentItem) {
  JsonValue document = document_with_result(object({
      {"content", JsonValue(JsonValue::Array{
                      text_item(JsonValue("It's")),
                      text_item(JsonValue("<img>"), "image"),
                      text_item(JsonValue::integer(7)),
                      text_item(object({{"text", JsonValue("'")}})),
                      object({{"type", JsonValue("resource")},
                              {"resource", object({{"text", JsonValue("'")}})}}),
                      JsonValue("'"),
                  })},
      {"note", JsonValue("'")},
  }));
  escape_result_texts(document);
  const JsonValue expected = document_with_result(object({
      {"content", JsonValue(JsonValue::Array{
                      text_item(JsonValue("It\\u0027s")),
                      text_item(JsonValue("\\u003Cimg\\u003E"), "image"),
                      text_item(JsonValue::integer(7)),
                      text_item(object({{"text", JsonValue("'")}})),
                      object({{"type", JsonValue("resource")},
                              {"resource", object({{"text", JsonValue("'")}})}}),
                      JsonValue("'"),
                  })},
      {"note", JsonValue("'")},
  }));
  EXPECT_EQ(expected, document);
}

TEST(EscapeResultTextsTest, LeavesOtherShapesUnchanged) {
  const JsonValue items(JsonValue::Array{text_item(JsonValue("'"))});
  const JsonValue documents[] = {
      JsonValue(JsonValue::Array{object({{"result", object({{"content", items}})}})}),
      JsonValue("'"),
      document_with_result(items),
      document_with_result(object({{"content", object({{"text", JsonValue("'")}})}})),
      document_with_result(object({{"contents", items}})),
      object({{"error", object({{"content", items}, {"message", JsonValue("'")}})}}),
  };
  for (const JsonValue& original : documents) {
    JsonValue document = original;
    escape_result_texts(document);
    EXPECT_EQ(original, document);
  }
}

}  // namespace
}  // namespace tarnwick
