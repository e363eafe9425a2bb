// UTF-8 checks for file contents and git's listing: whole-text validation and
// character boundaries.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// The offset of the first byte of `text` that does not start or continue
// well-formed UTF-8 (overlong forms, surrogates, code points above U+10FFFF
// and truncated sequences are not), if there is one.
std::optional<size_t> find_invalid_utf8(std::string_view text);

inline bool is_valid_utf8(std::string_view text) {
  return !find_invalid_utf8(text);
}

// True when `offset` (at most text.size()) does not fall between the bytes of
// one multi-byte character of valid UTF-8 `text`.
inline bool is_char_boundary(std::string_view text, size_t offset) {
  return offset >= text.size() || (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}
