// Line and column positions: one table of line starts per text turns a byte offset into a
// position for every consumer (diagnostics, the diff's hunks, spans), so that nothing else
// counts line feeds.
#pragma once

#include <cstddef>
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

// Where each line of one text begins. Line indices count from 0: line k begins at offset 0
// for k = 0, else one past the k-th line feed, so a text has one line more than it has line
// feeds (the last one empty when the text ends in a line feed).
class LineTable {
 public:
  explicit LineTable(std::string_view text);

  size_t line_count() const { return starts_.size(); }
  // Where line `index` begins; the size of the text for an index past the last line.
  size_t line_start(size_t index) const {
    return index < starts_.size() ? starts_[index] : text_size_;
  }
  // Where line `index` ends: at its line feed, or at the end of the text.
  size_t line_end(size_t index) const {
    return index + 1 < starts_.size() ? starts_[index + 1] - 1 : text_size_;
  }
  // The line that holds byte `offset` (at most the size of the text).
  size_t line_index(size_t offset) const;
  // The same as a position, the line counted from 1.
  Position position(size_t offset) const;

 private:
  std::vector<size_t> starts_;
  size_t text_size_ = 0;
};

}  // namespace base
