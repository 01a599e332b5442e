/*
 * Turns a line of text into a request record and turns request and response records back into
 * compact JSON. Reading makes one pass over the text: the reader and the tree builder share one
 * lexer, so they share its position and its stored error, and a false return means that error is
 * set. Writing appends to a caller's string, and long response parts may go to a sink on the way.
 * The small makers and the error-object check at the end work on values already in memory.
 */
#include "jsonrpc/json_rpc.h"

#include <array>
#include <limits>
#include <utility>

#include "json/json_lexer.h"
#include "json/json_tree_builder.h"
#include "json/json_writer.h"

namespace tarnwick {

namespace {

// The record's fields, in declaration order (also the order of the array form).
enum class Field : std::uint8_t { Jsonrpc, Id, Method, Params };
// Indexed by the Field values, which are cast to and from these positions, so a change to one list
// needs the same change in the other.
constexpr std::array<std::string_view, 4> kFieldNames = {"jsonrpc", "id", "method", "params"};
constexpr std::size_t kFieldCount = kFieldNames.size();

int field_index(std::string_view key) {
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    if (kFieldNames[i] == key) return static_cast<int>(i);
  }
  return -1;
}

// "string \"a\\\"b\"": the content quoted, with quote, backslash and controls escaped.
std::string describe_string(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "string \"";
  for (const char c : text) {
    // Plain char may be signed, and then bytes of 0x80 and up would be negative and pass the
    // control test below. As unsigned they fall through and are copied as they stand.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out += "\\u{";
          if (byte >= 0x10) out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
          out += '}';
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

// Reads one request record, in object or array form, through the shared lexer; the params
// value is built as a tree.
class RequestReader {
 public:
  // Keeps references to both arguments, so they must outlive the reader.
  RequestReader(JsonTreeBuilder& builder, JsonRpcRequest& request)
      : builder_(builder), lexer_(builder.lexer()), request_(request) {}

  bool read() {
    switch (lexer_.peek()) {
      case '{':
        return read_object_form();
      case '[':
        return read_array_form();
      default:
        return fail_invalid_type("struct JsonRpcRequest");
    }
  }

 private:
  bool read_object_form() {
    lexer_.advance();
    // Marks a field by its key, whatever its value, so an id of null followed by an id of 1 is
    // still a duplicate.
    std::array<bool, kFieldCount> seen{};
    for (bool first = true;; first = false) {
      const JsonLexer::Step step = lexer_.next_member(first);
      if (step == JsonLexer::Step::End) break;
      if (step == JsonLexer::Step::Failed) return false;
      std::string key;
      if (!lexer_.read_string(key)) return false;
      const int field = field_index(key);
      // Checked before the colon is read, so a repeated field is reported even when nothing
      // follows it. Unknown keys may repeat.
      if (field >= 0 && seen[field]) {
        return lexer_.fail("duplicate field `" + key + "`", lexer_.offset());
      }
      if (!lexer_.read_colon()) return false;
      if (field < 0) {
        // The value under an unknown key is passed over without building it, but a grammar fault
        // in it still fails the request.
        if (!lexer_.skip_value()) return false;
        continue;
      }
      seen[field] = true;
      if (!read_field(static_cast<Field>(field))) return false;
    }
    // An absent id or params is allowed. The order matters for the message: an empty object is
    // reported as lacking jsonrpc, not method.
    for (const Field required : {Field::Jsonrpc, Field::Method}) {
      if (!seen[static_cast<std::size_t>(required)]) {
        const std::string_view name = kFieldNames[static_cast<std::size_t>(required)];
        return lexer_.fail("missing field `" + std::string(name) + "`", lexer_.offset());
      }
    }
    return true;
  }

  bool read_array_form() {
    lexer_.advance();
    // Position stands for the name here, so all four elements must be present, with null for an
    // absent id or params. Given ["2.0",1], the loop meets the end at i = 2 and reports length 2.
    for (std::size_t i = 0; i < kFieldCount; ++i) {
      const JsonLexer::Step step = lexer_.next_element(i == 0);
      if (step == JsonLexer::Step::Failed) return false;
      if (step == JsonLexer::Step::End) {
        return lexer_.fail("invalid length " + std::to_string(i) +
                               ", expected struct JsonRpcRequest with 4 elements",
                           lexer_.offset());
      }
      if (!read_field(static_cast<Field>(i))) return false;
    }
    return read_array_end();
  }

  // After the fourth element only the closing bracket may come.
  bool read_array_end() {
    const int c = lexer_.peek();
    if (c == ']') {
      lexer_.advance();
      return true;
    }
    if (c == -1) return lexer_.fail_at_peek(JsonFault::EofWhileParsingList);
    // Steps past the comma to tell two faults apart: a bracket right after it is a trailing comma,
    // while a fifth element is reported as trailing characters at its own first byte.
    if (c == ',') {
      lexer_.advance();
      if (lexer_.peek() == ']') return lexer_.fail_at_peek(JsonFault::TrailingComma);
    }
    return lexer_.fail_at_peek(JsonFault::TrailingCharacters);
  }

  bool read_field(Field field) {
    switch (field) {
      case Field::Jsonrpc:
        return read_text(request_.jsonrpc);
      case Field::Id:
        return read_id();
      case Field::Method:
        return read_text(request_.method);
      case Field::Params:
        return read_params();
    }
    return false;
  }

  bool read_text(std::string& out) {
    if (lexer_.peek() != '"') return fail_invalid_type("a string");
    return lexer_.read_string(out);
  }

  bool read_id() {
    const int c = lexer_.peek();
    if (c == 'n') return lexer_.read_literal("null");  // null leaves the id absent
    // Turned away by first byte, so a string such as "1" is never converted to a number.
    if (c != '-' && (c < '0' || c > '9')) return fail_invalid_type("i32");
    JsonNumber number;
    if (!lexer_.read_number(number)) return false;
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    switch (number.kind) {
      case JsonValue::Kind::Unsigned:
        // Compared as 64-bit unsigned before narrowing, so 2147483648 leaves the switch for the
        // "invalid value" failure instead of wrapping to a negative id.
        if (number.unsigned_value > static_cast<std::uint64_t>(kMax)) break;
        request_.id = static_cast<std::int32_t>(number.unsigned_value);
        return true;
      case JsonValue::Kind::Signed:
        // Tests the low bound alone, which relies on integers above zero arriving as Unsigned.
        if (number.signed_value < kMin) break;
        request_.id = static_cast<std::int32_t>(number.signed_value);
        return true;
      default:
        // A number of floating kind is the wrong type even when it is whole: 1.0 and 1e2 are both
        // refused.
        return fail_found("invalid type: ", number.describe(), "i32");
    }
    return fail_found("invalid value: ", number.describe(), "i32");
  }

  bool read_params() {
    JsonValue params;
    // The depth of 1 counts the request itself as the first level of nesting, so params get one
    // level less than the builder's limit.
    if (!builder_.read_value(params, 1)) return false;
    if (!params.is_null()) request_.params = std::move(params);
    return true;
  }

  // Reads the value that is there only to name it in "invalid type: {found}, expected ...".
  bool fail_invalid_type(std::string_view expected) {
    std::string found;
    const int c = lexer_.peek();
    switch (c) {
      case '[':
      case '{':
        lexer_.advance();
        found = c == '[' ? "sequence" : "map";
        break;
      case '"': {
        std::string text;
        if (!lexer_.read_string(text)) return false;
        found = describe_string(text);
        break;
      }
      case 't':
      case 'f': {
        const bool truth = c == 't';
        if (!lexer_.read_literal(truth ? "true" : "false")) return false;
        found = truth ? "boolean `true`" : "boolean `false`";
        break;
      }
      case 'n':
        if (!lexer_.read_literal("null")) return false;
        found = "null";
        break;
      case -1:
        return lexer_.fail_at_peek(JsonFault::EofWhileParsingValue);
      default: {
        // A byte that can start no JSON value has nothing to name, so it gets the plain "expected
        // value" fault.
        if (c != '-' && (c < '0' || c > '9')) return lexer_.fail_at_peek(JsonFault::ExpectedValue);
        JsonNumber number;
        if (!lexer_.read_number(number)) return false;
        found = number.describe();
      }
    }
    return fail_found("invalid type: ", found, expected);
  }

  bool fail_found(std::string_view what, std::string_view found, std::string_view expected) {
    std::string message(what);
    message.append(found).append(", expected ").append(expected);
    return lexer_.fail(std::move(message), lexer_.offset());
  }

  JsonTreeBuilder& builder_;
  // The builder's own lexer, not a second one; params must be read from where the fields left off.
  JsonLexer& lexer_;
  JsonRpcRequest& request_;
};

void write_optional_id(const std::optional<std::int32_t>& id, std::string& out) {
  if (id) {
    out += std::to_string(*id);
  } else {
    out += "null";
  }
}

// A long text goes to the sink straight from where it lies, after what `out` holds.
void append_verbatim(std::string_view text, std::string& out, JsonSink* sink) {
  // Without a sink, or for a short text, everything stays in the buffer.
  if (sink == nullptr || text.size() < JsonWriter::kSinkPiece) {
    out.append(text);
    return;
  }
  // The buffered part must go first and then be cleared, or the sink would get the bytes out of
  // order or twice.
  sink->take(out);
  out.clear();
  sink->take(text);
}

}  // namespace

std::expected<JsonRpcRequest, JsonReadError> parse_request(std::string_view text) {
  JsonTreeBuilder builder(text);
  JsonRpcRequest request;
  RequestReader reader(builder, request);
  JsonLexer& lexer = builder.lexer();
  // The end check runs only after a successful read, so the first fault is the one returned. A
  // partly filled request is dropped on failure.
  if (!reader.read() || !lexer.expect_end()) return std::unexpected(lexer.error());
  return request;
}

namespace {

void serialize_request_to(const JsonRpcRequest& request, std::string& out) {
  out += "{\"jsonrpc\":";
  write_json_string(request.jsonrpc, out);
  out += ",\"id\":";
  write_optional_id(request.id, out);
  out += ",\"method\":";
  write_json_string(request.method, out);
  out += ",\"params\":";
  // Params that are present but hold JSON null come out the same as absent ones.
  if (request.params) {
    write_json(*request.params, out);
  } else {
    out += "null";
  }
  out += '}';
}

}  // namespace

std::string serialize_request(const JsonRpcRequest& request) {
  std::string out;
  serialize_request_to(request, out);
  return out;
}

std::string serialize_response(const JsonRpcResponse& response) {
  std::string out;
  serialize_response_to(response, out);
  return out;
}

void serialize_response_to(const JsonRpcResponse& response, std::string& out, JsonSink* sink) {
  out += "{\"jsonrpc\":";
  write_json_string(response.jsonrpc, out);
  out += ",\"id\":";
  write_optional_id(response.id, out);
  // Verbatim text wins over a built result if both are set, and it is not parsed or escaped again,
  // so it must already be valid compact JSON.
  if (!response.verbatim_result.empty()) {
    out += ",\"result\":";
    append_verbatim(response.verbatim_result, out, sink);
  } else if (response.result) {
    out += ",\"result\":";
    write_json(*response.result, out, sink);
  }
  if (response.error) {
    out += ",\"error\":";
    write_json(*response.error, out, sink);
  }
  // Stays in the buffer even when a sink took the earlier parts, so a caller using a sink must
  // still send what is left there.
  out += '}';
}

JsonRpcRequest make_upstream_request(std::string method, JsonValue params) {
  // The id is fixed at 1 whatever id the client used, so a caller has to put the client's own id
  // on the response.
  return JsonRpcRequest{"2.0", 1, std::move(method), std::move(params)};
}

std::string serialize_request_line(const JsonRpcRequest& request) {
  std::string line;
  serialize_request_to(request, line);
  line.push_back('\n');
  return line;
}

JsonValue make_error_object(std::int64_t code, std::string message) {
  JsonValue::Object members;
  // Members are added in key order, code before message; keep that order when adding one.
  members.emplace_back("code", JsonValue::integer(code));
  members.emplace_back("message", JsonValue(std::move(message)));
  return JsonValue::sorted_object(std::move(members));
}

bool is_error_object(const JsonValue& value) {
  if (!value.is_object()) return false;
  const JsonValue* code = value.find("code");
  const JsonValue* message = value.find("message");
  // Further members such as data are ignored. A code of 1.5 or "1" fails, as does a null message.
  return code != nullptr && code->is_integer() && message != nullptr && message->is_string();
}

}  // namespace tarnwick
