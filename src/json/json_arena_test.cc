#include "json/json_arena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "json/json_reader.h"
#include "json/json_value.h"
#include "json/json_writer.h"

namespace tarnwick {
namespace {

// An array of `count` objects whose strings need blocks, spanning many arena chunks.
std::string many_objects(int count) {
  std::string text = "[";
  for (int i = 0; i < count; ++i) {
    if (i != 0) text += ',';
    text +=
        R"({"name":"item number )" + std::to_string(i) + R"(","tags":["first tag","second tag"]})";
  }
  return text + "]";
}

JsonValue must_read(std::string_view text) {
  auto value = read_json(text);
  EXPECT_TRUE(value.has_value()) << value.error().to_string();
  return value ? std::move(*value) : JsonValue();
}

// Blocks stay valid after the arena is gone, whatever order they are released in; the
// sanitizers report a chunk freed early or never.
TEST(JsonArena, BlocksOutliveTheArenaAndFreeTheirChunkLast) {
  std::vector<char*> blocks;
  {
    JsonArena arena;
    for (std::size_t i = 0; i < 3 * JsonArena::kChunkSize / 64; ++i) {
      const std::size_t bytes = i % 7 == 0 ? JsonArena::kMaxBlock : 8 + i % 56;
      char* block = arena.allocate(bytes);
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(block) % 8, 0u);
      std::memset(block, static_cast<int>(i), bytes);
      blocks.push_back(block);
    }
  }
  for (std::size_t i = 0; i < blocks.size(); i += 2) JsonArena::release(blocks[i]);
  for (std::size_t i = 1; i < blocks.size(); i += 2) {
    EXPECT_EQ(blocks[i][0], static_cast<char>(i));
    JsonArena::release(blocks[i]);
  }
}

// What is taken out of a parsed document keeps its blocks when the rest is released, and
// changes to parsed values move their blocks out of the arena.
TEST(JsonArena, PartsOfAParsedDocumentLiveOnAlone) {
  const std::string text = many_objects(5000);
  JsonValue kept_item;
  JsonValue kept_name;
  JsonValue changed;
  JsonValue copied;
  {
    JsonValue document = must_read(text);
    std::span<JsonValue> items = document.as_array();
    kept_item = std::move(items[2500]);
    kept_name = std::move(*items[4999].find("name"));
    changed = std::move(items[10]);
    copied = items[11];
  }
  EXPECT_EQ(to_json(kept_item), R"({"name":"item number 2500","tags":["first tag","second tag"]})");
  EXPECT_EQ(kept_name.as_string(), "item number 4999");

  changed.set("added", JsonValue("a string of some length"));
  changed.set("aaa", JsonValue(true));
  char* name = changed.find("name")->resize_string(38);
  std::memcpy(name + 14, " and then some more text", 24);
  EXPECT_NE(changed.find("tags")->as_array()[0].resize_string(3), nullptr);
  EXPECT_EQ(to_json(changed),
            R"({"aaa":true,"added":"a string of some length",)"
            R"("name":"item number 10 and then some more text","tags":["fir","second tag"]})");
  EXPECT_EQ(copied, must_read(R"({"name":"item number 11","tags":["first tag","second tag"]})"));
}

// Values released while the document is still being read (repeated keys, a fault half way)
// free their blocks once, and nothing is left over.
TEST(JsonArena, ValuesDroppedDuringAReadAreReleasedOnce) {
  const struct {
    std::string text;
    std::string expected;  // the written value, or the error
  } cases[] = {
      {R"({"key":"a first long value","key":"a second long value"})",
       R"({"key":"a second long value"})"},
      {R"([{"b":"long value one","a":"long value two","b":"long value three"},)"
       R"({"b":"long value one","a":"long value two","b":"long value three"}])",
       R"([{"a":"long value two","b":"long value three"},{"a":"long value two","b":"long value three"}])"},
      {many_objects(3000).substr(0, 150000), "EOF while parsing a string at line 1 column 150000"},
      {many_objects(3000) + "x", "trailing characters at line 1 column 184892"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    const auto value = read_json(c.text);
    EXPECT_EQ(value ? to_json(*value) : value.error().to_string(), c.expected);
  }
}

}  // namespace
}  // namespace tarnwick
