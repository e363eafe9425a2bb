// Line and column positions, computed from a table of line starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace base {

// Lines count from 1 and are separated by line feeds only; the column is the
// number of bytes from the start of the line.
struct Position {
  size_t line = 0;
  size_t column = 0;
  bool operator==(const Position&) const = default;
};

struct Span {
  Position start;
  Position end;  // just past the last byte
  bool operator==(const Span&) const = default;
};

// Element k is the byte offset where line k+1 begins: 0, then one past every
// line feed.
std::vector<size_t> compute_line_starts(std::string_view text);

// The position of `offset` (at most text.size()) given that text's line starts.
Position position_at(const std::vector<size_t>& line_starts, size_t offset);

}  // namespace base
