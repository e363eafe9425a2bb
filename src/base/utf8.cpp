// UTF-8 validation with an ASCII fast path: source files are nearly all ASCII.
#include "base/utf8.h"

#include <cstdint>
#include <cstring>

namespace {

uint64_t load_word(const unsigned char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

}  // namespace

std::optional<size_t> find_invalid_utf8(std::string_view text) {
  constexpr uint64_t high_bits = 0x8080808080808080ull;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  size_t i = 0;
  while (i < size) {
    // ASCII, 32 bytes at a time.
    while (size - i >= 32 && ((load_word(s + i) | load_word(s + i + 8) | load_word(s + i + 16) |
                               load_word(s + i + 24)) &
                              high_bits) == 0) {
      i += 32;
    }
    while (size - i >= 8 && (load_word(s + i) & high_bits) == 0) i += 8;
    if (i >= size) break;
    const unsigned char lead = s[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // Second-byte bounds exclude overlong forms, surrogates and code points past U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead < 0xC2 || lead > 0xF4) return i;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    if (i + 1 >= size || s[i + 1] < low || s[i + 1] > high) return i;
    for (size_t k = 2; k < length; ++k) {
      if (i + k >= size || (s[i + k] & 0xC0) != 0x80) return i;
    }
    i += length;
  }
  return std::nullopt;
}
