// Reads arbitrary text as JSON. A value that reads must write as valid UTF-8 text that
// reads back to the same value and writes again to the same text; a fault must point
// inside the text. The baseline string loops must agree with the best ones.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/cpu_kernels.h"
#include "base/text.h"
#include "json/json_reader.h"
#include "json/json_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto value = tarnwick::read_json(text);
  const std::string written = value ? tarnwick::to_json(*value) : std::string();
  {
    const tarnwick::KernelsInUse baseline(tarnwick::Kernels::Baseline);
    const auto again = tarnwick::read_json(text);
    if (again.has_value() != value.has_value()) std::abort();
    if (value ? !(*again == *value) : !(again.error() == value.error())) std::abort();
    if (value && tarnwick::to_json(*again) != written) std::abort();
  }
  if (!value) {
    const auto& error = value.error();
    if (error.line < 1 || error.column > size || error.message.empty()) std::abort();
    return 0;
  }
  if (!tarnwick::is_valid_utf8(written)) std::abort();
  const auto reread = tarnwick::read_json(written);
  if (!reread || !(*reread == *value)) std::abort();
  if (tarnwick::to_json(*reread) != written) std::abort();
  return 0;
}
