/*
 * Checks the header lines from the inside out: first the encoding of single values, then the text
 * form of arguments, the reading of schema annotations, and last the table that joins them. The
 * early tests call free functions or a static method and share no state. The final test keeps one
 * ToolParamHeaders through several updates, so the order of its steps matters. modern_header_lines
 * itself is not called here.
 */
#include "transports/http/modern_headers.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "json/parsed_for_test.h"

namespace tarnwick {
namespace {

// The cases lie on both sides of each rule. Spaces inside the text stay plain, but one at either
// end forces Base64; so do control characters, 0x7F and bytes outside ASCII. "=?base64?" stays
// plain because it lacks the suffix, and "x=?base64?y?=" because the prefix is not at the start.
// Text that is already in encoded form is encoded once more, so that decoding gives back the
// original text.
TEST(HeaderValueEncoding, PlainTextOrItsBase64Form) {
  struct Case {
    std::string_view text, sent;
  } cases[] = {
      {"us-west1", "us-west1"},
      {"a b ~!", "a b ~!"},
      {"", ""},
      {" lead", "=?base64?IGxlYWQ=?="},
      {"trail ", "=?base64?dHJhaWwg?="},
      {" ", "=?base64?IA==?="},
      {"h\xC3\xA9llo", "=?base64?aMOpbGxv?="},
      {"\xE6\x97\xA5\xE6\x9C\xAC", "=?base64?5pel5pys?="},
      {"tab\there", "=?base64?dGFiCWhlcmU=?="},
      {"line\nbreak", "=?base64?bGluZQpicmVhaw==?="},
      {"del\x7F", "=?base64?ZGVsfw==?="},
      {"=?base64?SGk=?=", "=?base64?PT9iYXNlNjQ/U0drPT89?="},
      {"=?base64?=", "=?base64?PT9iYXNlNjQ/PQ==?="},
      {"=?base64?", "=?base64?"},
      {"x=?base64?y?=", "x=?base64?y?="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.sent, encode_header_value(c.text));
  }
}

TEST(HeaderValueEncoding, LinesOfEmptyAndEncodedValues) {
  EXPECT_EQ("Mcp-Param-Region: eu", header_line("Mcp-Param-Region", "eu"));
  EXPECT_EQ("Mcp-Param-Region;", header_line("Mcp-Param-Region", ""));
  EXPECT_EQ("Mcp-Name: =?base64?w6k=?=", header_line("Mcp-Name", "\xC3\xA9"));
}

// The pairs around 2^53 pin the limit: 9007199254740991 has a text in both signs, while
// 9007199254740992 has none in either. Fractions, null, arrays and objects have no text, which
// differs from the empty text of an empty string.
TEST(ArgumentHeaderText, OnlyStringsExactIntegersAndBooleans) {
  struct Case {
    std::string_view value;
    std::optional<std::string> text;
  } cases[] = {
      {R"("eu")", "eu"},
      {"42", "42"},
      {"-7", "-7"},
      {"0", "0"},
      {"9007199254740991", "9007199254740991"},
      {"-9007199254740991", "-9007199254740991"},
      {"9007199254740992", std::nullopt},
      {"-9007199254740992", std::nullopt},
      {"true", "true"},
      {"false", "false"},
      {"1.5", std::nullopt},
      {"null", std::nullopt},
      {"[1]", std::nullopt},
      {R"({"a":1})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(c.text, argument_header_text(parsed(c.value)));
  }
}

// Renders declarations as "Name=path" pairs parted by spaces, with path keys joined by dots, such
// as "B=a.b". "invalid" stands for a refused schema, while an empty result means a valid schema
// without annotations.
std::string declarations(std::string_view schema) {
  const auto found = ToolParamHeaders::declarations_of(parsed(schema));
  if (!found) return "invalid";
  std::string out;
  for (const auto& declaration : *found) {
    if (!out.empty()) out += ' ';
    out += declaration.name + "=";
    for (std::size_t i = 0; i < declaration.path.size(); ++i) {
      out += (i == 0 ? "" : ".") + declaration.path[i];
    }
  }
  return out;
}

// The expected order is that of the parsed object's members: count, on, region, although the
// schema text puts region first. The case with a property named "x-mcp-header" has a string in
// place of a schema, so the walk skips it instead of taking it for an annotation. The last case
// repeats a name on a deeper level and in another case, which still voids the whole schema.
TEST(ParamHeaderDeclarations, ReachedThroughPropertiesOnly) {
  struct Case {
    std::string_view schema, found;
  } cases[] = {
      {R"({"type":"object","properties":{"text":{"type":"string"}}})", ""},
      {R"({"properties":{"region":{"type":"string","x-mcp-header":"Region"},)"
       R"("count":{"type":"integer","x-mcp-header":"Count"},"on":{"type":"boolean","x-mcp-header":"On"}}})",
       "Count=count On=on Region=region"},
      {R"({"properties":{"a":{"type":"object","properties":{"b":{"type":"string","x-mcp-header":"B"}}}}})",
       "B=a.b"},
      // Annotations elsewhere are not taken.
      {R"({"x-mcp-header":"Root","properties":{}})", ""},
      {R"({"properties":{"list":{"type":"array","items":{"type":"string","x-mcp-header":"Item"}}}})",
       ""},
      {R"({"anyOf":[{"properties":{"a":{"type":"string","x-mcp-header":"A"}}}]})", ""},
      {R"({"properties":{"x-mcp-header":"NotAProperty"}})", ""},
      // Invalid annotations void the tool's headers.
      {R"({"properties":{"a":{"type":"string","x-mcp-header":""}}})", "invalid"},
      {R"({"properties":{"a":{"type":"string","x-mcp-header":"Has Space"}}})", "invalid"},
      {R"({"properties":{"a":{"type":"string","x-mcp-header":"Colon:"}}})", "invalid"},
      {R"({"properties":{"a":{"type":"string","x-mcp-header":"R\u00e9gion"}}})", "invalid"},
      {R"({"properties":{"a":{"type":"string","x-mcp-header":7}}})", "invalid"},
      {R"({"properties":{"a":{"type":"number","x-mcp-header":"A"}}})", "invalid"},
      {R"({"properties":{"a":{"type":"string","x-mcp-header":"Same"},)"
       R"("b":{"type":"string","x-mcp-header":"sAME"}}})",
       "invalid"},
      {R"({"properties":{"a":{"type":"string","x-mcp-header":"A"},)"
       R"("b":{"type":"object","properties":{"c":{"type":"string","x-mcp-header":"a"}}}}})",
       "invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.schema);
    EXPECT_EQ(c.found, declarations(c.schema));
  }
}

// One tool for each outcome of update: "locate" is stored with four declarations, one of them
// nested, "broken" is reported for its number property, and "plain" gets no entry.
constexpr std::string_view kToolsList =
    R"({"tools":[{"name":"locate","inputSchema":{"type":"object","properties":{)"
    R"("region":{"type":"string","x-mcp-header":"Region"},)"
    R"("count":{"type":"integer","x-mcp-header":"Count"},)"
    R"("fast":{"type":"boolean","x-mcp-header":"Fast"},)"
    R"("where":{"type":"object","properties":{"city":{"type":"string","x-mcp-header":"City"}}}}}},)"
    R"({"name":"broken","inputSchema":{"properties":{"a":{"type":"number","x-mcp-header":"A"}}}},)"
    R"({"name":"plain","inputSchema":{"properties":{"a":{"type":"string"}}}}]})";

TEST(ToolParamHeaders, LinesForACallFromTheLastList) {
  ToolParamHeaders headers;
  std::vector<std::string> invalid;
  headers.update(parsed(kToolsList), [&](std::string_view name) { invalid.emplace_back(name); });
  EXPECT_EQ(std::vector<std::string>{"broken"}, invalid);

  using Lines = std::vector<std::string>;
  // City is found by the path where, city. Its value holds one letter outside ASCII, so the whole
  // value goes out as Base64, while the others stay plain.
  EXPECT_EQ(
      (Lines{"Mcp-Param-Count: 3", "Mcp-Param-Fast: false", "Mcp-Param-Region: eu",
             "Mcp-Param-City: =?base64?UmV5a2phdsOtaw==?="}),
      headers.lines_for_call(parsed(R"({"name":"locate","arguments":{"region":"eu","count":3,)"
                                    R"("fast":false,"where":{"city":"Reykjav\u00edk"}}})")));
  // Absent, null and values without a header form give no line.
  EXPECT_EQ(
      (Lines{"Mcp-Param-Region;"}),
      headers.lines_for_call(parsed(R"({"name":"locate","arguments":{"region":"","count":null,)"
                                    R"("fast":[true],"where":"x"}})")));
  // No lines for three reasons: "broken" was refused by update, "plain" declares nothing, and
  // "other" was not in the list.
  EXPECT_EQ(Lines{}, headers.lines_for_call(parsed(R"({"name":"broken","arguments":{"a":1}})")));
  EXPECT_EQ(Lines{}, headers.lines_for_call(parsed(R"({"name":"plain","arguments":{"a":"x"}})")));
  EXPECT_EQ(Lines{},
            headers.lines_for_call(parsed(R"({"name":"other","arguments":{"region":"x"}})")));
  // Without "arguments", or with params that are not an object, there is nothing to look up.
  EXPECT_EQ(Lines{}, headers.lines_for_call(parsed(R"({"name":"locate"})")));
  EXPECT_EQ(Lines{}, headers.lines_for_call(parsed("null")));

  // The next list replaces the table; one without tools leaves it.
  headers.update(parsed(R"({"content":[]})"), [](std::string_view) {});
  EXPECT_EQ(Lines{"Mcp-Param-Region: eu"},
            headers.lines_for_call(parsed(R"({"name":"locate","arguments":{"region":"eu"}})")));
  // An empty "tools" array still counts as a list, so it clears the table, unlike the result
  // without "tools" above.
  headers.update(parsed(R"({"tools":[]})"), [](std::string_view) {});
  EXPECT_EQ(Lines{},
            headers.lines_for_call(parsed(R"({"name":"locate","arguments":{"region":"eu"}})")));
}

}  // namespace
}  // namespace tarnwick
