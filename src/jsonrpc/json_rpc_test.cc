/*
 * Checks the request reader, the two serializers and the error-object test by comparing whole
 * strings. The reading tests flatten each request, or its error, into one line, so a table row can
 * hold either a success or a fault with its exact column. Columns start at 1, and they are part of
 * the contract tested here: a change in when the reader notices a fault fails these tests even if
 * the fault itself stays the same. Later tests cover nesting depth and the written form.
 */
#include "jsonrpc/json_rpc.h"

#include <gtest/gtest.h>

#include <string>

#include "json/json_writer.h"

namespace tarnwick {
namespace {

// A request as one comparable line: the error text, or the fields read.
std::string outcome(std::string_view text) {
  auto request = parse_request(text);
  if (!request) return request.error().to_string();
  std::string out = "jsonrpc=" + request->jsonrpc;
  // An absent id or params is spelled out, which keeps it apart from an empty or zero value.
  out += " id=" + (request->id ? std::to_string(*request->id) : std::string("absent"));
  out += " method=" + request->method;
  // Written back through the JSON writer, so the line shows what was kept: params of
  // {"b":1,"a":2,"a":3} read as {"a":3,"b":1}, the last duplicate winning and the keys sorted.
  out += " params=" + (request->params ? to_json(*request->params) : std::string("absent"));
  return out;
}

// Good requests come first, in object and array form, then the faults. For a scalar of the wrong
// type the column is that of its last byte: with "id":"1" the value starts at column 23 and its
// closing quote is at 25. For an array or object it is the opening bracket, at 23. A duplicate is
// placed at the closing quote of the second key, and the row that ends right after that key's
// colon shows that no value is needed to notice it.
TEST(ParseRequest, FieldRules) {
  struct Case {
    std::string_view input, expected;
  } cases[] = {
      {R"({"jsonrpc":"2.0","method":"tools/list"})",
       "jsonrpc=2.0 id=absent method=tools/list params=absent"},
      {R"({"jsonrpc":"1.0","id":1,"method":"x"})", "jsonrpc=1.0 id=1 method=x params=absent"},
      {R"({"method":"m","id":2147483647,"jsonrpc":""})",
       "jsonrpc= id=2147483647 method=m params=absent"},
      {R"({"jsonrpc":"2.0","id":-2147483648,"method":"m"})",
       "jsonrpc=2.0 id=-2147483648 method=m params=absent"},
      {R"({"jsonrpc":"2.0","id":null,"method":"m","params":null})",
       "jsonrpc=2.0 id=absent method=m params=absent"},
      {R"({"jsonrpc":"2.0","method":"m","params":{"b":1,"a":2,"a":3}})",
       R"(jsonrpc=2.0 id=absent method=m params={"a":3,"b":1})"},
      {R"({"jsonrpc":"2.0","\u006dethod":"m"})", "jsonrpc=2.0 id=absent method=m params=absent"},
      {R"({"jsonrpc":"2.0","method":"m","extra":{"a":[1,2]},"extra":-0.5e-9})",
       "jsonrpc=2.0 id=absent method=m params=absent"},
      {R"( { "jsonrpc" : "2.0" , "method" : "m" , "params" : [ ] } )",
       "jsonrpc=2.0 id=absent method=m params=[]"},
      {R"(["2.0",1,"tools/list",null])", "jsonrpc=2.0 id=1 method=tools/list params=absent"},
      {R"(["2.0",null,"m",{"x":1}])", R"(jsonrpc=2.0 id=absent method=m params={"x":1})"},
      // Faults, with the position where each is noticed.
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"("x")", R"(invalid type: string "x", expected struct JsonRpcRequest at line 1 column 3)"},
      {"5", "invalid type: integer `5`, expected struct JsonRpcRequest at line 1 column 1"},
      {"null", "invalid type: null, expected struct JsonRpcRequest at line 1 column 4"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {R"({"jsonrpc":"2.0","id":"1","method":"tools/list"})",
       R"(invalid type: string "1", expected i32 at line 1 column 25)"},
      {R"({"jsonrpc":"2.0","id":"a\"b\\c\u0001\t","method":"m"})",
       R"(invalid type: string "a\"b\\c\u{1}\t", expected i32 at line 1 column 39)"},
      {R"({"jsonrpc":"2.0","id":2147483648,"method":"m"})",
       "invalid value: integer `2147483648`, expected i32 at line 1 column 32"},
      {R"({"jsonrpc":"2.0","id":-2147483649,"method":"m"})",
       "invalid value: integer `-2147483649`, expected i32 at line 1 column 33"},
      {R"({"jsonrpc":"2.0","id":1.0,"method":"m"})",
       "invalid type: floating point `1.0`, expected i32 at line 1 column 25"},
      {R"({"jsonrpc":"2.0","id":-0,"method":"m"})",
       "invalid type: floating point `-0.0`, expected i32 at line 1 column 24"},
      {R"({"jsonrpc":"2.0","id":1e2,"method":"m"})",
       "invalid type: floating point `100.0`, expected i32 at line 1 column 25"},
      {R"({"jsonrpc":"2.0","id":18446744073709551616,"method":"m"})",
       "invalid type: floating point `1.8446744073709552e19`, expected i32 at line 1 column 42"},
      {R"({"jsonrpc":"2.0","id":true,"method":"m"})",
       "invalid type: boolean `true`, expected i32 at line 1 column 26"},
      {R"({"jsonrpc":"2.0","id":[1],"method":"m"})",
       "invalid type: sequence, expected i32 at line 1 column 23"},
      {R"({"jsonrpc":"2.0","id":{},"method":"m"})",
       "invalid type: map, expected i32 at line 1 column 23"},
      {R"({"jsonrpc":"2.0","id":01,"method":"m"})", "invalid number at line 1 column 24"},
      {R"({"jsonrpc":2,"method":"m"})",
       "invalid type: integer `2`, expected a string at line 1 column 12"},
      {R"({"jsonrpc":"2.0","method":false})",
       "invalid type: boolean `false`, expected a string at line 1 column 31"},
      {R"({"jsonrpc":null})", "invalid type: null, expected a string at line 1 column 15"},
      {"{}", "missing field `jsonrpc` at line 1 column 2"},
      {R"({"id":1,"method":"m"})", "missing field `jsonrpc` at line 1 column 21"},
      {R"({"jsonrpc":"2.0"})", "missing field `method` at line 1 column 17"},
      {R"({"jsonrpc":"2.0","id":null,"id":1,"method":"m"})",
       "duplicate field `id` at line 1 column 31"},
      {R"({"jsonrpc":"2.0","method":"m","method":)",
       "duplicate field `method` at line 1 column 38"},
      {R"({"jsonrpc":"2.0","method":"m","x":[1,]})", "trailing comma at line 1 column 38"},
      {R"({"jsonrpc":"2.0","method":"m","x":{"a" 1}})", "expected `:` at line 1 column 40"},
      {R"({"jsonrpc":"2.0","method":"m")", "EOF while parsing an object at line 1 column 29"},
      {R"({"jsonrpc":"2.0","method":"m"} x)", "trailing characters at line 1 column 32"},
      {R"({"jsonrpc":"2.0","method":"m",})", "trailing comma at line 1 column 31"},
      {"[]", "invalid length 0, expected struct JsonRpcRequest with 4 elements at line 1 column 2"},
      {R"(["2.0",1])",
       "invalid length 2, expected struct JsonRpcRequest with 4 elements at line 1 column 9"},
      {R"(["2.0",1,"m",null,5])", "trailing characters at line 1 column 19"},
      {R"(["2.0",1,"m",null,])", "trailing comma at line 1 column 19"},
      {R"(["2.0",1,"m",null)", "EOF while parsing a list at line 1 column 17"},
      {R"(["2.0",1,"m",null x])", "trailing characters at line 1 column 19"},
      {R"(["2.0",1,"m",])", "trailing comma at line 1 column 14"},
      {R"([null,1,"m",null])", "invalid type: null, expected a string at line 1 column 5"},
      {R"(["2.0","1","m",null])", R"(invalid type: string "1", expected i32 at line 1 column 10)"},
  };
  for (const auto& c : cases) {
    // Names the row by its input when a comparison fails.
    SCOPED_TRACE(c.input);
    EXPECT_EQ(outcome(c.input), c.expected);
  }
}

// A value under an unknown key is only held to the JSON grammar; the same value as params
// is read by the rules for kept values. Each fault is given with its column counted from
// the value's first byte.
TEST(ParseRequest, DroppedValuesAreCheckedForGrammarOnly) {
  struct Case {
    std::string value;
    std::string_view dropped_fault;  // empty: the request reads
    // Read only when dropped_fault is not empty; params_at depends on params_fault in the same
    // way.
    std::size_t dropped_at;
    std::string_view params_fault;  // empty: the request reads
    std::size_t params_at;
  };
  // A one and 399 zeros, 400 digits in all, far above the largest double of about 1.8e308. As
  // params it fails at its last digit, hence the 400 in its row. The longer row adds a sign, ".5"
  // and "e-1", which makes 406 bytes.
  const std::string big = "1" + std::string(399, '0');
  // The first group reads when dropped and, with one exception, fails as params: -1e-400 is too
  // small for a double but is accepted in both places, while 1e400 is too large and refused. Lone
  // surrogates are likewise a fault only in a kept string. In the last group both places fail but
  // at different bytes: in 1.5e400x the kept number fails at its last digit, byte 7, and the
  // dropped one passes until the x at byte 8.
  const Case cases[] = {
      {"1e400", "", 0, "number out of range", 5},
      {"-1e400", "", 0, "number out of range", 6},
      {"-1e-400", "", 0, "", 0},
      {"1E+99999999999999999999", "", 0, "number out of range", 23},
      {big, "", 0, "number out of range", 400},
      {"-" + big + ".5e-1", "", 0, "number out of range", 406},
      {R"("\ud800")", "", 0, "unexpected end of hex escape", 8},
      {R"("\uDC00")", "", 0, "invalid unicode code point", 7},
      {R"("\ud800\u0041")", "", 0, "lone leading surrogate in hex escape", 13},
      {R"("\udbff\udbff")", "", 0, "lone leading surrogate in hex escape", 13},
      {R"(["\udfff",{"\ud800":1e400}])", "", 0, "invalid unicode code point", 8},
      // Grammar faults are faults in both places, met at the same byte.
      {"01", "invalid number", 2, "invalid number", 2},
      {"1.", "invalid number", 3, "invalid number", 3},
      {"-x", "invalid number", 2, "invalid number", 2},
      {"1e}", "invalid number", 3, "invalid number", 3},
      {"1e+}", "invalid number", 4, "invalid number", 4},
      {R"("\ud80}")", "invalid escape", 7, "invalid escape", 7},
      {R"("\ud800\u00g0")", "invalid escape", 12, "invalid escape", 12},
      {R"("\x")", "invalid escape", 3, "invalid escape", 3},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string", 3,
       "control character (\\u0000-\\u001F) found while parsing a string", 3},
      {"{1:2}", "key must be a string", 2, "key must be a string", 2},
      {"tru}", "expected ident", 4, "expected ident", 4},
      // The first fault from the left is the one reported.
      {"1.5e400x", "expected `,` or `}`", 8, "number out of range", 7},
      {"[1e400,]", "trailing comma", 8, "number out of range", 6},
  };
  // Holds all the other fields, so the value under test comes last and a row without a fault gives
  // one known line.
  const std::string prefix = R"({"jsonrpc":"2.0","id":5,"method":"m",)";
  // Adds the position in the value to the length before it. The text ahead of a dropped value is
  // 41 bytes and ahead of params 46, so the fault at byte 2 of "01" is expected at columns 43 and
  // 48.
  const auto fault_at = [](std::string_view fault, std::size_t column) {
    return std::string(fault) + " at line 1 column " + std::to_string(column);
  };
  const std::string dropped = prefix + R"("x":)";
  const std::string params = prefix + R"("params":)";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The closing brace added here can itself be the faulty byte: "1." is two bytes long and fails
    // at 3, where a digit should stand.
    EXPECT_EQ(outcome(dropped + c.value + "}"),
              c.dropped_fault.empty() ? "jsonrpc=2.0 id=5 method=m params=absent"
                                      : fault_at(c.dropped_fault, dropped.size() + c.dropped_at));
    if (c.params_fault.empty()) {
      // Checks success alone, as the table does not say what the kept value should be.
      EXPECT_TRUE(parse_request(params + c.value + "}"));
    } else {
      EXPECT_EQ(outcome(params + c.value + "}"),
                fault_at(c.params_fault, params.size() + c.params_at));
    }
  }
}

TEST(ParseRequest, ParamsNestingCountsTheRequestAsTheFirstLevel) {
  const std::string prefix = R"({"jsonrpc":"2.0","method":"m","params":)";
  // Builds nested empty arrays with the given number of levels, and the brace that closes the
  // request.
  const auto with_params = [&](std::size_t levels) {
    return prefix + std::string(levels, '[') + std::string(levels, ']') + "}";
  };
  // With the request as level 1, 126 arrays reach level 127 and still read.
  EXPECT_TRUE(parse_request(with_params(126)));
  // One more array reaches level 128. The text before params is 39 bytes, so the 127th bracket,
  // where the fault is noticed, stands at column 166.
  EXPECT_EQ(outcome(with_params(127)), "recursion limit exceeded at line 1 column 166");
}

TEST(ParseRequest, DeepUnknownValuesAreSkippedWithoutALimit) {
  // Deep enough that a skipper calling itself once per level would be likely to run out of stack.
  constexpr std::size_t kLevels = 1'000'000;
  const std::string prefix = R"({"jsonrpc":"2.0","method":"m","x":)";
  std::string deep;
  // Alternates arrays and objects, so the skipper has to remember which kind each open level is
  // and not just how many there are.
  for (std::size_t i = 0; i < kLevels; ++i) deep += i % 2 == 0 ? "[" : "{\"k\":";
  deep += "0";
  // Closes the levels from the innermost out, so the parity test matches the one used for opening.
  // The comparison comes before the decrement, which lets an unsigned index count down through 0.
  for (std::size_t i = kLevels; i-- > 0;) deep += i % 2 == 0 ? "]" : "}";
  EXPECT_EQ(outcome(prefix + deep + "}"), "jsonrpc=2.0 id=absent method=m params=absent");
  // Arrays left open to the end of the text: the fault is placed at the last byte, so the column
  // equals the length of the input, 1000034.
  EXPECT_EQ(outcome(prefix + std::string(kLevels, '[')),
            "EOF while parsing a list at line 1 column " + std::to_string(prefix.size() + kLevels));
}

TEST(SerializeRequest, WritesAllFourMembersInOrder) {
  EXPECT_EQ(serialize_request(JsonRpcRequest{"2.0", 7, "tools/list", std::nullopt}),
            R"({"jsonrpc":"2.0","id":7,"method":"tools/list","params":null})");
  // An empty object stays {}, distinct from the null written for absent params.
  EXPECT_EQ(serialize_request(make_upstream_request("tools/list", JsonValue::make_object())),
            R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{}})");
  // Null params are stored as a present value here, yet the text matches that of absent ones.
  EXPECT_EQ(serialize_request(make_upstream_request("tools/call", JsonValue())),
            R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":null})");
  // Serializing does not require an id or object params, and a quote in the method is escaped.
  EXPECT_EQ(serialize_request(JsonRpcRequest{"2.0", std::nullopt, "a\"b", JsonValue::integer(-1)}),
            R"({"jsonrpc":"2.0","id":null,"method":"a\"b","params":-1})");
}

TEST(SerializeResponse, WritesIdAlwaysAndResultOrError) {
  JsonRpcResponse error_response;
  // The version and id are left at their defaults, which shows "2.0" filled in and an unset id
  // written as null rather than left out.
  error_response.error = make_error_object(-32601, "Method not found: x");
  EXPECT_EQ(
      serialize_response(error_response),
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32601,"message":"Method not found: x"}})");

  JsonRpcResponse result_response;
  result_response.id = -3;
  result_response.result = JsonValue::make_object({{"text", JsonValue("line\nbreak")}});
  // Text already in the buffer must survive, since the serializer appends; a caller that reuses a
  // buffer has to clear it first.
  std::string out = "kept";
  serialize_response_to(result_response, out);
  EXPECT_EQ(out, R"(kept{"jsonrpc":"2.0","id":-3,"result":{"text":"line\nbreak"}})");
}

TEST(IsErrorObject, NeedsAnIntegerCodeAndAStringMessage) {
  struct Case {
    std::string_view json;
    bool is_error;
  };
  // The second row uses 2^64 - 1, which is above the signed 64-bit range but still an integer,
  // along with an empty message and an extra member. The array row has the right values without
  // the names and is refused.
  const Case cases[] = {
      {R"({"code":-32601,"message":"m"})", true},
      {R"({"message":"","code":18446744073709551615,"data":[]})", true},
      {R"({"code":1.5,"message":"m"})", false},
      {R"({"code":"1","message":"m"})", false},
      {R"({"code":1,"message":null})", false},
      {R"({"code":1})", false},
      {R"({"message":"m"})", false},
      {R"([1,"m"])", false},
      {R"("m")", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const auto value = read_json(c.json);
    // Stops the test if the row's own JSON does not read, before the value is dereferenced.
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(is_error_object(*value), c.is_error);
  }
}

}  // namespace
}  // namespace tarnwick
