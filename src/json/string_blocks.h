#pragma once

// The loops that read and write the text of long strings a block at a time, built for each
// instruction set that cpu_kernels.h chooses among.

namespace tarnwick::string_blocks {

/// The end of the run of bytes outside kReadStop that starts at `p`, found 64 bytes at a
/// time: every byte before it is plain, and the 64 bytes at it hold a stop or pass `end`.
[[nodiscard]] const char* skip_plain(const char* p, const char* end);

/// Positions in a string being read and its decoded copy.
struct Cursor {
  const char* in;
  char* out;
};

/// Decodes a string's text from `p` into `d` in 32-byte blocks while at least 72 bytes of
/// text remain and `d` is below `d_limit` (which has 64 bytes of room after it): plain
/// bytes, short escapes and well-formed UTF-8 are passed. `p` must not be inside an escape
/// or UTF-8 sequence. Stops early before the closing quote, a \u or invalid escape, a
/// control byte or invalid UTF-8, which the caller decodes exactly; may stop before a
/// short escape or UTF-8 sequence too.
[[nodiscard]] Cursor decode_blocks(const char* p, char* d, const char* end, const char* d_limit);

/// Escapes [p, end) into `d` in 32-byte blocks; `d` needs 32 bytes of room beyond the
/// escaped length. May leave up to 63 bytes at the end, which the caller escapes.
[[nodiscard]] Cursor escape_blocks(const char* p, const char* end, char* d);

}  // namespace tarnwick::string_blocks
