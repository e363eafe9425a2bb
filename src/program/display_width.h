// How a terminal shows a line of UTF-8: the characters it holds and the cells each takes.
#pragma once

#include <cstddef>
#include <string_view>

// Decodes the character at `text[i]` of valid UTF-8 and moves `i` past it. A
// sequence cut short by the end of the text counts as one character per byte.
char32_t next_character(std::string_view text, size_t& i);

// Terminal cells a character takes, close to wcwidth: two for East Asian wide
// and fullwidth characters, none for combining marks and joiners, else one.
size_t display_width(char32_t c);
