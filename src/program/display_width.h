// How a terminal shows a line of UTF-8: the characters it holds and the cells each takes.
#pragma once

#include <cstddef>
#include <string_view>

// Bytes of the sequence a byte starts, as next_character decodes it: one for a
// continuation byte.
inline size_t sequence_length(char byte) {
  const auto lead = static_cast<unsigned char>(byte);
  return lead < 0xC0 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
}

// Decodes the character at `text[i]` of valid UTF-8 and moves `i` past it. A
// sequence cut short by the end of the text counts as one character per byte.
char32_t next_character(std::string_view text, size_t& i);

// The characters next_character decodes in `text`.
size_t count_characters(std::string_view text);

// True when decoding `text` from its start meets a character boundary at `byte`: no
// sequence starting in the three bytes before it reaches past it. Every boundary of
// valid UTF-8 passes.
bool starts_character(std::string_view text, size_t byte);

// Terminal cells a character takes, close to wcwidth: two for East Asian wide
// and fullwidth characters, none for combining marks and joiners, else one.
size_t display_width(char32_t c);
