// UTF-8 checks for file contents and git's listing: whole-text validation and
// character boundaries.
#pragma once

#include <cstddef>
#include <string_view>

// True when `text` is well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated sequence.
bool is_valid_utf8(std::string_view text);

// True when `offset` (at most text.size()) does not fall between the bytes of
// one multi-byte character of valid UTF-8 `text`.
inline bool is_char_boundary(std::string_view text, size_t offset) {
  return offset >= text.size() || (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}
