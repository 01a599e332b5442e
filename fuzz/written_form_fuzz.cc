// Looks for the "result" member in arbitrary text, whole and in pieces. The pieces must give
// the answer the whole text gives. A member found must give, as it stands or rewritten,
// exactly what the writer writes for the value read from it, and the text with a stand-in
// there must read (or fail) as the whole text does, the same value once the member's value
// is put back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "json_canonical/written_form_rewrite.h"
#include "json_canonical/written_form_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte sets the length of the pieces, and whether records laid out otherwise are
  // left to the reader.
  const std::size_t piece = data[0] % 64 + 1;
  const auto relayout = (data[0] & 0x80) != 0 ? tarnwick::WrittenFormScan::Relayout::LeaveToReader
                                              : tarnwick::WrittenFormScan::Relayout::Rewrite;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (!tarnwick::is_valid_utf8(text)) return 0;

  tarnwick::WrittenFormScan whole_scan("result", relayout);
  const auto found = whole_scan.finish(text);
  tarnwick::WrittenFormScan piece_scan("result", relayout);
  for (std::size_t cut = piece; cut < text.size(); cut += piece) {
    // Each piece as a copy of its own, so a read past the bytes given is caught.
    const std::string so_far(text.substr(0, cut));
    piece_scan.advance(so_far);
  }
  if (piece_scan.finish(text) != found) std::abort();
  if (!found) return 0;
  if (piece_scan.recorded_values() != whole_scan.recorded_values()) std::abort();

  // The member reads, and its written form is what the writer writes for it.
  const tarnwick::TextSpan span = found->span;
  const std::string_view member = text.substr(span.begin, span.end - span.begin);
  const auto value = tarnwick::read_json(member);
  if (!value) std::abort();
  std::string written;
  if (found->as_written) {
    written = member;
  } else {
    tarnwick::write_in_written_form(text, *found, whole_scan, written);
    // The scan in pieces may have written other records itself: the rewrite is the same.
    std::string from_pieces;
    tarnwick::write_in_written_form(text, *found, piece_scan, from_pieces);
    if (from_pieces != written) std::abort();
  }
  if (tarnwick::to_json(*value) != written) std::abort();
  // The rest is checked by the reader: with a stand-in for the member, the text reads
  // exactly when the whole text does, and then as the same value.
  const auto whole = tarnwick::read_json(text);
  std::string envelope(text.substr(0, span.begin));
  envelope.append("0").append(text.substr(span.end));
  auto rest = tarnwick::read_json(envelope);
  if (rest.has_value() != whole.has_value()) std::abort();
  if (!rest) return 0;
  if (rest->find("result") == nullptr) std::abort();
  rest->set("result", *value);
  if (!(*rest == *whole)) std::abort();
  return 0;
}
