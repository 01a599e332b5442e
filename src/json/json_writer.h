#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "json/json_value.h"

namespace tarnwick {

/// Takes the text of a long write piece by piece, in order (see JsonWriter).
class JsonSink {
 public:
  virtual void take(std::string_view text) = 0;

 protected:
  ~JsonSink() = default;
};

/// Appends `value` as compact JSON: object members in key order, strings with exactly the
/// escapes `"` `\` \b \t \n \f \r and \u00XX for other controls, doubles in the shortest
/// round-trip form. With a sink, `out` (what it held before included) goes to the sink
/// whenever it holds more than JsonWriter::kSinkPiece bytes, and keeps only the rest.
void write_json(const JsonValue& value, std::string& out, JsonSink* sink = nullptr);

/// `value` as compact JSON.
[[nodiscard]] std::string to_json(const JsonValue& value);

/// Appends `text` as a JSON string literal, quotes included.
void write_json_string(std::string_view text, std::string& out);

/// Appends `d` in the shortest decimal form that reads back as `d` (1.0, 1e16, 1.5e-7);
/// a non-finite value is written as null.
void write_json_double(double d, std::string& out);

/// Appends JSON text to a string through a cursor. Room is made in large steps, so each
/// token costs a few direct stores; the string ends exactly at the text once the writer is
/// destroyed (until then it may hold unused room after the text). With a sink, the text
/// (from the start of the string) is handed to the sink whenever more than kSinkPiece bytes
/// are held, so a large document is written in bounded memory.
class JsonWriter {
 public:
  static constexpr std::size_t kSinkPiece = std::size_t{1} << 20;

  explicit JsonWriter(std::string& out, JsonSink* sink = nullptr)
      : out_(out), sink_(sink), start_(out.size()), used_(out.size()) {}
  ~JsonWriter() { out_.resize(used_); }
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  void value(const JsonValue& value);
  void string(std::string_view text);
  void number(double d);
  void number(std::int64_t n);
  /// Appends `text` unchanged.
  void raw(std::string_view text);

 private:
  /// At least `n` writable bytes at the cursor.
  [[gnu::always_inline]] char* room(std::size_t n) {
    if (out_.size() - used_ < n) grow(n);
    return out_.data() + used_;
  }
  void advance_to(const char* end) { used_ = static_cast<std::size_t>(end - out_.data()); }
  void grow(std::size_t n);
  void hand_over();
  void long_string(std::string_view text);
  /// Writes `prefix`, `text` quoted, then `suffix` (0 for none).
  void held_string(const JsonValue& text, char prefix, char suffix);
  /// `text` (which needs no escape) quoted, then `suffix` (0 for none).
  void plain_string(std::string_view text, char suffix);
  /// string(text), then `suffix` (0 for none).
  [[gnu::noinline]] void escaped_string(std::string_view text, char suffix);
  void any_value(const JsonValue& value);
  static char* plain_short_key(const JsonValue& key, char prefix, char* t);
  static char* small_scalar(const JsonValue& value, char* t);
  void array(std::span<const JsonValue> items);
  void object(std::span<const JsonValue::Member> members);

  std::string& out_;
  JsonSink* sink_;
  std::size_t start_;
  std::size_t used_;
};

}  // namespace tarnwick
