// Decodes arbitrary answers of an HTTP upstream: the first two bytes are the status, the
// rest the body (made valid UTF-8 as charset decoding would). Decoding either gives a
// document, whose result texts then escape to strings free of the six characters, or fails
// with one of its fixed messages. A result read around in the written form, its texts escaped
// where they stand, is exactly what the writer writes for the document's escaped result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.h"
#include "json/json_writer.h"
#include "jsonrpc/upstream_reply.h"
#include "transports/http/response_decoding.h"
#include "transports/http/result_escaping.h"

namespace {

bool has_fixed_message(const tarnwick::ProxyError& error) {
  const std::string& message = error.message();
  if (message == "Empty response body from MCP server" ||
      message == "No data found in SSE response") {
    return error.causes().empty();
  }
  return (message.starts_with("Failed to parse SSE JSON data. Status: ") ||
          message.starts_with("Failed to parse JSON response. Status: ")) &&
         error.causes().size() == 1;
}

void check_escaped(const tarnwick::JsonValue& document) {
  const auto* result = document.find("result");
  const auto* content = result ? result->find("content") : nullptr;
  if (content == nullptr || !content->is_array()) return;
  for (const auto& item : content->as_array()) {
    const auto* text = item.find("text");
    if (text != nullptr && text->is_string() &&
        text->as_string().find_first_of("'`\"<>\n") != std::string::npos) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  tarnwick::HttpReply reply;
  reply.status = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
  reply.body =
      tarnwick::to_utf8_lossy(std::string_view(reinterpret_cast<const char*>(data + 2), size - 2));
  using tarnwick::UpstreamReplyReader;
  UpstreamReplyReader replies(UpstreamReplyReader::Relayout::Rewrite);
  const auto around = tarnwick::decode_result_reply(reply.body, replies, false);
  // The same with the body watched while it arrives in pieces (the piece length set by the
  // status's low byte).
  UpstreamReplyReader piece_replies(UpstreamReplyReader::Relayout::Rewrite);
  piece_replies.text_started();
  const std::size_t piece = data[1] % 64 + 1;
  for (std::size_t cut = piece; cut < reply.body.size(); cut += piece) {
    piece_replies.text_grew(std::string(reply.body, 0, cut));
  }
  const auto piece_around = tarnwick::decode_result_reply(reply.body, piece_replies, true);
  if (around.has_value() != piece_around.has_value() ||
      (around && around->verbatim_result != piece_around->verbatim_result)) {
    std::abort();
  }
  auto document = tarnwick::decode_response_body(reply);
  if (around) {
    if (!document || document->find("result") == nullptr) std::abort();
    std::string_view result = around->verbatim_result;
    std::string escaped;
    if (tarnwick::escape_written_result_texts(result, escaped)) result = escaped;
    tarnwick::JsonValue escaped_document = *document;
    tarnwick::escape_result_texts(escaped_document);
    if (tarnwick::to_json(*escaped_document.find("result")) != result) std::abort();
  }
  if (!document) {
    if (!has_fixed_message(document.error())) std::abort();
    return 0;
  }
  tarnwick::escape_result_texts(*document);
  check_escaped(*document);
  (void)tarnwick::is_json_rpc_answer(*document);
  return 0;
}
