// Decodes arbitrary answers of an HTTP upstream as the transport does: the written-form scan
// watches the body arrive in pieces, the body is decoded to text by its charset, then read
// around its result (the fast path) or read whole (the tree path). The two must give the
// same reply (reply_paths.h), and so must the fast path without the scan's earlier work.
// Decoding either gives a document, whose result texts then escape to strings free of the
// six characters, or fails with one of its fixed messages. A result read around in the
// written form, its texts escaped where they stand, is exactly what the writer writes for the
// document's escaped result.
//
// Input: an options byte (bit 7: records laid out otherwise are put in the written form
// instead of being left to the reader, as the transport leaves them; bits 4 to 6: the content
// type; bits 0 to 3: the piece length), the status in two bytes, then the body.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.h"
#include "encoding/charset.h"
#include "json/json_writer.h"
#include "jsonrpc/upstream_reply.h"
#include "reply_paths.h"
#include "transports/http/response_decoding.h"
#include "transports/http/result_escaping.h"

namespace {

using tarnwick::UpstreamReplyReader;

constexpr std::array<std::string_view, 8> kContentTypes = {
    "application/json",
    "text/event-stream",
    "application/json; charset=utf-8",
    "application/json; charset=utf-16le",
    "text/event-stream; charset=utf-16be",
    "application/json; charset=windows-1252",
    "application/json; charset=shift_jis",
    "",
};
constexpr std::array<std::size_t, 16> kPieces = {1,  2,  3,  5,  7,   8,   13,  16,
                                                 31, 32, 63, 64, 100, 255, 256, 1000};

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

// The fast reply with its result texts escaped where they stand, as the transport escapes
// it, is what the writer writes for the escaped tree's result.
void check_escaped_alike(UpstreamReplyReader& replies, tarnwick::UpstreamReply fast,
                         const tarnwick::JsonValue& document) {
  if (fast.verbatim_result.empty()) return;
  replies.rewrite_result(fast, &tarnwick::escape_written_result_texts);
  tarnwick::JsonValue escaped_document = document;
  tarnwick::escape_result_texts(escaped_document);
  if (tarnwick::to_json(*escaped_document.find("result")) != fast.verbatim_result) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint8_t options = data[0];
  const auto relayout = (options & 0x80) != 0 ? UpstreamReplyReader::Relayout::Rewrite
                                              : UpstreamReplyReader::Relayout::LeaveToReader;
  const std::string_view content_type = kContentTypes[(options >> 4) & 7];
  const std::size_t piece = kPieces[options & 15];
  tarnwick::HttpReply reply;
  reply.status = static_cast<std::uint16_t>(data[1] << 8 | data[2]);
  const std::string_view received(reinterpret_cast<const char*>(data + 3), size - 3);

  // The reader watches the bytes as they arrive; decoding that keeps them as they are keeps
  // its work.
  UpstreamReplyReader replies(relayout);
  replies.text_started();
  for (std::size_t cut = piece; cut < received.size(); cut += piece) {
    // Each piece as a copy of its own, so a read past the bytes given is caught.
    replies.text_grew(std::string(received.substr(0, cut)));
  }
  std::string body(received);
  const char* const body_data = body.data();
  reply.body =
      tarnwick::decode_http_body(std::move(body), content_type, tarnwick::is_valid_utf8(received));
  const bool as_received = reply.body.data() == body_data && reply.body.size() == received.size();
  const auto around = tarnwick::decode_result_reply(reply.body, replies, as_received);
  // The same without the reader's earlier work. Under LeaveToReader the scan gives up on many
  // flat records laid out otherwise, counting those a piece holds whole, so where the pieces
  // cut them one of the two may leave the body to the reader; a reply both give is the same.
  UpstreamReplyReader fresh_replies(relayout);
  const auto fresh = tarnwick::decode_result_reply(reply.body, fresh_replies, false);
  if (around.has_value() != fresh.has_value() &&
      relayout != UpstreamReplyReader::Relayout::LeaveToReader) {
    std::abort();
  }
  if (around && fresh &&
      (around->verbatim_result != fresh->verbatim_result || !(around->message == fresh->message))) {
    std::abort();
  }

  auto document = tarnwick::decode_response_body(reply);
  if (around) {
    fuzz_paths::expect_tree_reply(*around, document);
    check_escaped_alike(replies, *around, *document);
  }
  if (fresh) {
    fuzz_paths::expect_tree_reply(*fresh, document);
    check_escaped_alike(fresh_replies, *fresh, *document);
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
