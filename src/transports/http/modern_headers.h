#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "json/json_value.h"

namespace tarnwick {

/// A header value as 2026-07-28 servers read it: `text` itself when it is all 0x20-0x7E and
/// neither begins nor ends with a space nor looks like "=?base64?...?=", else
/// "=?base64?{Base64 of its UTF-8}?=".
[[nodiscard]] std::string encode_header_value(std::string_view text);

/// The header text of an argument value: a string as it is, an integer within +-(2^53-1) in
/// decimal, a boolean as true or false; none for any other value (no header is sent).
[[nodiscard]] std::optional<std::string> argument_header_text(const JsonValue& value);

/// "{name}: {encoded value}" (see encode_header_value), or "{name};" for an empty value, the
/// form in which the HTTP client sends a header with nothing after the colon.
[[nodiscard]] std::string header_line(std::string_view name, std::string_view value);

/// The arguments that each tool's inputSchema asks to see as Mcp-Param-{name} headers,
/// from the last tools/list result. Requests in flight together may read it while one of
/// them replaces it.
class ToolParamHeaders {
 public:
  ToolParamHeaders() = default;
  // Moved only while the run is set up, before any request.
  ToolParamHeaders(ToolParamHeaders&& other) noexcept : by_tool_(std::move(other.by_tool_)) {}

  /// One annotated argument: its header name and where it lies in the call's arguments.
  struct Declaration {
    std::string name;
    std::vector<std::string> path;
  };

  /// Takes the declarations of every tool in `result` (a tools/list result), replacing the
  /// ones held. A tool whose annotations are invalid (a name that is not a token, two names
  /// equal but for case, one on a `number` property) gets none, and `on_invalid` is told
  /// its name. A result without a "tools" array changes nothing.
  void update(const JsonValue& result, const std::function<void(std::string_view)>& on_invalid);

  /// The Mcp-Param-* header lines for a tools/call with `params`, in declaration order:
  /// one for each declared argument whose value has a header form.
  [[nodiscard]] std::vector<std::string> lines_for_call(const JsonValue& params) const;

  /// The declarations of one tool's inputSchema, or none when they are invalid.
  [[nodiscard]] static std::optional<std::vector<Declaration>> declarations_of(
      const JsonValue& input_schema);

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::vector<Declaration>> by_tool_;
};

/// The headers of a request in the modern form: MCP-Protocol-Version, Mcp-Method, and for a
/// tools/call Mcp-Name and its Mcp-Param-* headers from `tools`.
[[nodiscard]] std::vector<std::string> modern_header_lines(std::string_view method,
                                                           const JsonValue& params,
                                                           const ToolParamHeaders& tools);

}  // namespace tarnwick
