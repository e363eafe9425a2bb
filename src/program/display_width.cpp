/*
 * Decodes UTF-8 one character at a time and sizes characters in terminal cells; counting steps
 * through the same decoder, so both split text alike.
 */
#include "program/display_width.h"

char32_t next_character(std::string_view text, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  size_t length = sequence_length(text[i]);
  // Falling back to one byte keeps the reads below inside the text.
  if (i + length > text.size()) length = 1;
  // The mask drops the lead's length bits: for E2 82 AC it is 0x0F, leaving 2, and the loop then
  // gives 0x82 and 0x20AC.
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) c = (c << 6) | (byte(i + k) & 0x3F);
  i += length;
  return c;
}

size_t count_characters(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++count) next_character(text, i);
  return count;
}

bool starts_character(std::string_view text, size_t byte) {
  for (size_t k = 1; k <= 3 && k <= byte; ++k) {
    // A three-byte lead two bytes back spans `byte`; a continuation byte, of length 1, never does.
    if (sequence_length(text[byte - k]) > k) return false;
  }
  return true;
}

size_t display_width(char32_t c) {
  struct Range {
    char32_t first, last;
  };
  static constexpr Range zero_width[] = {
      {0x0300, 0x036F}, {0x200B, 0x200F}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}};
  static constexpr Range double_width[] = {
      {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},  {0x3400, 0x4DBF},
      {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},  {0xF900, 0xFAFF},
      {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},  {0x1F300, 0x1F64F},
      {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD}};
  const auto in = [c](const auto& ranges) {
    for (const Range& range : ranges) {
      if (c >= range.first && c <= range.last) return true;
    }
    return false;
  };
  return in(zero_width) ? 0 : in(double_width) ? 2 : 1;
}
