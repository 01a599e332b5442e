#pragma once

#include <string_view>

namespace tarnwick {

/// Told of a text's bytes while they arrive (a line from a stream, an HTTP body), so work on
/// a long text can overlap its transfer.
class TextProgress {
 public:
  /// A new text starts; nothing of it has arrived.
  virtual void text_started() = 0;
  /// `text_so_far` is the text's bytes so far; its earlier bytes are unchanged, though they
  /// may have moved.
  virtual void text_grew(std::string_view text_so_far) = 0;

 protected:
  ~TextProgress() = default;
};

}  // namespace tarnwick
