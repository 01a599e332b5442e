#include "json/written_form.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "json/json_scan.h"

namespace tarnwick {

namespace {

using json_scan::is_white_space;

// Writes values of a text whose tokens are in the written form; offsets are into the text.
class WrittenFormWriter {
 public:
  WrittenFormWriter(std::string_view text, std::span<const RecordedValue> recorded,
                    std::string& out)
      : text_(text), recorded_(recorded), out_(out) {}

  // Writes the value at `at` and gives its end.
  std::size_t write_value(std::size_t at) {
    if (const RecordedValue* value = recorded_at(at); value != nullptr && value->as_written) {
      out_.append(text_, at, value->end - at);
      return value->end;
    }
    switch (text_[at]) {
      case '{':
        return write_object(at);
      case '[':
        return write_array(at);
      case '"':
        return copy(at, string_end(at));
      default:
        return copy(at, scalar_end(at));
    }
  }

 private:
  // An object member: its key's text (no escapes) and where its value starts.
  struct Member {
    std::string_view key;
    std::size_t value;
  };

  const RecordedValue* recorded_at(std::size_t at) const {
    const auto found = std::ranges::lower_bound(recorded_, at, {}, &RecordedValue::begin);
    return found != recorded_.end() && found->begin == at ? &*found : nullptr;
  }

  std::size_t copy(std::size_t begin, std::size_t end) {
    out_.append(text_, begin, end - begin);
    return end;
  }

  std::size_t skip_white_space(std::size_t at) const {
    while (is_white_space(text_[at])) ++at;
    return at;
  }

  // The end of the string whose opening quote is at `at`. Its escapes are the writer's, so
  // a backslash always escapes the byte after it.
  std::size_t string_end(std::size_t at) const {
    const char* const begin = text_.data();
    const char* const end = begin + text_.size();
    const char* p = begin + at + 1;
    for (;;) {
      p = json_scan::find_write_escape(p, end);
      if (*p == '"') return static_cast<std::size_t>(p - begin) + 1;
      p += 2;
    }
  }

  // The end of the number or literal at `at`.
  std::size_t scalar_end(std::size_t at) const {
    for (; at < text_.size(); ++at) {
      const char c = text_[at];
      if (c == ',' || c == ']' || c == '}' || is_white_space(c)) break;
    }
    return at;
  }

  // The end of the value at `at`, found without writing it.
  std::size_t value_end(std::size_t at) const {
    if (const RecordedValue* value = recorded_at(at)) return value->end;
    std::size_t depth = 0;
    do {
      switch (text_[at]) {
        case '"':
          at = string_end(at);
          continue;
        case '{':
        case '[':
          ++depth;
          break;
        case '}':
        case ']':
          --depth;
          break;
        default:
          if (depth == 0) return scalar_end(at);
          break;
      }
      ++at;
    } while (depth != 0);
    return at;
  }

  std::size_t write_array(std::size_t at) {
    out_ += '[';
    at = skip_white_space(at + 1);
    if (text_[at] == ']') {
      out_ += ']';
      return at + 1;
    }
    for (;;) {
      at = skip_white_space(write_value(at));
      if (text_[at] == ']') break;
      out_ += ',';
      at = skip_white_space(at + 1);
    }
    out_ += ']';
    return at + 1;
  }

  // The members are gathered first (on the shared stack `members_`), sorted, and then
  // written, each value where its text lies.
  std::size_t write_object(std::size_t at) {
    const std::size_t first = members_.size();
    at = skip_white_space(at + 1);
    while (text_[at] != '}') {
      const std::size_t key_end = string_end(at);
      const std::size_t value = skip_white_space(skip_white_space(key_end) + 1);
      members_.push_back({text_.substr(at + 1, key_end - at - 2), value});
      at = skip_white_space(value_end(value));
      if (text_[at] == ',') at = skip_white_space(at + 1);
    }
    const auto begin = members_.begin() + static_cast<std::ptrdiff_t>(first);
    std::ranges::stable_sort(begin, members_.end(), {}, &Member::key);
    out_ += '{';
    bool comma = false;
    for (std::size_t i = first; i < members_.size(); ++i) {
      if (i + 1 < members_.size() && members_[i].key == members_[i + 1].key) continue;
      if (comma) out_ += ',';
      comma = true;
      out_ += '"';
      out_.append(members_[i].key);
      out_ += "\":";
      write_value(members_[i].value);
    }
    members_.resize(first);
    out_ += '}';
    return at + 1;
  }

  std::string_view text_;
  std::span<const RecordedValue> recorded_;
  std::string& out_;
  std::vector<Member> members_;
};

}  // namespace

void write_in_written_form(std::string_view text, TextSpan found,
                           std::span<const RecordedValue> recorded, std::string& out) {
  WrittenFormWriter writer(text, recorded, out);
  writer.write_value(found.begin);
}

}  // namespace tarnwick
