// Reads arbitrary text as an upstream answer, on both paths: the written-form fast path and
// the tree path must give the same reply or the same failure (reply_paths.h).
// - Reply lines, as the STDIO and pipe transports read them: the reply reader, fed at most a
//   piece at a time, against lines read into trees by the reading rules alone.
// - A text read around its result by the reader, having watched it arrive or not, against
//   the text read whole.
// - The scan itself, whole and in pieces: the pieces must give the answer the whole text
//   gives, and a member found must give, as it stands or rewritten, exactly what the writer
//   writes for the value read from it.
// The first byte sets the length of the pieces, and whether records laid out otherwise are
// left to the reader (the HTTP transport's policy; reply lines put them in the written form).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/fd_io.h"
#include "base/text.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "json_canonical/written_form_rewrite.h"
#include "json_canonical/written_form_scan.h"
#include "jsonrpc/upstream_reply.h"
#include "reply_paths.h"

namespace {

using tarnwick::UpstreamReplyReader;
using tarnwick::WrittenFormScan;

// Bytes given to a LineReader at most `piece` at a time, so that a line arrives in pieces.
struct PieceSource {
  std::string_view text;
  std::size_t piece = 1;
  std::size_t at = 0;

  static std::expected<std::size_t, int> read(const void* source, char* data, std::size_t size) {
    auto& self = *static_cast<PieceSource*>(const_cast<void*>(source));
    const std::size_t length = std::min({size, self.piece, self.text.size() - self.at});
    std::memcpy(data, self.text.data() + self.at, length);
    self.at += length;
    return length;
  }
};

// The reply the transports read from `text`: the reply reader with its written-form scan.
tarnwick::Result<tarnwick::UpstreamReply> fast_line_reply(std::string_view text, std::size_t piece,
                                                          UpstreamReplyReader& replies) {
  PieceSource source{text, piece};
  tarnwick::LineReader reader(&PieceSource::read, &source);
  return replies.read_line_reply(reader);
}

// The reply read by the reading rules alone: a line ended by a line feed that, trimmed, does
// not begin with "{" is passed over; any other line must be UTF-8 and is read whole into a
// tree, trimmed; a server message is passed over.
tarnwick::Result<tarnwick::JsonValue> tree_line_reply(std::string_view text, std::size_t piece) {
  PieceSource source{text, piece};
  tarnwick::LineReader reader(&PieceSource::read, &source);
  std::string line;
  for (;;) {
    if (!reader.read_line(line)) std::abort();  // reads from memory never fail
    const std::string_view trimmed = tarnwick::trim_white_space(line);
    if (line.ends_with('\n') && (trimmed.empty() || trimmed.front() != '{')) continue;
    if (!tarnwick::is_valid_utf8(line)) {
      return tarnwick::fail("stream did not contain valid UTF-8");
    }
    auto value = tarnwick::parse_reply_line(tarnwick::trim_white_space(line));
    if (!value || !tarnwick::is_server_message(*value)) return value;
  }
}

// The member `found` that `scan` found in `text`: it reads, and its written form, as it
// stands or rewritten, is what the writer writes for it. Gives that written form.
std::string check_member(std::string_view text, const tarnwick::FoundMember& found,
                         const WrittenFormScan& scan) {
  const tarnwick::TextSpan span = found.span;
  const std::string_view member = text.substr(span.begin, span.end - span.begin);
  const auto value = tarnwick::read_json(member);
  if (!value) std::abort();
  std::string written(found.as_written ? member : std::string_view());
  if (!found.as_written) tarnwick::write_in_written_form(text, found, scan, written);
  if (tarnwick::to_json(*value) != written) std::abort();
  return written;
}

// The scan over `text` (valid UTF-8) whole and in pieces. The pieces give the answer the
// whole text gives, except that under LeaveToReader the count of flat records laid out
// otherwise, on which the scan gives up, takes only records a piece holds whole: there one
// of the two may find the member where the other leaves the text to the reader.
void check_scan(std::string_view text, std::size_t piece, WrittenFormScan::Relayout relayout) {
  WrittenFormScan whole_scan("result", relayout);
  const auto found = whole_scan.finish(text);
  WrittenFormScan piece_scan("result", relayout);
  for (std::size_t cut = piece; cut < text.size(); cut += piece) {
    // Each piece as a copy of its own, so a read past the bytes given is caught.
    const std::string so_far(text.substr(0, cut));
    piece_scan.advance(so_far);
  }
  const auto piece_found = piece_scan.finish(text);
  if (found.has_value() != piece_found.has_value() &&
      relayout != WrittenFormScan::Relayout::LeaveToReader) {
    std::abort();
  }
  std::string written;
  if (found) written = check_member(text, *found, whole_scan);
  if (!piece_found) return;
  // The scan in pieces may have written other records itself: the rewrite is the same.
  const std::string from_pieces = check_member(text, *piece_found, piece_scan);
  if (!found) return;
  if (*piece_found != *found || piece_scan.recorded_values() != whole_scan.recorded_values() ||
      from_pieces != written) {
    std::abort();
  }
}

// The text read by the reader around its result, having watched it arrive in pieces or not,
// against the text read whole as a tree.
void check_text_reply(std::string_view text, std::size_t piece,
                      UpstreamReplyReader::Relayout relayout) {
  const auto whole = tarnwick::read_json(tarnwick::trim_white_space(text));
  const tarnwick::Result<tarnwick::JsonValue> tree =
      whole ? tarnwick::Result<tarnwick::JsonValue>(*whole)
            : tarnwick::fail(tarnwick::to_proxy_error(whole.error()));
  UpstreamReplyReader watching(relayout);
  watching.text_started();
  for (std::size_t cut = piece; cut < text.size(); cut += piece) {
    watching.text_grew(std::string(text.substr(0, cut)));
  }
  if (const auto reply = watching.read_text_reply(text, true)) {
    fuzz_paths::expect_tree_reply(*reply, tree);
  }
  UpstreamReplyReader fresh(relayout);
  if (const auto reply = fresh.read_text_reply(text, false)) {
    fuzz_paths::expect_tree_reply(*reply, tree);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = data[0] % 64 + 1;
  const bool leave = (data[0] & 0x80) != 0;
  const auto relayout =
      leave ? UpstreamReplyReader::Relayout::LeaveToReader : UpstreamReplyReader::Relayout::Rewrite;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  UpstreamReplyReader replies(relayout);
  fuzz_paths::expect_same_outcome(fast_line_reply(text, piece, replies),
                                  tree_line_reply(text, piece));
  if (!tarnwick::is_valid_utf8(text)) return 0;
  check_scan(text, piece,
             leave ? WrittenFormScan::Relayout::LeaveToReader : WrittenFormScan::Relayout::Rewrite);
  check_text_reply(text, piece, relayout);
  return 0;
}
