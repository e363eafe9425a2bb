// The part of a long source line a diagnostic shows, cut as the compiler cuts it: a window
// about as wide as a terminal around the marked places, with `...` where text is left out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct WindowMark {
  size_t byte = 0;         // of the marked character; the line's size for its end
  size_t label_width = 0;  // of the label beside the mark, 0 for none
};

struct LineWindow {
  size_t begin = 0;  // the bytes of the line shown, cut on character boundaries
  size_t end = 0;
  bool cut_left = false;  // `...` stands for what comes before them
  bool cut_right = false;
  size_t first_mark = 0;  // the marks it shows: [first_mark, end_mark)
  size_t end_mark = 0;
};

// The windows that show `marks` (in byte order) on the UTF-8 `line`. A line of at most `width`
// columns is shown whole, as one window. A longer one is shown in as few windows as hold its
// marks, each `width` columns at most, its `...`s included, placed as the compiler places its
// one: from the start of the line when the marks and the last label fit there, else around
// them; with no mark, from the start. Columns here count a tab as four and every character as at
// least one, so a window holds at most four bytes for each column.
std::vector<LineWindow> line_windows(std::string_view line, const std::vector<WindowMark>& marks,
                                     size_t width);

// What a window shows of `line`: its bytes, with `...` at each cut.
std::string window_text(std::string_view line, const LineWindow& window);
