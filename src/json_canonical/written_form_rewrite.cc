#include "json_canonical/written_form_rewrite.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <span>
#include <vector>

#include "json/byte_chunk.h"
#include "json/json_chars.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "json/key_order.h"

namespace tarnwick {

namespace {

using json_scan::is_white_space;

// Bytes that end a number or literal: what may follow a value.
constexpr std::array<bool, 256> kScalarEnd = [] {
  std::array<bool, 256> table{};
  for (const char c : std::string_view(",]} \t\n\r")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

// Room left after the written text, so short copies can move 16 bytes at a time.
constexpr std::size_t kSlack = 16;

// Writes values of a text whose tokens are in the written form, but for some strings and
// numbers, into `out` from its size on. `out` is given room for the text and kSlack bytes
// more, which the written form needs but for numbers written longer (1e2 as 100.0): it grows
// by what they add. White space and repeated members go, a string's escape is written as
// one no longer, and every other byte stays. Offsets are into the text.
class WrittenFormWriter {
 public:
  WrittenFormWriter(std::string_view text, const FoundMember& found,
                    const WrittenFormScan& scan, std::string& out)
      : text_(text),
        recorded_(scan.recorded_values()),
        written_records_(scan.written_records()),
        out_(out),
        d_(out.data() + out.size()),
        numbers_as_written_(found.numbers_as_written),
        keys_plain_(found.keys_plain) {
    grow(found.span.end - found.span.begin + kSlack);
  }

  // Cuts `out` at the end of what was written.
  void finish() { out_.resize(static_cast<std::size_t>(d_ - out_.data())); }

  // Writes the value at `at` and gives its end.
  std::size_t write_value(std::size_t at) {
    switch (text_[at]) {
      case '{':
      case '[':
        if (const RecordedValue* value = recorded_at(at); value != nullptr && value->as_written) {
          return copy(at, value->end);
        }
        if (const WrittenRecord* record = written_record_at(at)) {
          std::memcpy(d_, record->written, record->written_length);
          d_ += record->written_length;
          return at + record->length;
        }
        return text_[at] == '{' ? write_object(at) : write_array(at);
      case '"': {
        const StringToken string = string_token(at);
        return string.as_written ? copy(at, string.end) : write_string(at, string.end);
      }
      default:
        return put_scalar(at, scalar_end(at));
    }
  }

 private:
  // An object member: its key (its text, or what it reads as when it has an escape, with
  // [key_at, key_end) its text with the quotes), where its value lies, and whether that is
  // a string to be written again.
  struct Member {
    std::string_view key;
    std::size_t begin;
    std::size_t end;
    bool other_string;
    bool key_read = false;
    std::size_t key_at = 0;
    std::size_t key_end = 0;
  };

  // A record the scan wrote: the one after the last found, which it is in an array of
  // records, else looked up.
  const WrittenRecord* written_record_at(std::size_t at) {
    if (written_records_.empty()) return nullptr;
    if (next_record_ >= written_records_.size() || written_records_[next_record_].begin != at) {
      const auto found = std::ranges::lower_bound(written_records_, at, {}, &WrittenRecord::begin);
      if (found == written_records_.end() || found->begin != at) return nullptr;
      next_record_ = static_cast<std::size_t>(found - written_records_.begin());
    }
    return &written_records_[next_record_++];
  }

  const RecordedValue* recorded_at(std::size_t at) const {
    if (recorded_.empty()) return nullptr;
    const auto found = std::ranges::lower_bound(recorded_, at, {}, &RecordedValue::begin);
    return found != recorded_.end() && found->begin == at ? &*found : nullptr;
  }

  void put(char c) { *d_++ = c; }

  // Makes `extra` more bytes of room. The size is given back by value: this library passes
  // the operation the capacity it grew to, which may be twice what was asked.
  void grow(std::size_t extra) {
    const auto used = static_cast<std::size_t>(d_ - out_.data());
    const std::size_t size = out_.size() + extra;
    out_.resize_and_overwrite(size, [size](char*, std::size_t) { return size; });
    d_ = out_.data() + used;
  }

  std::size_t copy(std::size_t begin, std::size_t end) {
    put(text_.data() + begin, end - begin);
    return end;
  }

  // Most keys and scalars are short: one 16-byte move where the text has the bytes.
  void put(const char* p, std::size_t size) {
    if (size <= 16 && p + 16 <= text_.data() + text_.size()) {
      json_scan::store(d_, json_scan::load(p));
    } else {
      std::memcpy(d_, p, size);
    }
    d_ += size;
  }

  std::size_t skip_white_space(std::size_t at) const {
    // Most texts here are compact: one test for the usual case.
    if (static_cast<unsigned char>(text_[at]) > ' ') return at;
    while (is_white_space(text_[at])) ++at;
    return at;
  }

  // The end of the string whose opening quote is at `at`. Its escapes are well-formed, so a
  // backslash always escapes the byte after it.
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
    while (at < text_.size() && !kScalarEnd[static_cast<unsigned char>(text_[at])]) ++at;
    return at;
  }

  // A string: where it ends, and whether its escapes are the writer's.
  struct StringToken {
    std::size_t end;
    bool as_written;
  };

  // The string at `at`: a short one is read here, a long one was recorded when it is in the
  // written form.
  StringToken string_token(std::size_t at) const {
    const char* const begin = text_.data();
    const char* p = begin + at + 1;
    bool as_written = true;
    // Reads on from `p` up to `limit`; true at the closing quote.
    const auto read_up_to = [&] [[gnu::always_inline]] (const char* limit) {
      while (p < limit) {
        p = json_scan::find_write_escape(p, limit);
        if (p == limit) return false;
        if (*p == '"') return true;
        as_written =
            as_written && p[1] != '/' && (p[1] != 'u' || json_scan::is_written_unicode_escape(p));
        p += p[1] == 'u' ? 6 : 2;
      }
      return false;
    };
    if (read_up_to(begin + std::min(text_.size(), at + RecordedValue::kLength))) {
      return {static_cast<std::size_t>(p - begin) + 1, as_written};
    }
    if (const RecordedValue* value = recorded_at(at)) return {value->end, true};
    read_up_to(begin + text_.size());
    return {static_cast<std::size_t>(p - begin) + 1, as_written};
  }

  // What the key [begin, end) (with its quotes) reads as, kept until the writing is done.
  std::string_view read_key(std::size_t begin, std::size_t end) {
    const auto value = read_json(text_.substr(begin, end - begin));
    if (!value || !value->is_string()) return text_.substr(begin + 1, end - begin - 2);
    return read_keys_.emplace_back(value->as_string());
  }

  // Writes the string [begin, end) as the writer writes what it reads as.
  std::size_t write_string(std::size_t begin, std::size_t end) {
    const auto value = read_json(text_.substr(begin, end - begin));
    if (!value || !value->is_string()) return copy(begin, end);  // not so: the scan read it
    scratch_.clear();
    write_json_string(value->as_string(), scratch_);
    return put_scratch(begin, end);
  }

  // Writes the number or literal [begin, end); a number in another form (1.50, 1e2, -0) as
  // the writer writes what it reads as. Without such numbers in the text, the text is
  // taken as it stands at a glance.
  std::size_t put_scalar(std::size_t begin, std::size_t end) {
    return numbers_as_written_ ? copy(begin, end) : write_scalar(begin, end);
  }

  [[gnu::noinline]] std::size_t write_scalar(std::size_t begin, std::size_t end) {
    const char* const p = text_.data() + begin;
    const bool literal = *p != '-' && !json_scan::is_digit(*p);
    if (literal || number_as_written(p, text_.data() + text_.size(), scratch_)) {
      return copy(begin, end);
    }
    const auto value = read_json(text_.substr(begin, end - begin));
    if (!value) return copy(begin, end);  // not so: the scan read it
    scratch_.clear();
    write_json(*value, scratch_);
    return put_scratch(begin, end);
  }

  // Writes what `scratch_` holds in place of the text [begin, end), with more room when it
  // is longer.
  std::size_t put_scratch(std::size_t begin, std::size_t end) {
    if (scratch_.size() > end - begin) grow(scratch_.size() - (end - begin));
    std::memcpy(d_, scratch_.data(), scratch_.size());
    d_ += scratch_.size();
    return end;
  }

  // The end of the value at `at`, found without writing it.
  std::size_t value_end(std::size_t at) const {
    const char c = text_[at];
    if (c == '"') return string_token(at).end;
    if (c != '{' && c != '[') return scalar_end(at);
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
          break;
      }
      ++at;
    } while (depth != 0);
    return at;
  }

  std::size_t write_array(std::size_t at) {
    put('[');
    at = skip_white_space(at + 1);
    if (text_[at] != ']') {
      for (;;) {
        at = skip_white_space(write_value(at));
        if (text_[at] == ']') break;
        put(',');
        at = skip_white_space(at + 1);
      }
    }
    put(']');
    return at + 1;
  }

  // The members are gathered first (on the shared stack `members_`), put in key order when
  // they are not, and then written; scalar values are copied from where their text lies.
  std::size_t write_object(std::size_t at) {
    const std::size_t first = members_.size();
    bool in_order = true;
    at = skip_white_space(at + 1);
    while (text_[at] != '}') {
      const std::size_t key_end = string_end(at);
      std::string_view key = text_.substr(at + 1, key_end - at - 2);
      // A key with an escape is ordered and written by what it reads as.
      const bool key_read = !keys_plain_ && key.find('\\') != std::string_view::npos;
      if (key_read) key = read_key(at, key_end);
      const std::size_t begin = skip_white_space(skip_white_space(key_end) + 1);
      std::size_t end = 0;
      bool other_string = false;
      if (text_[begin] == '"') {
        const StringToken string = string_token(begin);
        end = string.end;
        other_string = !string.as_written;
      } else {
        end = value_end(begin);
      }
      if (members_.size() > first && !json_scan::precedes(members_.back().key, key)) {
        in_order = false;
      }
      members_.push_back({key, begin, end, other_string, key_read, at, key_end});
      at = skip_white_space(end);
      if (text_[at] == ',') at = skip_white_space(at + 1);
    }
    // Of repeated keys the last is kept.
    const bool unique = in_order || put_in_order(first);
    put('{');
    for (std::size_t i = first; i < members_.size(); ++i) {
      if (!unique && i + 1 < members_.size() &&
          json_scan::same_text(members_[i].key, members_[i + 1].key)) {
        continue;
      }
      if (d_[-1] != '{') put(',');
      const Member member = members_[i];
      if (member.key_read) {
        scratch_.clear();
        write_json_string(member.key, scratch_);
        put_scratch(member.key_at, member.key_end);
      } else {
        put('"');
        put(member.key.data(), member.key.size());
        put('"');
      }
      put(':');
      const char c = text_[member.begin];
      if (c == '{' || c == '[') {
        write_value(member.begin);
      } else if (member.other_string) {
        write_string(member.begin, member.end);
      } else {
        put_scalar(member.begin, member.end);
      }
    }
    members_.resize(first);
    put('}');
    return at + 1;
  }

  // Sorts the members from `first` by key, keeping the text order of equal keys, and tells
  // whether the keys are unique. Objects with the keys of the last one sorted (arrays of
  // like records) take its order.
  bool put_in_order(std::size_t first) {
    const std::span<Member> members(members_.data() + first, members_.size() - first);
    const auto key_of = [members](std::size_t i) { return members[i].key; };
    if (!key_order_.same_keys(members.size(), key_of)) {
      if (members.size() > KeyOrderCache::kMaxKeys) {
        std::ranges::stable_sort(members, json_scan::precedes, &Member::key);
        key_order_.clear();
        return false;
      }
      key_order_.sort(members.size(), key_of);
    }
    sorted_.assign(members.begin(), members.end());
    const std::uint32_t* order = key_order_.order();
    for (std::size_t i = 0; i < members.size(); ++i) members[i] = sorted_[order[i]];
    return key_order_.unique();
  }

  std::string_view text_;
  std::span<const RecordedValue> recorded_;
  std::span<const WrittenRecord> written_records_;
  std::size_t next_record_ = 0;
  std::string& out_;
  char* d_;  // where the next byte goes
  bool numbers_as_written_;
  bool keys_plain_;
  std::deque<std::string> read_keys_;  // where keys with escapes are read to
  std::string scratch_;                // a string written again
  std::vector<Member> members_;
  std::vector<Member> sorted_;  // the members being put in order
  // Of the last object put in order; the keys stay in the text or in read_keys_.
  KeyOrderCache key_order_{KeyOrderCache::Keys::Stay};
};

}  // namespace

void write_in_written_form(std::string_view text, const FoundMember& found,
                           const WrittenFormScan& scan, std::string& out) {
  WrittenFormWriter writer(text, found, scan, out);
  writer.write_value(found.span.begin);
  writer.finish();
}

}  // namespace tarnwick
