#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text_progress.h"
#include "jsonrpc/upstream_reply.h"

namespace tarnwick {

/// Watches an answer's body while it arrives for the requests the upstream sends in its
/// events (a "data:" line or lines, up to a blank line, that read as a request:
/// is_server_request) and answers each at once on `channel` (answer_server_request), as the
/// upstream may wait for that answer before it sends the rest. Every byte is handed on to
/// `next` as it arrives, unchanged.
class EventStreamRequests final : public TextProgress {
 public:
  EventStreamRequests(TextProgress& next, ServerChannel& channel, bool verbose)
      : next_(next), channel_(channel), verbose_(verbose) {}

  void text_started() override;
  void text_grew(std::string_view text_so_far) override;

 private:
  // One complete line of the body (without its line end), at `begin` in `text`.
  void take_line(std::string_view text, std::size_t begin, std::size_t size);
  void end_event(std::string_view text);

  TextProgress& next_;
  ServerChannel& channel_;
  bool verbose_;
  std::size_t line_start_ = 0;
  // The data lines of the event so far, as (offset, size) in the body.
  std::vector<std::pair<std::size_t, std::size_t>> data_;
};

}  // namespace tarnwick
