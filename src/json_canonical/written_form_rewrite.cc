#include "json_canonical/written_form_rewrite.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <span>
#include <vector>

#include "base/decimal_digits.h"
#include "base/text.h"
#include "json/byte_chunk.h"
#include "json/json_chars.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "json/key_order.h"

namespace tarnwick {

namespace {

// Room left after the written text, so short copies can move 16 bytes at a time.
constexpr std::size_t kSlack = 16;

// Writes values of a text whose tokens are in the written form, but for some strings and
// numbers, into `out` from its size on. `out` is given room for the text and kSlack bytes
// more, which the written form needs but for numbers written longer (1e2 as 100.0): it grows
// by what they add. White space and repeated members go, a string's escape is written as
// one no longer, and every other byte stays. Offsets are into the text.
class WrittenFormWriter {
 public:
  WrittenFormWriter(std::string_view text, const FoundMember& found, const WrittenFormScan& scan,
                    std::string& out)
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
  // Where an object member is while its object is written: noted, to be written from the
  // text; written to `out`; or a long value waiting to be written.
  enum class Place : std::uint8_t { Noted, Written, Waiting };

  // An object member: its key (its text, or what it reads as when it has an escape), where
  // its key's text lies (with the quotes), and where its value lies: in the text unless
  // written, else where it was written (offsets into `out`, from its key to the end of its
  // value); a waiting value only where it begins.
  struct Member {
    std::string_view key;
    std::size_t key_at;
    std::size_t key_end;
    std::size_t begin;
    std::size_t end;
    Place place;
    bool key_read;
    bool other_string;  // a string value to be written again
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

  // The value recorded at `at`, if any. Values are mostly written in the order of their
  // text, so they are looked up from where the last one was; a long value written after the
  // members that follow it starts the look-up over.
  const RecordedValue* recorded_at(std::size_t at) {
    if (next_recorded_ != 0 && recorded_[next_recorded_ - 1].begin >= at) {
      next_recorded_ = static_cast<std::size_t>(
          std::ranges::lower_bound(recorded_, at, {}, &RecordedValue::begin) - recorded_.begin());
    }
    while (next_recorded_ < recorded_.size() && recorded_[next_recorded_].begin < at) {
      ++next_recorded_;
    }
    return next_recorded_ < recorded_.size() && recorded_[next_recorded_].begin == at
               ? &recorded_[next_recorded_]
               : nullptr;
  }

  void put(char c) { *d_++ = c; }

  std::size_t written_size() const { return static_cast<std::size_t>(d_ - out_.data()); }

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
      byte_chunk::store(d_, byte_chunk::load(p));
    } else {
      std::memcpy(d_, p, size);
    }
    d_ += size;
  }

  std::size_t skip_white_space(std::size_t at) const {
    // Most texts here are compact: one test for the usual case.
    if (static_cast<unsigned char>(text_[at]) > ' ') return at;
    if (static_cast<unsigned char>(text_[at + 1]) > ' ') return at + 1;  // a single space
    const char* const begin = text_.data();
    return static_cast<std::size_t>(byte_chunk::skip_white_space(begin + at, begin + text_.size()) -
                                    begin);
  }

  // The end of the string whose opening quote is at `at`. Its escapes are well-formed, so a
  // backslash always escapes the byte after it.
  std::size_t string_end(std::size_t at) const {
    const char* const begin = text_.data();
    const char* const end = begin + text_.size();
    const char* p = begin + at + 1;
    for (;;) {
      p = byte_chunk::find_write_escape(p, end);
      if (*p == '"') return static_cast<std::size_t>(p - begin) + 1;
      p += 2;
    }
  }

  // The end of the number or literal at `at`, which the scan read: a literal by its first
  // letter, a number by its runs of digits, 8 bytes at a time.
  std::size_t scalar_end(std::size_t at) const {
    switch (text_[at]) {
      case 't':
      case 'n':
        return at + 4;
      case 'f':
        return at + 5;
      default:
        break;
    }
    const char* const end = text_.data() + text_.size();
    const char* p = text_.data() + at + 1;  // past a sign or the first digit
    for (;;) {
      while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        const int run = digit_run(word);
        p += run;
        if (run != 8) break;
      }
      while (p != end && json_chars::is_digit(*p)) ++p;
      if (p == end || (*p != '.' && *p != 'e' && *p != 'E' && *p != '+' && *p != '-')) {
        return static_cast<std::size_t>(p - text_.data());
      }
      ++p;
    }
  }

  // A string: where it ends, and whether its escapes are the writer's.
  struct StringToken {
    std::size_t end;
    bool as_written;
  };

  // The string at `at`: a short one is read here, a long one was recorded when it is in the
  // written form.
  StringToken string_token(std::size_t at) {
    const char* const begin = text_.data();
    const char* p = begin + at + 1;
    bool as_written = true;
    // Reads on from `p` up to `limit`; true at the closing quote.
    const auto read_up_to = [&] [[gnu::always_inline]] (const char* limit) {
      while (p < limit) {
        p = byte_chunk::find_write_escape(p, limit);
        if (p == limit) return false;
        if (*p == '"') return true;
        as_written =
            as_written && p[1] != '/' && (p[1] != 'u' || json_chars::is_written_unicode_escape(p));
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

  // Writes the string [begin, end) as the writer writes what it reads as: plain runs are
  // copied, and each escape written as the writer writes what it names, never longer. The
  // scan took its escapes as naming characters; anything else is left to the reader.
  std::size_t write_string(std::size_t begin, std::size_t end) {
    const char* p = text_.data() + begin + 1;
    const char* const last = text_.data() + end - 1;  // the closing quote
    char* d = d_;
    *d++ = '"';
    for (;;) {
      const char* const stop = byte_chunk::find_write_escape(p, last + 1);
      const auto run = static_cast<std::size_t>(stop - p);
      if (run <= 16 && text_.data() + text_.size() - p >= 16) {
        byte_chunk::store(d, byte_chunk::load(p));  // within the room: the output is no longer
      } else {
        std::memcpy(d, p, run);
      }
      d += run;
      p = stop;
      if (p == last) break;
      if (p[1] != 'u') {  // the writer writes \/ as a plain slash, the others as they are
        if (p[1] == '/') {
          *d++ = '/';
        } else {
          d[0] = '\\';
          d[1] = p[1];
          d += 2;
        }
        p += 2;
        continue;
      }
      int code = json_chars::hex4_value(p + 2);
      p += 6;
      if (code >= 0xD800 && code < 0xDC00) {
        const int low = p[0] == '\\' && p[1] == 'u' ? json_chars::hex4_value(p + 2) : -1;
        if (low < 0xDC00 || low >= 0xE000) return write_string_read(begin, end);
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        p += 6;
      } else if (code < 0 || (code >= 0xDC00 && code < 0xE000)) {
        return write_string_read(begin, end);
      }
      d = put_code_point(d, static_cast<char32_t>(code));
    }
    *d++ = '"';
    d_ = d;
    return end;
  }

  // The code point `c` as the writer writes it in a string, at `d`: escaped when it is a
  // quote, a backslash or a control, else as UTF-8.
  static char* put_code_point(char* d, char32_t c) {
    if (c < 0x80) {
      if (json_chars::kWriteEscape[c])
        return json_chars::write_escape(d, static_cast<unsigned char>(c));
      *d = static_cast<char>(c);
      return d + 1;
    }
    return append_utf8(d, c);
  }

  // Writes the string [begin, end) by reading it whole and writing it again.
  [[gnu::noinline]] std::size_t write_string_read(std::size_t begin, std::size_t end) {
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
    const bool literal = *p != '-' && !json_chars::is_digit(*p);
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

  // Strings and scalars are noted and written from the text once the order is known, as
  // the usual small record is all of them. Arrays and objects are written as they come, so
  // every value is read once, however deep: while the keys are in order, after the members
  // noted before them. A long value the scan recorded is stepped over and written in its
  // place at the end, never moved. When the keys are not in order, or a value waits, the
  // members are put in order at the end: those written are moved, the others written.
  // Members are noted on the shared stack `members_`.
  std::size_t write_object(std::size_t at) {
    const std::size_t first = members_.size();
    const std::size_t object_begin = written_size();
    bool in_order = true;
    bool waiting = false;
    std::size_t noted = first;  // the first member noted and not written yet
    put('{');
    at = skip_white_space(at + 1);
    while (text_[at] != '}') {
      Member member{};
      member.key_at = at;
      member.key_end = string_end(at);
      member.key = text_.substr(at + 1, member.key_end - at - 2);
      // A key with an escape is ordered and written by what it reads as.
      member.key_read = !keys_plain_ && member.key.find('\\') != std::string_view::npos;
      if (member.key_read) member.key = read_key(at, member.key_end);
      if (members_.size() > first && !key_order::precedes(members_.back().key, member.key)) {
        in_order = false;
      }
      const std::size_t value_at = skip_white_space(skip_white_space(member.key_end) + 1);
      member.begin = value_at;
      const char c = text_[value_at];
      if (c != '{' && c != '[') {
        member.place = Place::Noted;
        if (c == '"') {
          const StringToken string = string_token(value_at);
          member.end = string.end;
          member.other_string = !string.as_written;
        } else {
          member.end = scalar_end(value_at);
        }
        at = member.end;
      } else if (const RecordedValue* value = recorded_at(value_at)) {
        member.place = Place::Waiting;
        at = value->end;
        waiting = true;
      } else {
        const bool in_place = in_order && !waiting;
        if (in_place) noted = write_noted(noted, object_begin);
        member.place = Place::Written;
        if (written_size() != object_begin + 1) put(',');
        const std::size_t out_begin = written_size();
        write_key(member);
        at = write_value(value_at);
        member.begin = out_begin;
        member.end = written_size();
        if (in_place) ++noted;
      }
      members_.push_back(member);
      at = skip_white_space(at);
      if (text_[at] == ',') at = skip_white_space(at + 1);
    }
    if (in_order && !waiting) {
      write_noted(noted, object_begin);
      put('}');
    } else {
      put('}');
      put_members_in_order(first, object_begin);
    }
    members_.resize(first);
    return at + 1;
  }

  // Writes the members noted from `from` on, in the order of their text, after what the
  // object begun at `object_begin` holds; the end of the members.
  std::size_t write_noted(std::size_t from, std::size_t object_begin) {
    for (; from < members_.size(); ++from) {
      if (written_size() != object_begin + 1) put(',');
      write_noted_member(members_[from]);
    }
    return from;
  }

  // Writes a member noted from the text: its key and its string or scalar value.
  void write_noted_member(const Member& member) {
    write_key(member);
    if (member.other_string) {
      write_string(member.begin, member.end);
    } else {
      put_scalar(member.begin, member.end);
    }
  }

  // Writes the key and colon of a member not yet written: its text, or what it reads as
  // written again.
  void write_key(const Member& member) {
    if (member.key_read) {
      scratch_.clear();
      write_json_string(member.key, scratch_);
      put_scratch(member.key_at, member.key_end);
    } else {
      put(text_.data() + member.key_at, member.key_end - member.key_at);
    }
    put(':');
  }

  // Puts the members from `first` on, of the object written at `object_begin`, in key order,
  // the last of repeated keys kept: those written are moved, the others written.
  void put_members_in_order(std::size_t first, std::size_t object_begin) {
    const bool unique = put_in_order(first);
    const std::size_t body = object_begin + 1;
    const std::size_t size = written_size() - body;  // with the closing brace
    // The bytes go on top of those of the objects being put in order around this one (a
    // waiting value may hold more), with 16 bytes more, so that short members are moved 16
    // bytes at a time.
    const std::size_t moved_at = moved_size_;
    if (size > 1) {
      if (moved_.size() < moved_at + size + 16) moved_.resize(moved_at + size + 16);
      std::memcpy(moved_.data() + moved_at, out_.data() + body, size);
      moved_size_ = moved_at + size;
    }
    d_ = out_.data() + body;
    for (std::size_t i = first; i < members_.size(); ++i) {
      if (!unique && i + 1 < members_.size() &&
          key_order::same_text(members_[i].key, members_[i + 1].key)) {
        continue;
      }
      if (d_ != out_.data() + body) put(',');
      const Member member = members_[i];  // a waiting value may add members and move them
      switch (member.place) {
        case Place::Written: {
          const char* const from = moved_.data() + moved_at + (member.begin - body);
          const std::size_t length = member.end - member.begin;
          if (length <= 16) {
            byte_chunk::store(d_, byte_chunk::load(from));
          } else {
            std::memcpy(d_, from, length);
          }
          d_ += length;
          break;
        }
        case Place::Noted:
          write_noted_member(member);
          break;
        case Place::Waiting:
          write_key(member);
          write_value(member.begin);
          break;
      }
    }
    put('}');
    moved_size_ = moved_at;
  }

  // Sorts the members from `first` by key, keeping the text order of equal keys, and tells
  // whether the keys are unique. Objects with the keys of the last one sorted (arrays of
  // like records) take its order.
  bool put_in_order(std::size_t first) {
    const std::span<Member> members(members_.data() + first, members_.size() - first);
    const auto key_of = [members](std::size_t i) { return members[i].key; };
    if (!key_order_.same_keys(members.size(), key_of)) {
      if (members.size() > KeyOrderCache::kMaxKeys) {
        std::ranges::stable_sort(members, key_order::precedes, &Member::key);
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
  std::size_t next_recorded_ = 0;
  std::string& out_;
  char* d_;  // where the next byte goes
  bool numbers_as_written_;
  bool keys_plain_;
  std::deque<std::string> read_keys_;  // where keys with escapes are read to
  std::string scratch_;                // a string written again
  std::string moved_;  // the members of the objects being put in order, innermost last
  std::size_t moved_size_ = 0;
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
