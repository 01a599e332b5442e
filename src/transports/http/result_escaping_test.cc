#include "transports/http/result_escaping.h"

#include <gtest/gtest.h>

#include <string>

#include "base/cpu_kernels.h"
#include "json/json_reader.h"
#include "json/json_writer.h"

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

// What the tree path writes for the result of the document {"result":<result>}: read, its
// texts escaped, written again.
std::string tree_escaped_result(std::string_view result) {
  auto document = read_json("{\"result\":" + std::string(result) + "}");
  EXPECT_TRUE(document.has_value()) << result;
  if (!document) return {};
  escape_result_texts(*document);
  std::string out;
  write_json(*document->find("result"), out);
  return out;
}

// The written form of `result`, escaped in place of its text: what the verbatim path writes.
std::string written_escaped_result(std::string_view result, bool& changed) {
  auto value = read_json(result);
  EXPECT_TRUE(value.has_value()) << result;
  if (!value) return {};
  std::string written;
  write_json(*value, written);
  std::string out = "kept";
  changed = escape_written_result_texts(written, out);
  if (!changed) {
    EXPECT_EQ("kept", out);
    return written;
  }
  EXPECT_TRUE(out.starts_with("kept"));
  return out.substr(4);
}

// Each result is given in any form (spaces, keys out of order, repeated, escapes of any
// kind); its written form, escaped where it stands, equals what the tree path writes.
TEST(EscapeWrittenResultTextsTest, WritesWhatTheTreePathWrites) {
  struct Case {
    std::string_view result;
    std::string_view expected;  // what both write
    bool changed;
  };
  const Case cases[] = {
      {R"({"content":[{"type":"text","text":"It's <b>\"hi\"</b> `ls`\nend"}]})",
       R"({"content":[{"text":"It\\u0027s \\u003Cb\\u003E\\u0022hi\\u0022\\u003C/b\\u003E \\u0060ls\\u0060\\nend","type":"text"}]})",
       true},
      {R"({"content":[{"text":"\u0027\u0022\u000a\u003c\u0060\u003E"}]})",
       R"({"content":[{"text":"\\u0027\\u0022\\n\\u003C\\u0060\\u003E"}]})", true},
      {R"({"content":[{"text":"back\\slash \\\" \\n tab\t cr\r \u0001 \b\f"}]})",
       R"({"content":[{"text":"back\\slash \\\\u0022 \\n tab\t cr\r \u0001 \b\f"}]})", true},
      {R"({"content":[{"text":"plain \u00e9 \t \\u0027"}]})",
       R"({"content":[{"text":"plain é \t \\u0027"}]})", false},
      // Repeated keys: the last one counts, in the result and in an item.
      {R"({"content":[{"text":"'","text":"<"}],"content":[{"text":"a","text":"\n","type":"x"}]})",
       R"({"content":[{"text":"\\n","type":"x"}]})", true},
      // Texts that are not strings, items that are not objects, nested texts and contents.
      {R"({"content":[{"text":5},{"text":["'"]},{"text":{"text":"'"}},"'",["'"],null,
                      {"resource":{"text":"'","content":[{"text":"'"}]}},{"text":null}]})",
       R"({"content":[{"text":5},{"text":["'"]},{"text":{"text":"'"}},"'",["'"],null,{"resource":{"content":[{"text":"'"}],"text":"'"}},{"text":null}]})",
       false},
      // Members before and after "content", holding the same shapes, stay as they are.
      {R"({"zeta":{"content":[{"text":"'"}]},"_meta":{"text":"'","content":[{"text":"'"}]},
          "Content":[{"text":"'"}],"content":[{"annotations":{"text":"'"},"text":"'",
          "type":"'"}],"structuredContent":{"text":"'"}})",
       R"({"Content":[{"text":"'"}],"_meta":{"content":[{"text":"'"}],"text":"'"},"content":[{"annotations":{"text":"'"},"text":"\\u0027","type":"'"}],"structuredContent":{"text":"'"},"zeta":{"content":[{"text":"'"}]}})",
       true},
      // Keys with escapes that read as "text" and "content".
      {R"({"c\u006fntent":[{"t\u0065xt":"'"}]})", R"({"content":[{"text":"\\u0027"}]})", true},
      // Numbers and literals that end an item or the array, before texts to escape.
      {R"({"content":[{"text":5},{"text":null},1.5,true,{"text":false},{"text":"'"}],"z":[0]})",
       R"({"content":[{"text":5},{"text":null},1.5,true,{"text":false},{"text":"\\u0027"}],"z":[0]})",
       true},
      {R"({"a":1,"b":{"c":[1,{"d":null}]},"content":[[0],{"x":{"y":[2]},"text":"<"}]})",
       R"({"a":1,"b":{"c":[1,{"d":null}]},"content":[[0],{"text":"\\u003C","x":{"y":[2]}}]})",
       true},
      {R"({"content":{"text":"'"}})", R"({"content":{"text":"'"}})", false},
      {R"({"content":[]})", R"({"content":[]})", false},
      {R"({"content":[{}, {"text":""}]})", R"({"content":[{},{"text":""}]})", false},
      {R"({})", R"({})", false},
      {R"([{"content":[{"text":"'"}]}])", R"([{"content":[{"text":"'"}]}])", false},
      {R"("'")", R"("'")", false},
      {R"(12)", R"(12)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    bool changed = false;
    EXPECT_EQ(c.expected, tree_escaped_result(c.result));
    EXPECT_EQ(c.expected, written_escaped_result(c.result, changed));
    EXPECT_EQ(c.changed, changed);
  }
}

// Each byte value, at every place of a text (the block loops and their ends, the runs passed
// 64 bytes at a time), and after every kind of escape, by every kernel.
TEST(EscapeWrittenResultTextsTest, FindsEachByteAtEveryPlaceInLongText) {
  const std::string_view escapes[] = {"", "\\\\", "\\\"", "\\n", "\\t", "\\u0001", "\\/"};
  for (const auto kernels : {Kernels::Baseline, Kernels::Avx2}) {
    if (kernels > best_kernels()) continue;
    const KernelsInUse in_use(kernels);
    for (int byte = 1; byte < 128; ++byte) {
      for (const std::string_view escape : escapes) {
        for (std::size_t length : {1u, 15u, 16u, 17u, 40u, 150u}) {
          for (std::size_t at = 0; at<length; at += length> 40 ? 5 : 1) {
            std::string text(length, 'a');
            if (byte == '"' || byte == '\\' || byte < 0x20) {
              text.replace(at, 1,
                           "\\u00" + std::string(1, "0123456789abcdef"[byte >> 4]) +
                               "0123456789abcdef"[byte & 15]);
            } else {
              text[at] = static_cast<char>(byte);
            }
            text.insert(at / 2, escape);
            const std::string result = R"({"content":[{"text":")" + text + R"("}]})";
            bool changed = false;
            ASSERT_EQ(tree_escaped_result(result), written_escaped_result(result, changed))
                << result;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace tarnwick
