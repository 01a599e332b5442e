#include "json_canonical/written_form_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "json/json_reader.h"
#include "json/json_writer.h"
#include "json_canonical/written_form_rewrite.h"

namespace tarnwick {
namespace {

// What a scan of `text` found: the member's text as it stands, and the text it gives in
// the written form.
struct Scanned {
  bool found = false;
  bool as_written = false;
  std::string member;
  std::string written;
  std::vector<RecordedValue> recorded;
};

Scanned scan_text(std::string_view text, const std::vector<std::size_t>& cuts = {}) {
  WrittenFormScan scan("result");
  for (const std::size_t cut : cuts) scan.advance(text.substr(0, cut));
  const auto member = scan.finish(text);
  if (!member) return {};
  Scanned scanned{
      true, member->as_written,
      std::string(text.substr(member->span.begin, member->span.end - member->span.begin)), "",
      scan.recorded_values()};
  if (member->as_written) {
    scanned.written = scanned.member;
  } else {
    write_in_written_form(text, *member, scan, scanned.written);
  }
  return scanned;
}

// The member's text found in `text` in the written form, "rewritten " and the text it
// gives in that form, or "none".
std::string found(std::string_view text, const std::vector<std::size_t>& cuts = {}) {
  const Scanned scanned = scan_text(text, cuts);
  if (!scanned.found) return "none";
  return scanned.as_written ? scanned.member : "rewritten " + scanned.written;
}

TEST(WrittenFormScan, FindsTheMemberOnlyInItsWrittenForm) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  } cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"result":{"a":1,"b":[true,false,null],"c":"x"}})",
       R"({"a":1,"b":[true,false,null],"c":"x"})"},
      // White space around the member is the envelope's own.
      {" { \"id\" : 1 ,\t\"result\" :{\"a\":[]} ,\"z\":{ } }\r\n", R"({"a":[]})"},
      {R"({"result":"text","id":2})", R"("text")"},
      {R"({"id":1,"result": {"a":1}})", R"({"a":1})"},
      // Outside the member only the form is checked: the reader checks the rest.
      {R"({"x":"\ud800","result":1})", "1"},
      {R"({"result":-12})", "-12"},
      {R"({"result":{}})", "{}"},
      {R"({"result":[]})", "[]"},
      // Of repeated members the last is read.
      {R"({"result":1,"result":{"b":2}})", R"({"b":2})"},
      {R"({"result":{"b":2},"result":[ 1]})", "rewritten [1]"},
      // Only the top-level member counts.
      {R"({"x":{"result":1}})", "none"},
      {R"({"id":1})", "none"},
      // Written tokens laid out otherwise than the writer lays them out: white space, keys
      // out of order (by bytes), repeated keys (the last kept).
      {R"({"result":{"a":1, "b":2}})", R"(rewritten {"a":1,"b":2})"},
      {R"({"result":{"b":1,"a":2}})", R"(rewritten {"a":2,"b":1})"},
      {R"({"result":{"a":1,"a":2}})", R"(rewritten {"a":2})"},
      {R"({"result":{"b":1,"a":2,"b":3,"a":4,"c":5}})", R"(rewritten {"a":4,"b":3,"c":5})"},
      {R"({"result":{"a":{"y":1,"x":1}}})", R"(rewritten {"a":{"x":1,"y":1}})"},
      {R"({"result":{"é":1,"z":2,"Z":3,"":4}})", R"(rewritten {"":4,"Z":3,"z":2,"é":1})"},
      {R"({"result":[1 ]})", "rewritten [1]"},
      {"{\"result\":{ \"b\" :\t[ 1 , { } ,[ ] ,\"x y\" ] ,\r\n\"a\" : null } }",
       R"(rewritten {"a":null,"b":[1,{},[],"x y"]})"},
      {R"({"result":[{"type":"text","text":"hi"}],"id":3})",
       R"(rewritten [{"text":"hi","type":"text"}])"},
      // Escapes: those the writer writes stand, others are written again.
      {R"({"result":"q\"b\\n\n\t\b\f\r\u001f\u0000"})", R"("q\"b\\n\n\t\b\f\r\u001f\u0000")"},
      {R"({"result":"\/"})", R"(rewritten "/")"},
      {R"({"result":"\u0041"})", R"(rewritten "A")"},
      {R"({"result":"\u001F"})", R"(rewritten "\u001f")"},
      {R"({"result":"\u000a"})", R"(rewritten "\n")"},
      {R"({"result":{"b":"caf\u00e9","a":"\ud83d\ude00 \uD83D\uDE00"}})",
       R"(rewritten {"a":"😀 😀","b":"café"})"},
      {R"({"result":["x\/y",1, "\u00e9\n"]})", R"(rewritten ["x/y",1,"é\n"])"},
      {R"({"result":"é ü 😀"})", R"("é ü 😀")"},
      // Escapes that do not name a character are left to the reader, which refuses them.
      {R"({"result":"\ud800"})", "none"},
      {R"({"result":"\udc00"})", "none"},
      {R"({"result":"\ud800\u0041"})", "none"},
      {R"({"result":"\ud800\ud800"})", "none"},
      {R"({"result":"\ud800x"})", "none"},
      // Keys with escapes are ordered and written by what they read as; outside the member
      // they are left to the reader.
      {R"({"result":{"k\u0061":1}})", R"(rewritten {"ka":1})"},
      {R"({"result":{"b":1,"\u0061":[2,{"\u00e9":3,"e":4,"a\nb":5}]}})",
       R"(rewritten {"a":[2,{"a\nb":5,"e":4,"é":3}],"b":1})"},
      {R"({"result":{"a":1,"\u0061":2,"\/":3}})", R"(rewritten {"/":3,"a":2})"},
      {R"({"result":{"\ud800":1}})", "none"},
      {R"({"r\u0065sult":{"a":1}})", "none"},
      // Numbers: integers as they are, decimals in their shortest form.
      {R"({"result":[0,-1,123456789012345678,1.5,-0.25,0.0,-0.0,4995.74,1.0]})",
       R"([0,-1,123456789012345678,1.5,-0.25,0.0,-0.0,4995.74,1.0])"},
      // Numbers in other forms are written again, longer ones included.
      {R"({"result":[1.50]})", "rewritten [1.5]"},
      {R"({"result":[1e5]})", "rewritten [100000.0]"},
      {R"({"result":[-0]})", "rewritten [-0.0]"},
      {R"({"result":[1234567890123456789]})", "rewritten [1234567890123456789]"},
      {R"({"result":[0.1000000000000000055]})", "rewritten [0.1]"},
      {R"({"result":{"b":1E-7,"a":-0e5,"c":1e2}})", R"(rewritten {"a":-0.0,"b":1e-7,"c":100.0})"},
      {R"({"result":[1e400]})", "none"},
      {R"({"result":[0.30000000000000004,-123456.78901234567,1.0000000000000002]})",
       R"([0.30000000000000004,-123456.78901234567,1.0000000000000002])"},
      {R"({"result":[0.30000000000000005]})", "rewritten [0.30000000000000004]"},
      {R"({"id":1.50,"result":1})", "1"},
      // Not one JSON object.
      {R"([{"result":1}])", "none"},
      {R"({"result":1}x)", "none"},
      {R"({"result":1},)", "none"},
      {R"({"result":1)", "none"},
      {R"({"result":[1,]})", "none"},
      {R"({"result":01})", "none"},
      {R"({"result":1.})", "none"},
      {R"({"result":-})", "none"},
      {R"({"result":tru})", "none"},
      {R"({"result":nul})", "none"},
      {R"({"result":"a)", "none"},
      {R"({"result":{"b":1,"a":2})", "none"},
      {R"({"result":[1 ,]})", "none"},
      {"{\"result\":\"a\tb\"}", "none"},
      {R"({"result":"\x"})", "none"},
      {R"({"result":"\u12"})", "none"},
      {R"({"result":1]})", "none"},
      {R"({"result":[1}})", "none"},
      {R"({"result" 1})", "none"},
      {R"({"result":1 "id":2})", "none"},
      {R"({"id":2,,"result":1})", "none"},
      {R"({"id":1e})", "none"},
      {"", "none"},
      {"\v{\"result\":1}", "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, found(c.text)) << c.text;
}

// Plain decimals of every length, point place and last digit: found as they stand exactly
// when the writer writes the value so, whether the scan shows it or asks the writer, and
// written again otherwise.
TEST(WrittenFormScan, DecimalsAreFoundExactlyWhenWrittenAsTheyStand) {
  std::mt19937_64 random(7);
  int found_count = 0;
  for (int i = 0; i < 200000; ++i) {
    std::string number = std::to_string(random() % 1'000'000'000'000'000'000u);
    number.resize(std::min<std::size_t>(number.size(), 1 + random() % 18));
    if (random() % 4 == 0) number.back() = '0';
    const auto point = static_cast<std::size_t>(random() % number.size());
    std::string text = (point == 0 ? "0" : number.substr(0, point)) + "." + number.substr(point);
    if (text.size() > 1 && text[0] == '0' && text[1] != '.') continue;
    if (random() % 2 == 0) text = "-" + text;
    const auto value = read_json(text);
    ASSERT_TRUE(value.has_value()) << text;
    const bool as_written = to_json(*value) == text;
    // At the end of the text, and with more after it (short numbers are then told at a look).
    const std::string member = found("{\"result\":" + text + "}");
    const std::string followed = found("{\"result\":[" + text + ",\"more than sixteen\"]}");
    if (as_written) {
      ASSERT_EQ(text, member);
      ASSERT_EQ("[" + text + ",\"more than sixteen\"]", followed);
    } else {
      ASSERT_EQ("rewritten " + to_json(*value), member) << text;
      ASSERT_EQ("rewritten [" + to_json(*value) + ",\"more than sixteen\"]", followed) << text;
    }
    found_count += as_written ? 1 : 0;
  }
  EXPECT_GT(found_count, 20000);
}

// Short numbers followed by more text are told at a look; the look leaves every other form
// to the full reading, and the answer is the same either way.
TEST(WrittenFormScan, ShortNumbersAreToldAlikeAtALook) {
  const std::string_view numbers[] = {"0",        "-0",           "7",
                                      "-7",       "1234567",      "-1234567",
                                      "12345678", "01",           "-01",
                                      "00",       "5.0",          "-5.0",
                                      "0.0",      "-0.0",         "10.0",
                                      "5.10",     "5.00",         "0.5",
                                      "-0.5",     "0.0001",       "0.00001",
                                      "1.2345",   "1234567.1234", "12345678.5",
                                      "1e5",      "1E5",          "1.5e3",
                                      "-",        "1.",           ".5",
                                      "1.e5",     "0.10",         "9007199254740993",
                                      "1.25",     "4995.74"};
  for (const std::string_view number : numbers) {
    for (const std::string_view after : {",", "]", " ", "x", "e", "."}) {
      const std::string padding = ",\"more than sixteen bytes\"]";
      const std::string array = "[" + std::string(number) + std::string(after) + "1" + padding;
      SCOPED_TRACE(array);
      const auto value = read_json(array);
      const std::string member = found("{\"result\":" + array + "}");
      if (!value) {
        EXPECT_EQ(member, "none");
      } else if (to_json(*value) == array) {
        EXPECT_EQ(member, array);
      } else {
        EXPECT_EQ(member, "rewritten " + to_json(*value));
      }
    }
  }
}

// Records with the keys of the record before them are taken by comparing the keys' bytes;
// any difference in a key, a value, the layout or the end takes the full reading again.
TEST(WrittenFormScan, RecordsWithTheLastRecordsKeys) {
  const std::string_view seconds[] = {
      R"({"c":false,"bb":"y","a":2})",       R"({"c":false,"bb":"y","c":2})",
      R"({"c":false,"bb":"y","a":2.50})",    R"({"c": false, "bb": "y", "a": 2})",
      R"({"c": false,  "bb": "y", "a": 2})", R"({"c":false, "bb": "y", "a": 2})",
      R"({"a":2,"bb":"y","c":false})",       R"({"a":2,"bc":"y","c":false})",
      R"({"d":2,"bb":"y","c":false})",       R"({"a":2,"bb":"y","a":false})",
      R"({"a":2,"bb":"y","c":false,"d":0})", R"({"a":2,"bb":"y"})",
      R"({"a":2,"c":false,"bb":"y"})",       R"({"a":2, "bb":"y","c":false})",
      R"({"a":2,"bb":"y","c":[false]})",     R"({"a":2.50,"bb":"y","c":false})",
      R"({"a":2,"bb":"\u0079","c":false})",  R"({"a":2,"bb":"y","c":false )",
      R"({"a":2,"bb":"y","c":fals})",        R"({"a":2,"b\u0062":"y","c":false})",
      R"({"a":2,"bb":"y","c":null})",
  };
  const std::string long_value(300, 'v');
  // Keys in order, and out of order as many writers leave them; records long enough to be
  // recorded for the rewrite, though each value is short.
  const std::string medium = "\"" + std::string(100, 'w') + "\"";
  const std::string firsts[][2] = {
      {R"({"a":1,"bb":"x","c":true})", "{\"a\":3,\"bb\":\"" + long_value + "\",\"c\":true}"},
      {R"({"c":true,"bb":"x","a":1})", "{\"c\":true,\"bb\":\"" + long_value + "\",\"a\":3}"},
      {R"({"c": true, "bb": "x", "a": 1})",
       "{\"c\": true, \"bb\": \"" + long_value + "\", \"a\": 3}"},
      {"{\"c\":" + medium + ",\"bb\":" + medium + ",\"a\":" + medium + "}",
       "{\"a\":" + medium + ",\"bb\":" + medium + ",\"c\":" + medium + "}"}};
  // Records of a few bytes are left to the rewrite; longer ones the scan writes itself.
  const auto lengthened = [](std::string text) {
    for (const std::string_view letter : {"\"x\"", "\"y\""}) {
      if (const auto at = text.find(letter); at != std::string::npos) {
        text.replace(at, 3, "\"" + std::string(40, letter[1]) + "\"");
      }
    }
    return text;
  };
  for (const auto& [short_first, long_record] : firsts) {
    for (const std::string_view short_second : seconds) {
      for (const bool lengthen : {false, true}) {
        const std::string first = lengthen ? lengthened(short_first) : short_first;
        const std::string second =
            lengthen ? lengthened(std::string(short_second)) : std::string(short_second);
        for (const std::string& third : {first, long_record}) {
          const std::string array = "[" + first + "," + second + "," + third + "]";
          SCOPED_TRACE(array);
          const auto value = read_json(array);
          const std::string text = "{\"result\":" + array + "}";
          std::string expected = "none";
          if (value) expected = to_json(*value) == array ? array : "rewritten " + to_json(*value);
          EXPECT_EQ(found(text), expected);
          // Cut at every byte, so records are also seen in part.
          std::vector<std::size_t> cuts;
          for (std::size_t cut = 1; cut < text.size(); ++cut) cuts.push_back(cut);
          EXPECT_EQ(found(text, cuts), expected);
        }
      }
    }
  }
}

// A scan reset from text to text gives each text its own rewrite:
// many records out of order, past what the scan writes itself, then few, then many again,
// the first of them where the first text's were and the others longer.
TEST(WrittenFormScan, AScanKeptFromTextToTextGivesEachItsRewrite) {
  const auto records = [](std::size_t count, std::string_view first, std::string_view name) {
    std::string array = "[";
    for (std::size_t i = 0; i < count; ++i) {
      if (i != 0) array += ',';
      array += R"({"name":")" + std::string(i < 2 ? first : name) + std::to_string(i) +
               R"(","id":)" + std::to_string(i) + R"(,"delta":-)" + std::to_string(i % 1000) + "}";
    }
    return array + "]";
  };
  const std::string members[] = {
      records(300'000, "many records, item ", "many records, item "),
      records(3, "a few records, item ", "a few records, item "),
      records(20'000, "many records, item ", "many more records, item ")};
  WrittenFormScan scan("result");
  for (const std::string& member : members) {
    const std::string text = R"({"id":1,"result":)" + member + "}";
    SCOPED_TRACE(member.substr(0, 100));
    scan.reset();
    for (std::size_t cut = 1 << 16; cut < text.size(); cut += 1 << 16) {
      scan.advance(std::string_view(text).substr(0, cut));
    }
    const auto found = scan.finish(text);
    ASSERT_TRUE(found.has_value());
    ASSERT_FALSE(found->as_written);
    std::string written;
    write_in_written_form(text, *found, scan, written);
    EXPECT_EQ(written, to_json(*read_json(member)));
  }
}

// Long strings are taken in 64-byte blocks: each escape, quote and control is judged at
// every place around the blocks, whole and cut inside it.
TEST(WrittenFormScan, EscapesInLongStringsAtEveryPlace) {
  struct Case {
    std::string_view piece;
    std::string_view written;  // empty when the text is refused
  } cases[] = {
      {R"(\n)", R"(\n)"},
      {R"(\")", R"(\")"},
      {R"(\\)", R"(\\)"},
      {R"(\u001f)", R"(\u001f)"},
      {R"(\/)", "/"},
      {R"(\u0041)", "A"},
      {R"(\u001F)", R"(\u001f)"},
      {R"(\ud83d\ude00)", "😀"},
      {R"(\ud83d)", ""},
      {"\x01", ""},
      {R"(\q)", ""},
      {"\xc3\xa9", "\xc3\xa9"},
      {R"(\\\")", R"(\\\")"},
  };
  for (const Case& c : cases) {
    for (std::size_t place = 0; place < 140; ++place) {
      const std::string member =
          "\"" + std::string(place, 'x') + std::string(c.piece) + std::string(150, 'y') + "\"";
      const std::string text = "{\"result\":" + member + "}";
      const std::string written =
          "\"" + std::string(place, 'x') + std::string(c.written) + std::string(150, 'y') + "\"";
      const std::string expected = c.written.empty()      ? "none"
                                   : c.piece == c.written ? member
                                                          : "rewritten " + written;
      ASSERT_EQ(expected, found(text)) << c.piece << " at " << place;
      ASSERT_EQ(expected, found(text, {11 + place, 12 + place, 13 + place}))
          << c.piece << " at " << place;
    }
  }
}

TEST(WrittenFormScan, NestingPastTheReadersLimitIsLeftToIt) {
  // The top-level object, `arrays` arrays and the innermost value: the reader reads 127
  // levels, so 126 arrays hold an array or object no more.
  const auto nested = [](int arrays, std::string_view innermost) {
    const auto n = static_cast<std::size_t>(arrays);
    return "{\"result\":" + std::string(n, '[') + std::string(innermost) + std::string(n, ']') +
           "}";
  };
  struct Case {
    int arrays;
    std::string_view innermost;
  };
  const Case cases[] = {{125, "{}"}, {125, "[]"},        {125, "{\"a\":1}"},
                        {125, "1"},  {126, "1"},         {126, "{}"},
                        {126, "[]"}, {126, "{\"a\":1}"}, {126, "{\"b\":1,\"a\":2}"},
                        {127, "1"},  {130, "{}"}};
  for (const auto relayout :
       {WrittenFormScan::Relayout::Rewrite, WrittenFormScan::Relayout::LeaveToReader}) {
    for (const Case& c : cases) {
      const std::string text = nested(c.arrays, c.innermost);
      const bool reads = read_json(text).has_value();
      WrittenFormScan whole("result", relayout);
      EXPECT_EQ(reads, whole.finish(text).has_value())
          << c.arrays << " arrays around " << c.innermost;
      // Cut inside the innermost value.
      WrittenFormScan pieces("result", relayout);
      pieces.advance(std::string_view(text).substr(0, text.size() / 2 + 1));
      EXPECT_EQ(reads, pieces.finish(text).has_value()) << c.arrays << " arrays, in pieces";
    }
  }
}

// Every token cut anywhere, by one cut or by a cut at every byte, ends as the whole text.
TEST(WrittenFormScan, PiecesCutAnywhereEndAsTheWholeText) {
  const std::string_view texts[] = {
      R"({"id":17,"result":{"a":[1.5,-22,true,false,null,"x\"y\u0001"],"b":{"c":"é"}}})",
      R"({"result":"q\/"})",
      R"( {"result" : 4995.74 , "id":-0.5e3} )",
      R"({"result":[1.50]})",
      R"({"result":12)",
  };
  for (const std::string_view text : texts) {
    const std::string whole = found(text);
    std::vector<std::size_t> every;
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      EXPECT_EQ(whole, found(text, {cut})) << text << " cut at " << cut;
      every.push_back(cut);
    }
    EXPECT_EQ(whole, found(text, every)) << text;
  }
}

// A random document from a small grammar: its members sometimes out of order, its numbers
// and escapes sometimes in other forms, white space sometimes inside.
class RandomJson {
 public:
  explicit RandomJson(unsigned seed) : random_(seed) {}

  std::string value(int depth) {
    switch (pick(depth > 3 ? 4 : 6)) {
      case 0:
        return number();
        break;
      case 1:
        return string();
      case 2:
        return pick(3) == 0 ? "null" : pick(2) == 0 ? "true" : "false";
      case 3:
        return space() + number() + space();
      case 4: {
        std::string text = "[";
        for (int i = pick(4); i > 0; --i) text += value(depth + 1) + (i > 1 ? "," : "");
        return text + space() + "]";
      }
      default: {
        std::string text = "{";
        const int members = pick(4);
        std::string key = "a";
        for (int i = 0; i < members; ++i) {
          key = pick(6) == 0 ? "b" : key + static_cast<char>('a' + pick(3));
          // Now and then the key's first letter as an escape.
          std::string written = key;
          if (pick(10) == 0) {
            written =
                "\\u006" + std::string(1, static_cast<char>('1' + (key[0] - 'a'))) + key.substr(1);
          }
          text +=
              space() + "\"" + written + "\":" + value(depth + 1) + (i + 1 < members ? "," : "");
        }
        return text + "}";
      }
    }
  }

 private:
  int pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }
  std::string space() { return pick(12) == 0 ? " " : ""; }
  std::string number() {
    static const char* const kNumbers[] = {"0",  "-1",  "17",  "1.5",  "1.50", "2.0",   "-0.0",
                                           "-0", "1e2", "0.1", "0.30", "1E-3", "12.25", "99"};
    return kNumbers[pick(14)];
  }
  std::string string() {
    static const char* const kPieces[] = {"a",     "\\n",     "\\/",      "\\u0001", "\\u0041",
                                          "\\\"",  "\\\\",    "é",        "\\u001F", "\\t",
                                          "text ", "\\u00e9", "\\b\\f\\r"};
    std::string text = "\"";
    for (int i = pick(4); i > 0; --i) text += kPieces[pick(13)];
    // Now and then one long enough to be recorded.
    if (pick(16) == 0) text += std::string(RecordedValue::kLength, 'L');
    return text + "\"";
  }

  std::mt19937 random_;
};

// Objects are put in key order whatever their members hold: arrays and objects written as
// they come, long values written after the members around them, objects put in order inside
// those long values, repeated keys and keys with escapes among them.
TEST(WrittenFormScan, PutsMembersInOrderAroundWrittenAndLongValues) {
  const std::string long_text = "\"" + std::string(300, 'L') + "\"";
  const std::string long_unsorted = "{\"y\":" + long_text + ",\"x\":1e2}";
  const std::string long_array = "[" + long_text + ", 1]";
  const std::string members[] = {
      R"({"b":{"d":1,"c":[2, 3]},"a":[{"f":1,"e":2}]})",
      "{\"b\":" + long_unsorted + ",\"a\":1,\"c\":[]}",
      "{\"a\":{\"b\":null},\"ab\":" + long_unsorted + ",\"\\u0061bc\":null}",
      "{\"c\":{\"a\":{ \"b\":null},\"ab\":" + long_unsorted +
          ",\"\\u0061bc\":0},\"ca\":{},\"b\":[]}",
      "{\"z\":" + long_array + ",\"y\":{\"q\":" + long_unsorted + ",\"p\":[1.50]},\"z\":2}",
      R"({"k":1,"j":{"b":2,"a":3},"k":{"y":[],"x":"\/"},"j":-0})",
  };
  for (const std::string& member : members) {
    const std::string text = "{\"id\":1,\"result\":" + member + "}";
    const Scanned scanned = scan_text(text);
    ASSERT_TRUE(scanned.found) << member;
    ASSERT_FALSE(scanned.as_written) << member;
    const auto value = read_json(member);
    ASSERT_TRUE(value.has_value()) << member;
    EXPECT_EQ(to_json(*value), scanned.written) << member;
  }
}

// Whatever the member's form, a found member gives exactly what the writer writes for the
// value read from it, as it stands or rewritten, whole or in pieces; and the whole text
// reads as JSON.
TEST(WrittenFormScan, AFoundMemberGivesTheWrittenForm) {
  RandomJson random(20261214);
  int outcomes[3] = {};
  for (int i = 0; i < 20000; ++i) {
    const std::string text = "{\"id\":1,\"result\":" + random.value(0) + "}";
    const Scanned scanned = scan_text(text);
    ++outcomes[scanned.found ? 1 + int{scanned.as_written} : 0];
    if (!scanned.found) continue;
    ASSERT_TRUE(read_json(text).has_value()) << text;
    auto value = read_json(scanned.member);
    ASSERT_TRUE(value.has_value()) << text;
    ASSERT_EQ(to_json(*value), scanned.written) << text;
    if (i % 8 == 0) {
      const std::vector<std::size_t> cuts = {text.size() / 3, text.size() / 2, text.size() - 1};
      const Scanned pieces = scan_text(text, cuts);
      ASSERT_EQ(scanned.written, pieces.written) << text;
      ASSERT_EQ(scanned.recorded, pieces.recorded) << text;
    }
  }
  // Both outcomes are common, so both are tried.
  EXPECT_GT(outcomes[1], 500);
  EXPECT_GT(outcomes[2], 500);
}

// Objects out of order whose key sets take turns (records with objects nested in them, and
// more key sets than the rewrite remembers) each get their own order, repeated keys included.
TEST(WrittenFormScan, TakingTurnsKeySetsAreEachPutInOrder) {
  std::string items;
  for (int i = 0; i < 200; ++i) {
    const int set = i % 11;
    std::string record = "{\"z\":" + std::to_string(i) +
                         ",\"owner\":{\"name\":\"n\",\"id\":" + std::to_string(set) +
                         "},\"stats\":{\"views\":1,\"ratio\":2.5}";
    for (int k = 0; k <= set % 5; ++k)
      record += ",\"k" + std::to_string((set * 7 + k) % 13) + "\":" + std::to_string(k);
    if (set % 4 == 0) record += ",\"z\":\"last\"";
    items += (i == 0 ? "" : ",") + record + "}";
  }
  const std::string text = "{\"id\":1,\"result\":{\"items\":[" + items + "]}}";
  const Scanned scanned = scan_text(text);
  ASSERT_TRUE(scanned.found);
  ASSERT_FALSE(scanned.as_written);
  const auto value = read_json(scanned.member);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(scanned.written, to_json(*value));
}

// Like records out of order past what the rewrite keeps of the last record's key order
// (more keys), a repeat in some, are each put in order.
TEST(WrittenFormScan, LikeRecordsPastTheKeptKeyOrderAreEachPutInOrder) {
  for (const int keys : {20, 32, 33, 40}) {
    std::string items;
    for (int copy = 0; copy < 4; ++copy) {
      std::string record = "{";
      for (int k = keys; k-- > 0;) {
        record += (k == keys - 1 ? "\"key" : ",\"key") + std::to_string(k) +
                  "\":" + std::to_string(copy * 100 + k);
      }
      if (copy % 2 == 1) record += ",\"key7\":-1";
      items += (copy == 0 ? "" : ",") + record + "}";
    }
    const std::string text = "{\"id\":1,\"result\":[" + items + "]}";
    SCOPED_TRACE(text);
    const Scanned scanned = scan_text(text);
    ASSERT_TRUE(scanned.found);
    const auto value = read_json(scanned.member);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(scanned.written, to_json(*value));
  }
}

// A caller may leave records laid out otherwise to the reader and writer: objects below the
// member, out of order or spaced, that hold arrays or objects, and many flat records whose keys
// hardly repeat. Flat records of one key set, and the member's own members, stay with the
// scan; by default every one of these is put in the written form from its text.
TEST(WrittenFormScan, LeavesRecordsLaidOutOtherwiseToTheReaderWhenAsked) {
  const auto flat_records = [](bool varied) {
    std::string items;
    for (int i = 0; i < 200; ++i) {
      const std::string key = varied ? "k" + std::to_string(i) : "k";
      items += (i == 0 ? "{\"" : ",{\"") + key + "b\":" + std::to_string(i) + ",\"" + key +
               "a\":\"some text for the record\",\"id\":" + std::to_string(i) + "}";
    }
    return "{\"id\":1,\"result\":[" + items + "]}";
  };
  struct Case {
    std::string text;
    bool left_to_reader;
  } cases[] = {
      {R"({"result":{"a":[{"b":[1],"a":2}]}})", true},
      {R"({"result":[{"a":{"x":1}, "b":2}]})", true},
      {R"({"result":[{"b":{"x":1},"a":2}],"id":1})", true},
      {flat_records(true), true},
      {R"({"result":{"b":[1],"a":{"c":[]}}})", false},
      {R"({"result":[{"a":[1, 2],"b":{"d":1, "c":2}}]})", false},
      {R"({"result":[{"b":1,"a":2}]})", false},
      {flat_records(false), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    WrittenFormScan leaving("result", WrittenFormScan::Relayout::LeaveToReader);
    const auto left = leaving.finish(c.text);
    EXPECT_EQ(!c.left_to_reader, left.has_value());
    const Scanned scanned = scan_text(c.text);
    ASSERT_TRUE(scanned.found);
    const auto value = read_json(scanned.member);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(to_json(*value), scanned.written);
  }
}

// Numbers written longer than they came (1e15 as 1000000000000000.0) give the rewrite more
// room, however many there are.
TEST(WrittenFormScan, NumbersWrittenLongerGrowTheRewrite) {
  std::string numbers = "[";
  std::string written = "[";
  for (int i = 0; i < 5000; ++i) {
    numbers += i == 0 ? "1e15" : ",1e15";
    written += i == 0 ? "1000000000000000.0" : ",1000000000000000.0";
  }
  EXPECT_EQ("rewritten " + written + "]", found("{\"result\":" + numbers + "]}"));
}

// Values around the recorded length, in records out of order, are recorded alike however
// the text is cut.
TEST(WrittenFormScan, RecordsTheSameValuesWholeOrInPieces) {
  for (std::size_t length = RecordedValue::kLength - 3; length < RecordedValue::kLength + 3;
       ++length) {
    const std::string value = "\"" + std::string(length - 2, 'v') + "\"";
    const std::string text = "{\"result\":[{\"b\":" + value + ",\"a\":1}]}";
    const Scanned whole = scan_text(text);
    ASSERT_TRUE(whole.found);
    EXPECT_EQ(length >= RecordedValue::kLength ? 1U : 0U, whole.recorded.size()) << length;
    EXPECT_EQ("[{\"a\":1,\"b\":" + value + "}]", whole.written);
    for (std::size_t cut = 10; cut < text.size(); cut += 7) {
      EXPECT_EQ(whole.recorded, scan_text(text, {cut}).recorded) << length << " cut at " << cut;
    }
  }
}

// Long values are recorded so a rewrite copies or steps over them whole: a value in the
// written form holds no recorded value, and a value of a member that is not in the written
// form is recorded for the members to be put in order around it.
TEST(WrittenFormScan, RecordsLongValuesForTheRewrite) {
  const std::string text_value = "\"" + std::string(300, 't') + "\"";
  const std::string clean_array = "[" + text_value + ",1]";
  const std::string unsorted = "{\"y\":" + text_value + ",\"x\":1}";
  const std::string text = "{\"result\":{\"b\":" + clean_array + ",\"a\":[" + unsorted + ", " +
                           text_value + "],\"c\":" + unsorted + "}}";
  const Scanned scanned = scan_text(text);
  ASSERT_TRUE(scanned.found);
  EXPECT_FALSE(scanned.as_written);
  const auto at = [&](std::string_view value, std::size_t from) {
    const std::size_t begin = text.find(value, from);
    return RecordedValue{begin, begin + value.size(), value.front() == '"' || value == clean_array};
  };
  const std::size_t a = text.find("\"a\":");
  const std::size_t c = text.find("\"c\":");
  const std::vector<RecordedValue> expected = {
      at(clean_array, 0),
      {a + 4, c - 1, false},  // the value of "a", the array laid out otherwise
      at(text_value, text.find("\"y\":", a)),
      at(text_value, text.find(", ", a) + 2),
      {c + 4, text.size() - 2, false},  // the value of "c", an object out of order
      at(text_value, text.find("\"y\":", c)),
  };
  EXPECT_EQ(expected, scanned.recorded);
  const std::string sorted = "{\"x\":1,\"y\":" + text_value + "}";
  EXPECT_EQ(
      "{\"a\":[" + sorted + "," + text_value + "],\"b\":" + clean_array + ",\"c\":" + sorted + "}",
      scanned.written);
}

}  // namespace
}  // namespace tarnwick
