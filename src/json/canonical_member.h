#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_reader.h"

namespace tarnwick {

/// Where a member's value lies in a text: bytes [begin, end).
struct TextSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool operator==(const TextSpan&) const = default;
};

/// Finds, in a JSON text that arrives in pieces, the value of the last member `key` of its
/// top-level object, when that value's text is exactly what write_json writes for the value
/// read_json reads from it. Such a value can be copied to the output as it stands, without
/// building it and writing it again.
///
/// The scan checks the text as strict JSON while it grows, so the work overlaps its
/// transfer; a token cut at the end of a piece is taken up again with the next one. It is
/// conservative: it gives up (and the caller reads the text the ordinary way) on anything
/// it does not prove, such as a value written differently (white space, unsorted or
/// repeated keys, a number or escape in another form), a key with an escape, or nesting
/// deeper than the reader reads. The text must be valid UTF-8, which is not checked here.
class CanonicalMemberScan {
 public:
  explicit CanonicalMemberScan(std::string_view key) : key_(key) {}

  /// Starts over, for a new text.
  void reset();

  /// Checks the bytes of `text` beyond those seen by earlier calls since reset. `text` is
  /// the whole text so far: its earlier bytes are unchanged, though it may have moved.
  void advance(std::string_view text);

  /// The span of the member's value in `text`, the whole text (earlier pieces and more):
  /// when `text` has the form of one JSON object, with only JSON white space around it,
  /// whose last member `key` has a value that read_json reads and write_json writes as it
  /// stands; otherwise none. Outside that value the text is checked for its form only (an
  /// escape outside the value may name a lone surrogate, say), so the caller still reads
  /// the rest of the text with read_json, which then fails or not as on the whole text.
  [[nodiscard]] std::optional<TextSpan> finish(std::string_view text);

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
  void give_up() { given_up_ = true; }

  std::string key_;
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
  std::size_t string_scan_ = 0;
  std::size_t depth_ = 0;
  std::array<char, kMaxDepth> brackets_{};
  // Per open object: the span of its last key, to hold keys to ascending order.
  std::array<TextSpan, kMaxDepth> last_key_{};
  std::string number_text_;
};

}  // namespace tarnwick
