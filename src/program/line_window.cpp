// A window is found by counting columns only near its marks: from the line's start for marks
// close to it, else from a character boundary a little before the mark. Far from the start the
// placement depends on differences of columns alone, so a lower bound of the columns before
// that boundary does. A megabyte line costs a few hundred bytes for each mark, whatever its
// length.
#include "program/line_window.h"

#include <algorithm>

#include "program/display_width.h"

namespace {

constexpr std::string_view ellipsis = "...";
constexpr size_t ellipsis_columns = 3;
// Columns kept between the marks and the window's edge, room for an ellipsis.
constexpr size_t padding = 6;

size_t columns(char32_t c) {
  return c == '\t' ? 4 : std::max<size_t>(display_width(c), 1);
}

size_t less_or_zero(size_t a, size_t b) {
  return a > b ? a - b : 0;
}

// A character boundary of the line and the column it starts at.
struct Point {
  size_t byte = 0;
  size_t column = 0;
};

size_t columns_at(std::string_view line, size_t byte) {
  return columns(next_character(line, byte));
}

// The start of the character before `byte`: at most four bytes back, never before the line.
size_t previous_start(std::string_view line, size_t byte) {
  size_t start = byte - 1;
  while (start > 0 && byte - start < 4 && (static_cast<unsigned char>(line[start]) & 0xC0) == 0x80)
    --start;
  return start;
}

// Walks on from `from` while the line has more and the column is at most `column`.
Point on_past(std::string_view line, Point from, size_t column) {
  while (from.byte < line.size() && from.column <= column) {
    from.column += columns(next_character(line, from.byte));
  }
  return from;
}

// Walks back from `from` to the first character that starts at `column` or after it.
Point back_to(std::string_view line, Point from, size_t column) {
  while (from.byte > 0) {
    const size_t start = previous_start(line, from.byte);
    const size_t width = columns_at(line, start);
    if (from.column < column + width) break;
    from = {start, from.column - width};
  }
  return from;
}

// Walks on from `from` while the next character starts before `column`.
Point on_to(std::string_view line, Point from, size_t column) {
  while (from.byte < line.size() && from.column < column) {
    from.column += columns(next_character(line, from.byte));
  }
  return from;
}

// Walks on from `from` while the next character ends at `column` or before it.
Point on_within(std::string_view line, Point from, size_t column) {
  while (from.byte < line.size()) {
    size_t next = from.byte;
    const size_t width = columns(next_character(line, next));
    if (from.column + width > column) break;
    from = {next, from.column + width};
  }
  return from;
}

// Where the text shown starts when the window starting at `begin` is cut: past the
// characters the dots stand over, and never past `limit`.
Point cut_left(std::string_view line, Point begin, size_t limit) {
  begin = on_to(line, begin, begin.column + ellipsis_columns);
  // A combining mark would sit on the dots.
  while (begin.byte < limit) {
    size_t next = begin.byte;
    if (display_width(next_character(line, next)) != 0) break;
    begin.byte = next;
  }
  return begin;
}

}  // namespace

std::vector<LineWindow> line_windows(std::string_view line, const std::vector<WindowMark>& given,
                                     size_t width) {
  // With no mark, the start of the line is shown.
  const std::vector<WindowMark> marks = given.empty() ? std::vector<WindowMark>{{}} : given;
  // A line no wider than the window is shown whole.
  const Point fitted = on_past(line, {}, width);
  if (fitted.byte == line.size() && fitted.column <= width) {
    return {{0, line.size(), false, false, 0, given.size()}};
  }
  const size_t blank_end = std::min(line.find_first_not_of(" \t"), line.size());
  size_t leading_blanks = 0;
  for (size_t i = 0; i < blank_end; ++i) leading_blanks += line[i] == '\t' ? 4 : 1;
  // More columns than a window reaches back from its first mark, at four bytes at most each.
  const size_t reach = 4 * (2 * width + 2 * padding);
  // Where each mark stands, and how wide its character is (one past the end of the line). The
  // columns are exact until a mark far from the last is counted from near it, then a lower
  // bound that keeps every difference a window is placed by.
  std::vector<Point> at;
  std::vector<size_t> widths;
  Point walk;
  bool front_exact = true;
  for (const WindowMark& mark : marks) {
    const size_t byte = std::min(mark.byte, line.size());
    if (walk.byte < blank_end && byte >= blank_end) walk = {blank_end, leading_blanks};
    if (walk.byte >= blank_end && byte > walk.byte + 2 * reach) {
      for (size_t from = byte - reach; from + 8 > byte - reach; --from) {
        if (!starts_character(line, from)) continue;
        // Each character before it takes a column at least and four bytes at most.
        walk = {from, walk.column + (from - walk.byte) / 4};
        front_exact = front_exact && !at.empty();
        break;
      }
    }
    while (walk.byte < byte) walk.column += columns(next_character(line, walk.byte));
    at.push_back(walk);
    widths.push_back(walk.byte < line.size() ? columns_at(line, walk.byte) : 1);
  }

  const size_t blank_left = less_or_zero(leading_blanks, padding);
  // Deep indentation alone makes the line long: the compiler leaves all but 16 columns of it out.
  // A first mark counted from near it stands too far into the text for that.
  const size_t trimmed = blank_left > 20 && front_exact ? blank_left - 16 : 0;
  if (trimmed > 0 && at.front().column >= trimmed + padding) {
    const Point end = on_past(line, at.front(), width + trimmed);
    if (end.byte == line.size() && end.column <= width + trimmed) {
      LineWindow window{.end = line.size(), .cut_left = true, .end_mark = given.size()};
      window.begin = cut_left(line, back_to(line, at.front(), trimmed), at.front().byte).byte;
      return {window};
    }
  }
  std::vector<LineWindow> windows;
  for (size_t first = 0; first < marks.size();) {
    const size_t span_left = less_or_zero(at[first].column, padding);
    size_t end = first + 1;
    while (end < marks.size() && at[end].column + widths[end] + padding - span_left <= width) ++end;
    const size_t last = end - 1;
    const size_t span_right = at[last].column + widths[last] + padding;
    const size_t label = marks[last].label_width;
    const size_t label_right = span_right + (label > 0 ? label + 1 : 0);
    size_t left = span_left;
    if (blank_left <= span_left && label_right - blank_left <= width) {
      left = blank_left;
    } else if (label_right - span_left <= width) {
      left = less_or_zero(span_left, (width - (label_right - span_left)) / 2);
    } else if (span_right - span_left <= width) {
      left = less_or_zero(span_left, (width - (span_right - span_left)) / 5 * 2);
    }
    const size_t right = left + width;

    LineWindow window{.first_mark = first, .end_mark = std::min(end, given.size())};
    Point begin = back_to(line, at[first], left);
    if (begin.byte > 0) {
      window.cut_left = true;
      begin = cut_left(line, begin, at[first].byte);
    }
    Point stop = on_within(line, at[last], right);
    if (stop.byte < line.size()) {
      window.cut_right = true;
      while (stop.byte > begin.byte && stop.column + ellipsis_columns > right) {
        const size_t start = previous_start(line, stop.byte);
        stop = {start, stop.column - columns_at(line, start)};
      }
    }
    window.begin = begin.byte;
    window.end = stop.byte;
    windows.push_back(window);
    first = end;
  }
  return windows;
}

std::string window_text(std::string_view line, const LineWindow& window) {
  std::string text;
  if (window.cut_left) text += ellipsis;
  text += line.substr(window.begin, window.end - window.begin);
  if (window.cut_right) text += ellipsis;
  return text;
}
