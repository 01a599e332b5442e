#pragma once

#include <string>
#include <string_view>

// The decoders of the Chinese, Japanese and Korean multi-byte encodings. Each decodes the
// whole of `bytes` and appends UTF-8 to `out`, every decoder error becoming one U+FFFD; an
// ASCII byte that ends a sequence as an invalid trail byte is decoded again on its own.
namespace tarnwick::encoding_cjk {

/// gb18030 (and GBK): one, two and four-byte sequences.
void decode_gb18030(std::string_view bytes, std::string& out);

/// Big5 with the extensions of its index; four pairs decode to two code points each.
void decode_big5(std::string_view bytes, std::string& out);

/// EUC-JP: JIS X 0208, half-width katakana (0x8E) and JIS X 0212 (0x8F).
void decode_euc_jp(std::string_view bytes, std::string& out);

/// ISO-2022-JP: the escape-sequence state machine over ASCII, Roman, katakana and JIS X 0208.
void decode_iso_2022_jp(std::string_view bytes, std::string& out);

/// Shift_JIS, with the user-defined area mapped to the Private Use Area.
void decode_shift_jis(std::string_view bytes, std::string& out);

/// EUC-KR (the Unified Hangul Code superset).
void decode_euc_kr(std::string_view bytes, std::string& out);

}  // namespace tarnwick::encoding_cjk
