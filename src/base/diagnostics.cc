/*
 * Joins the text and its line feed in one string first, so they go to write_all together and not
 * as separate writes.
 */
#include "base/diagnostics.h"

#include <string>

#include "base/fd_io.h"
#include "base/standard_streams.h"

namespace tarnwick {

void write_diagnostic(std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line);
  text.push_back('\n');
  (void)write_all(standard_error(), text);
}

void write_diagnostic(std::string_view tag, std::string_view text) {
  std::string line;
  // Two more bytes: the space and the feed.
  line.reserve(tag.size() + text.size() + 2);
  line.append(tag);
  line.push_back(' ');
  line.append(text);
  line.push_back('\n');
  (void)write_all(standard_error(), line);
}

}  // namespace tarnwick
