#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_reader.h"

namespace tarnwick {

/// Where a member's value lies in a text: bytes [begin, end).
struct TextSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool operator==(const TextSpan&) const = default;
};

/// A value inside a found member, at least RecordedValue::kLength bytes long: either in the
/// written form, so it can be copied whole, or the value of an object member, so a rewrite
/// that reorders members can step over it without reading it again.
struct RecordedValue {
  static constexpr std::size_t kLength = 256;
  std::size_t begin = 0;
  std::size_t end = 0;
  bool as_written = false;
  bool operator==(const RecordedValue&) const = default;
};

/// A small record inside a found member that the scan put in the written form as it
/// arrived: its text [begin, begin + length), and its written form, which the scan holds.
struct WrittenRecord {
  std::size_t begin = 0;
  std::uint32_t length = 0;
  std::uint32_t written_length = 0;
  const char* written = nullptr;
};

/// The member a scan found: where its value lies, whether that text is the written form
/// itself or is to be put in it (write_in_written_form), and whether its numbers need a
/// look when it is (see WrittenFormScan).
struct FoundMember {
  TextSpan span;
  bool as_written = false;
  bool numbers_as_written = true;  // each number in it is written as the writer writes it
  bool keys_plain = true;          // no key in it has an escape
  bool operator==(const FoundMember&) const = default;
};

/// Finds, in a JSON text that arrives in pieces, the value of the last member `key` of its
/// top-level object (a key without escapes), when read_json reads that value. Such a
/// value is either in the written form as it stands (what write_json writes for it), and
/// can be copied to the output without building it and writing it again, or differs from
/// it only in white space, in the order and repetition of object members and in the form of
/// some strings and numbers, and can be put in that form from its text
/// (write_in_written_form).
///
/// The scan checks the text as strict JSON while it grows, so the work overlaps its
/// transfer; a token cut at the end of a piece is taken up again with the next one. It is
/// conservative: it gives up (and the caller reads the text the ordinary way) on anything
/// it does not prove, such as a key with an escape outside the value, an escape that names
/// no character, a number the reader refuses or one longer than 40 bytes, or nesting deeper
/// than the reader reads. The text must be valid UTF-8, which is not checked here.
class WrittenFormScan {
 public:
  /// Whether records laid out otherwise are put in the written form from the text, or left
  /// to the reader and writer (the scan gives up on them): objects below the member, out of
  /// key order or spaced, that hold arrays or objects, and many flat records out of order
  /// whose keys hardly repeat. The reader and writer take those in one pass for about a
  /// fifth fewer instructions, but the tree they build holds about twice the memory, so a
  /// caller that holds a tree of every answer anyway may choose them.
  enum class Relayout : std::uint8_t { Rewrite, LeaveToReader };

  explicit WrittenFormScan(std::string_view key, Relayout relayout = Relayout::Rewrite)
      : key_(key), relayout_(relayout) {}

  /// Starts over, for a new text.
  void reset();

  /// Checks the bytes of `text` beyond those seen by earlier calls since reset. `text` is
  /// the whole text so far: its earlier bytes are unchanged, though it may have moved.
  void advance(std::string_view text);

  /// The member's value in `text`, the whole text (earlier pieces and more): when `text`
  /// has the form of one JSON object, with only JSON white space around it, whose last
  /// member `key` has a value made of written tokens; otherwise none. Outside that value
  /// the text is checked for its form only (an escape outside the value may name a lone
  /// surrogate, say), so the caller still reads the rest of the text with read_json, which
  /// then fails or not as on the whole text.
  [[nodiscard]] std::optional<FoundMember> finish(std::string_view text);

  /// After finish found a member not in the written form: the values recorded inside it,
  /// in the order of their text. Values in the written form hold no other recorded value.
  [[nodiscard]] const std::vector<RecordedValue>& recorded_values() const { return recorded_; }

  /// After finish found a member not in the written form: records inside it already put in
  /// the written form (records like the one before them, keys out of order or spaced), in
  /// the order of their text.
  [[nodiscard]] const std::vector<WrittenRecord>& written_records() const {
    return written_records_;
  }

 private:
  // What the next token may be.
  enum class Expect : std::uint8_t {
    Start,         // the top-level object's opening brace
    Value,         // after a colon or a comma in an array
    ValueOrClose,  // after an opening bracket
    KeyOrClose,    // after an opening brace
    Key,           // after a comma in an object
    Colon,
    CommaOrClose,
    End,  // only white space may follow
  };
  // Open arrays and objects at most: as deep as the reader reads.
  static constexpr std::size_t kMaxDepth = kJsonMaxDepth;

  // Scans from pos_ up to `size` bytes of `p`; `complete` when no more bytes will come.
  void scan(const char* p, std::size_t size, bool complete);
  // Each takes the token at pos_; false when it is cut off by the end of the bytes (pos_ is
  // then left at its start) or the scan has given up.
  [[gnu::always_inline]] inline void start_string();
  [[gnu::always_inline]] inline bool finish_string(const char* p, std::size_t size);
  [[gnu::always_inline]] inline bool take_value(const char* p, std::size_t size, bool complete);
  [[gnu::always_inline]] inline bool take_string(const char* p, std::size_t size);
  [[gnu::always_inline]] inline bool take_number(const char* p, std::size_t size, bool complete);
  [[gnu::always_inline]] inline bool take_literal(const char* p, std::size_t size);
  [[gnu::always_inline]] inline void open(char bracket);
  [[gnu::always_inline]] inline void close(char bracket);
  [[gnu::always_inline]] inline void take_key(const char* p, std::size_t begin, std::size_t end);
  [[gnu::always_inline]] inline void value_done();
  [[gnu::always_inline]] inline void leave_written_form();
  void left_to_rewrite();
  void record(std::size_t begin, bool as_written, bool member_value);
  void give_up() { given_up_ = true; }

  std::string key_;
  Relayout relayout_;
  std::size_t pos_ = 0;
  Expect expect_ = Expect::Start;
  bool given_up_ = false;
  bool next_value_is_member_ = false;  // the key just read is `key_` at the top level
  bool in_member_ = false;             // inside the member's value now
  std::size_t member_depth_ = 0;
  TextSpan member_;
  bool found_ = false;
  // Inside a string cut off by the end of the bytes: where its scan goes on, and whether
  // it has had an escape so far.
  bool in_string_ = false;
  bool string_escaped_ = false;
  bool string_other_form_ = false;  // with an escape the writer writes otherwise
  std::size_t string_scan_ = 0;
  // An open array or object.
  struct Level {
    char bracket = 0;
    bool as_written = true;           // inside the member: written as the writer writes it so far
    std::size_t begin = 0;            // where its bracket is
    TextSpan last_key;                // an object's last key, to hold keys to ascending order
    bool holds_container = false;     // an array or object is among its values
    bool laid_out_otherwise = false;  // its keys out of order, or white space between them
  };
  std::size_t depth_ = 0;
  std::array<Level, kMaxDepth> levels_{};
  bool member_as_written_ = true;
  bool member_numbers_as_written_ = true;
  bool member_keys_plain_ = true;
  std::size_t records_left_ = 0;  // flat records left to the rewrite (see left_to_rewrite)
  std::vector<RecordedValue> recorded_;
  std::string number_text_;

  /// The keys and layout of the last small record: the bytes from each member's brace or
  /// comma to its value. A record with the same bytes there is taken by comparing them
  /// instead of reading its keys again.
  struct RecordShape {
    static constexpr std::size_t kMaxMembers = 16;
    static constexpr std::size_t kMaxBytes = 240;
    std::size_t count = 0;   // members; 0 when there is no shape
    bool as_written = true;  // no white space, and the keys ascend, each once
    // Per member: where its bytes start, their length, and where in them its key (quotes and
    // colon) starts and its length.
    std::array<std::uint8_t, kMaxMembers> key_starts{};
    std::array<std::uint8_t, kMaxMembers> lengths{};
    std::array<std::uint8_t, kMaxMembers> key_at{};
    std::array<std::uint8_t, kMaxMembers> key_lengths{};
    // Unless as_written: the members the writer writes, in its order.
    std::size_t written_count = 0;
    std::array<std::uint8_t, kMaxMembers> written_order{};
    // 16 bytes more than kMaxBytes, so that they are read 16 at a time.
    std::array<char, kMaxBytes + 16> bytes{};
  };

  /// The text of the records written as they arrived, in blocks that never move (so it
  /// grows without copies, and the memory held is what it holds), up to kMaxBlocks: the
  /// records after those are left to the rewrite, so a very large result costs at most that
  /// much more memory.
  class RecordText {
   public:
    /// At least `size` writable bytes (at most kBlock), or null when the blocks are full.
    [[nodiscard]] char* room(std::size_t size);
    /// The bytes of the last room up to `end` are kept.
    void keep(char* end) { next_ = end; }

   private:
    static constexpr std::size_t kBlock = std::size_t{256} << 10;
    static constexpr std::size_t kMaxBlocks = 64;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr;
    char* end_ = nullptr;
  };

  RecordShape shape_;
  std::vector<WrittenRecord> written_records_;
  RecordText written_text_;
};

/// Whether the JSON number at `number`, in a text that goes on after it up to `text_end`,
/// is what write_json writes for the value read_json reads from it.
[[nodiscard]] bool number_as_written(const char* number, const char* text_end,
                                     std::string& scratch);

}  // namespace tarnwick
