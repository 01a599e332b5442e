/*
 * Turns the text of a -H option into a header name and value, or into a reason for refusing it.
 * The name is checked first, for its form, then against the program's own headers, then against
 * earlier ones; after that the variables in the value are expanded and the result is checked for
 * line breaks. The first failed check ends the reading, so a refused name causes no lookup.
 */
#include "cli/header_option.h"

#include <algorithm>
#include <array>

#include "base/ascii.h"

namespace tarnwick {
namespace {

// These reasons become the tail of the option error, after the option and its value as typed, so
// they have no capital or full stop.
constexpr std::string_view kNotAHeader = "expected \"Name: value\"";
constexpr std::string_view kOwnHeader = "header is set by tarnwick";
constexpr std::string_view kDuplicateHeader = "duplicate header";
constexpr std::string_view kLineBreak = "header value holds a line break or NUL";

std::string unset_variable(std::string_view name) {
  return "environment variable " + std::string(name) + " is not set";
}

// The request framing, the content negotiation and the MCP headers of the transport.
constexpr std::array<std::string_view, 10> kOwnHeaders = {
    "Host",   "Content-Length", "Content-Type",         "Transfer-Encoding", "Connection",
    "Accept", "Mcp-Session-Id", "MCP-Protocol-Version", "Mcp-Method",        "Mcp-Name",
};
// The per-argument headers of a tool call: every name with this prefix.
constexpr std::string_view kOwnHeaderPrefix = "Mcp-Param-";

bool is_variable_start(char c) {
  return is_ascii_alpha(static_cast<unsigned char>(c)) || c == '_';
}

bool is_variable_char(char c) {
  return is_variable_start(c) || is_ascii_digit(static_cast<unsigned char>(c));
}

// The length of the variable name at the start of `text` when a "}" closes it, else 0.
std::size_t variable_name_length(std::string_view text) {
  if (text.empty() || !is_variable_start(text.front())) return 0;
  const auto end = std::ranges::find_if_not(text, is_variable_char);
  // The end test must come first, since a name that runs to the end leaves nothing to read.
  if (end == text.end() || *end != '}') return 0;
  return static_cast<std::size_t>(end - text.begin());
}

// `text` with each ${NAME} replaced; any other "$" is kept as it is.
std::expected<std::string, std::string> expand_variables(std::string_view text,
                                                         const EnvironmentLookup& lookup) {
  std::string expanded;
  expanded.reserve(text.size());
  for (std::size_t dollar = text.find("${"); dollar != std::string_view::npos;
       dollar = text.find("${")) {
    expanded.append(text.substr(0, dollar));
    // Both branches need the "${" gone, so each round shortens the text and the loop ends. In "${A
    // ${B}" the first "${" is put back as typed and the search goes on from "A ".
    text.remove_prefix(dollar + 2);
    const std::size_t length = variable_name_length(text);
    if (length == 0) {
      expanded.append("${");
      continue;
    }
    const std::string name(text.substr(0, length));
    const std::optional<std::string> value = lookup(name.c_str());
    if (!value) return std::unexpected(unset_variable(name));
    // The value goes to the output and not back into the text, so a "${" inside it is not
    // expanded.
    expanded.append(*value);
    text.remove_prefix(length + 1);
  }
  expanded.append(text);
  return expanded;
}

bool holds_line_break_or_nul(std::string_view value) {
  // The explicit length 3 keeps the NUL in the set; without it the view would end before it.
  return value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

bool is_own_header(std::string_view name) {
  return std::ranges::any_of(
             kOwnHeaders,
             [&](std::string_view own) { return equals_ignoring_ascii_case(name, own); }) ||
         (name.size() >= kOwnHeaderPrefix.size() &&
          equals_ignoring_ascii_case(name.substr(0, kOwnHeaderPrefix.size()), kOwnHeaderPrefix));
}

std::expected<HeaderOption, std::string> read_header_option(std::string_view text,
                                                            std::span<const HeaderOption> earlier,
                                                            const EnvironmentLookup& lookup) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || !is_http_token(text.substr(0, colon))) {
    return std::unexpected(std::string(kNotAHeader));
  }
  const std::string_view name = text.substr(0, colon);
  if (is_own_header(name)) return std::unexpected(std::string(kOwnHeader));
  if (std::ranges::any_of(earlier, [&](const HeaderOption& header) {
        return equals_ignoring_ascii_case(header.name, name);
      })) {
    return std::unexpected(std::string(kDuplicateHeader));
  }
  std::string_view value = text.substr(colon + 1);
  // For a value of blanks alone the search gives npos, and the minimum turns that into the full
  // length, leaving an empty value.
  value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
  auto expanded = expand_variables(value, lookup);
  if (!expanded) return std::unexpected(std::move(expanded.error()));
  // Checked after expansion because a variable can bring in a line feed, which would end the
  // header line early.
  if (holds_line_break_or_nul(*expanded)) return std::unexpected(std::string(kLineBreak));
  return HeaderOption{std::string(name), std::move(*expanded)};
}

bool has_authorization_header(std::span<const HeaderOption> headers) {
  // Just the name decides, so an Authorization header with an empty value counts too.
  return std::ranges::any_of(headers, [](const HeaderOption& header) {
    return equals_ignoring_ascii_case(header.name, "Authorization");
  });
}

}  // namespace tarnwick
