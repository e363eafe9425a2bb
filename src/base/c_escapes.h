// The escapes of a C-style quoted string, as git writes a quoted path ("a\tb.rs"): one table,
// read one way to unquote and the other to quote.
#pragma once

#include <optional>
#include <string_view>

namespace base {

// c_escaped_bytes[k] is written as a backslash and c_escape_letters[k]; any other byte that
// needs quoting as a backslash and three octal digits.
inline constexpr std::string_view c_escaped_bytes = "\a\b\t\n\v\f\r\"\\";
inline constexpr std::string_view c_escape_letters = "abtnvfr\"\\";
static_assert(c_escaped_bytes.size() == c_escape_letters.size());

// The letter that stands for `byte` after a backslash, if one does.
constexpr std::optional<char> c_escape_letter(char byte) {
  const size_t k = c_escaped_bytes.find(byte);
  if (k == std::string_view::npos) return std::nullopt;
  return c_escape_letters[k];
}

// The byte that `letter` after a backslash stands for, if it is one of the letters.
constexpr std::optional<char> c_escaped_byte(char letter) {
  const size_t k = c_escape_letters.find(letter);
  if (k == std::string_view::npos) return std::nullopt;
  return c_escaped_bytes[k];
}

}  // namespace base
