// Decodes arbitrary bytes under an arbitrary label or Content-Type value: the result must be
// valid UTF-8 whatever the input, and decoding must never crash. The UTF-8 check itself is
// held to the byte-by-byte repair, whole and piece by piece.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/cpu_kernels.h"
#include "base/text.h"
#include "encoding/charset.h"
#include "encoding/encoding.h"
#include "encoding/encoding_tables.h"

namespace {

void require_utf8(const std::string& text) {
  if (!tarnwick::is_valid_utf8(text)) std::abort();
}

// The block loops of the UTF-8 check against the repair, which decodes byte by byte: a text is
// well-formed exactly when the repair leaves it unchanged. Checked as it grows, in pieces of
// a size the input picks, the verdict must be the same.
void check_utf8_check_with_kernels(std::string_view bytes) {
  const bool valid = tarnwick::is_valid_utf8(bytes);
  if (valid != (tarnwick::to_utf8_lossy(bytes) == bytes)) std::abort();
  const std::size_t piece = bytes.empty() ? 1 : static_cast<unsigned char>(bytes[0]) % 13 + 1;
  tarnwick::GrowingUtf8Check growing;
  for (std::size_t end = piece; end < bytes.size(); end += piece) {
    growing.check(bytes.substr(0, end), false);
  }
  growing.check(bytes, true);
  if (growing.valid() != valid) std::abort();
}

// With each kernel the processor has.
void check_utf8_check(std::string_view bytes) {
  for (const auto kernels : {tarnwick::Kernels::Baseline, tarnwick::best_kernels()}) {
    const tarnwick::KernelsInUse in_use(kernels);
    check_utf8_check_with_kernels(bytes);
  }
}

}  // namespace

// The first byte chooses the mode: it picks a label by its position in the table, and the
// rest is the body; past the last label, the Content-Type value runs up to the first line feed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& labels = tarnwick::encoding_tables::kLabels;
  static_assert(labels.size() < 256, "every label must be reachable from the first byte");
  if (size == 0) return 0;
  check_utf8_check(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] < labels.size()) {
    const auto& label = labels[data[0]];
    std::string decoded;
    tarnwick::decode_to_utf8(label.encoding, input, decoded);
    require_utf8(decoded);
    const std::string content_type = "text/plain; charset=\"" + std::string(label.label) + "\"";
    require_utf8(tarnwick::decode_http_body(std::string(input), content_type));
    return 0;
  }
  const std::size_t line_end = input.find('\n');
  const std::string_view content_type = input.substr(0, line_end);
  const std::string_view body =
      line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);
  (void)tarnwick::content_type_charset(content_type);
  require_utf8(tarnwick::decode_http_body(std::string(body), content_type));
  return 0;
}
