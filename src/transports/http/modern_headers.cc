/*
 * Builds the HTTP header lines of a JSON-RPC request and finds out from tool schemas which call
 * arguments are repeated as headers. update runs a DeclarationWalk over each tool's inputSchema
 * and stores a header name and argument path for each annotated property. lines_for_call later
 * follows those paths through one call's arguments, and header_line encodes the text found there.
 * modern_header_lines puts the fixed lines first and adds these for tools/call. Calls yield
 * parameter lines only after update has taken a list; mutex_ guards that table.
 */
#include "transports/http/modern_headers.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>
#include <utility>

#include "base/ascii.h"
#include "base/base64.h"
#include "jsonrpc/protocol_era.h"

namespace tarnwick {
namespace {

constexpr std::string_view kBase64Prefix = "=?base64?";
constexpr std::string_view kBase64Suffix = "?=";
constexpr std::string_view kHeaderKey = "x-mcp-header";
// 2^53 - 1 = 9007199254740991: up to this size a double holds every integer exactly, so a reader
// that keeps numbers as doubles loses nothing.
constexpr std::int64_t kMaxExactInteger = (std::int64_t{1} << 53) - 1;

// Text that merely looks encoded must not pass as plain, or its reader would decode it. Prefix and
// suffix may share a character: "=?base64?=" has 10 characters, fewer than 9 + 2, yet matches
// both. Bytes from 0x80 up fail whether char is signed or unsigned.
bool is_plain_header_text(std::string_view text) {
  const bool printable = std::ranges::all_of(text, [](char c) { return c >= 0x20 && c <= 0x7E; });
  const bool padded = text.starts_with(' ') || text.ends_with(' ');
  // As servers read it: "=?base64?=" counts too.
  const bool looks_encoded = text.starts_with(kBase64Prefix) && text.ends_with(kBase64Suffix);
  return printable && !padded && !looks_encoded;
}

// Walks the schema through "properties" members only, collecting annotated properties; false
// when an annotation is invalid.
class DeclarationWalk {
 public:
  bool walk(const JsonValue& schema) { return visit_properties(schema); }
  std::vector<ToolParamHeaders::Declaration> take() { return std::move(found_); }

 private:
  bool visit_properties(const JsonValue& schema) {
    const JsonValue* properties = schema.find("properties");
    if (properties == nullptr || !properties->is_object()) return true;
    for (const JsonValue::Member& member : properties->as_object()) {
      if (!member.value.is_object()) continue;
      // The path grows before visit_property, which copies it into the declaration, and shrinks
      // again even on failure. With b nested in a, b is recorded under {a, b}, after any
      // annotation on a itself.
      path_.emplace_back(member.name());
      const bool valid = visit_property(member.value) && visit_properties(member.value);
      path_.pop_back();
      if (!valid) return false;
    }
    return true;
  }

  bool visit_property(const JsonValue& property) {
    const JsonValue* annotation = property.find(kHeaderKey);
    if (annotation == nullptr) return true;
    if (!annotation->is_string() || !is_http_token(annotation->as_string())) return false;
    const JsonValue* type = property.find("type");
    // Only the string "number" is refused; a missing type, or one that is not a string, passes.
    if (type != nullptr && type->is_string() && type->as_string() == "number") return false;
    const std::string_view name = annotation->as_string();
    // Header names ignore case, so "Same" and "sAME" would be one header. found_ spans the whole
    // schema, which also catches clashes between nesting levels.
    const bool repeated = std::ranges::any_of(found_, [&](const auto& declaration) {
      return equals_ignoring_ascii_case(declaration.name, name);
    });
    if (repeated) return false;
    found_.push_back({std::string(name), path_});
    return true;
  }

  std::vector<std::string> path_;
  std::vector<ToolParamHeaders::Declaration> found_;
};

// Gives null as soon as a key is absent; otherwise the result points into arguments and lives no
// longer than they do.
const JsonValue* value_at(const JsonValue& arguments, const std::vector<std::string>& path) {
  const JsonValue* node = &arguments;
  for (const std::string& key : path) {
    node = node->find(key);
    if (node == nullptr) return nullptr;
  }
  return node;
}

}  // namespace

std::string encode_header_value(std::string_view text) {
  if (is_plain_header_text(text)) return std::string(text);
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                            text.size());
  return std::string(kBase64Prefix) + base64_encode(bytes) + std::string(kBase64Suffix);
}

std::optional<std::string> argument_header_text(const JsonValue& value) {
  switch (value.kind()) {
    case JsonValue::Kind::String:
      return std::string(value.as_string());
    case JsonValue::Kind::Bool:
      return value.as_bool() ? "true" : "false";
    case JsonValue::Kind::Unsigned:
      if (value.as_unsigned() > static_cast<std::uint64_t>(kMaxExactInteger)) return std::nullopt;
      return std::to_string(value.as_unsigned());
    case JsonValue::Kind::Signed:
      if (value.as_signed() < -kMaxExactInteger) return std::nullopt;
      return std::to_string(value.as_signed());
    default:
      return std::nullopt;
  }
}

std::string header_line(std::string_view name, std::string_view value) {
  std::string line(name);
  // Tested before encoding, because encode_header_value returns empty text unchanged. The name is
  // written as given, so it must already be a valid header name.
  if (value.empty()) return line += ';';
  line += ": ";
  line += encode_header_value(value);
  return line;
}

std::optional<std::vector<ToolParamHeaders::Declaration>> ToolParamHeaders::declarations_of(
    const JsonValue& input_schema) {
  DeclarationWalk walk;
  if (!walk.walk(input_schema)) return std::nullopt;
  return walk.take();
}

void ToolParamHeaders::update(const JsonValue& result,
                              const std::function<void(std::string_view)>& on_invalid) {
  const JsonValue* tools = result.find("tools");
  if (tools == nullptr || !tools->is_array()) return;
  // Built aside without the lock: readers keep the old table until the swap, and on_invalid runs
  // while mutex_ is free.
  std::unordered_map<std::string, std::vector<Declaration>> by_tool;
  for (const JsonValue& tool : tools->as_array()) {
    const JsonValue* name = tool.find("name");
    const JsonValue* schema = tool.find("inputSchema");
    if (name == nullptr || !name->is_string() || schema == nullptr) continue;
    auto declarations = declarations_of(*schema);
    if (!declarations) {
      on_invalid(name->as_string());
      continue;
    }
    if (!declarations->empty()) by_tool[std::string(name->as_string())] = std::move(*declarations);
  }
  const std::scoped_lock lock(mutex_);
  by_tool_ = std::move(by_tool);
}

std::vector<std::string> ToolParamHeaders::lines_for_call(const JsonValue& params) const {
  std::vector<std::string> lines;
  const JsonValue* name = params.find("name");
  const JsonValue* arguments = params.find("arguments");
  if (name == nullptr || !name->is_string() || arguments == nullptr) return lines;
  // Held through the loop because tool points into by_tool_, which update may replace from another
  // thread.
  const std::scoped_lock lock(mutex_);
  const auto tool = by_tool_.find(std::string(name->as_string()));
  if (tool == by_tool_.end()) return lines;
  for (const Declaration& declaration : tool->second) {
    const JsonValue* value = value_at(*arguments, declaration.path);
    if (value == nullptr) continue;
    // A null or a fraction is skipped here, while an empty string still gives a line.
    if (auto text = argument_header_text(*value)) {
      lines.push_back(header_line("Mcp-Param-" + declaration.name, *text));
    }
  }
  return lines;
}

std::vector<std::string> modern_header_lines(std::string_view method, const JsonValue& params,
                                             const ToolParamHeaders& tools) {
  std::vector<std::string> lines = {"MCP-Protocol-Version: " + std::string(kModernProtocolVersion),
                                    header_line("Mcp-Method", method)};
  if (method != "tools/call") return lines;
  const JsonValue* name = params.find("name");
  if (name != nullptr && name->is_string())
    lines.push_back(header_line("Mcp-Name", name->as_string()));
  std::vector<std::string> params_lines = tools.lines_for_call(params);
  lines.insert(lines.end(), std::make_move_iterator(params_lines.begin()),
               std::make_move_iterator(params_lines.end()));
  return lines;
}

}  // namespace tarnwick
