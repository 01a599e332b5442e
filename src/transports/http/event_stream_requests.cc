/*
 * Passes each growing view of a body to the next watcher, then scans the lines completed since the
 * last call for server requests. Data lines collect until a blank line ends the event, and the
 * answer goes out within that same call. A new body must begin with text_started, which resets the
 * scan position and the collected lines.
 */
#include "transports/http/event_stream_requests.h"

#include "json/json_reader.h"
#include "jsonrpc/server_request.h"

namespace tarnwick {

namespace {

constexpr std::string_view kDataField = "data:";

}  // namespace

void EventStreamRequests::text_started() {
  line_start_ = 0;
  data_.clear();
  next_.text_started();
}

void EventStreamRequests::text_grew(std::string_view text_so_far) {
  next_.text_grew(text_so_far);
  // An unfinished line leaves line_start_ at its beginning, so it is searched again once more text
  // arrives.
  for (std::size_t end; (end = text_so_far.find('\n', line_start_)) != std::string_view::npos;) {
    std::size_t size = end - line_start_;
    if (size > 0 && text_so_far[end - 1] == '\r') --size;
    take_line(text_so_far, line_start_, size);
    line_start_ = end + 1;
  }
}

void EventStreamRequests::take_line(std::string_view text, std::size_t begin, std::size_t size) {
  const std::string_view line = text.substr(begin, size);
  if (line.empty()) return end_event(text);
  if (!line.starts_with(kDataField)) return;
  std::size_t skip = kDataField.size();
  if (line.size() > skip && line[skip] == ' ') ++skip;
  // Offsets stay usable when a later call passes its text in another buffer. "data: {}" at 10 is
  // kept as (16, 2).
  data_.emplace_back(begin + skip, size - skip);
}

void EventStreamRequests::end_event(std::string_view text) {
  if (data_.empty()) return;
  std::string joined;
  std::string_view data;
  if (data_.size() == 1) {
    data = text.substr(data_[0].first, data_[0].second);
  } else {
    for (const auto& [offset, size] : data_) {
      if (!joined.empty()) joined.push_back('\n');
      joined.append(text.substr(offset, size));
    }
    data = joined;
  }
  data_.clear();
  // Only an event that names a method can be a request: a long result is not read twice.
  if (data.find("\"method\"") == std::string_view::npos) return;
  auto message = read_json(data);
  if (!message || !is_server_request(*message)) return;
  (void)channel_.send_line(answer_server_request(*message, verbose_));
}

}  // namespace tarnwick
