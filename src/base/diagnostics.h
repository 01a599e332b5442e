#pragma once

#include <string_view>

namespace tarnwick {

/// Writes `line` and a line feed to standard error in one write. Diagnostics are best
/// effort: a failure to write them is ignored.
void write_diagnostic(std::string_view line);

/// Writes `tag`, one space, `text` and a line feed to standard error (tag "[INFO]" etc).
void write_diagnostic(std::string_view tag, std::string_view text);

}  // namespace tarnwick
