// The window a diagnostic shows of a long line: where it is cut, and that every mark stays
// under its character.
#include "program/line_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "fenced_text.h"
#include "program/display_width.h"

namespace {

std::string repeat(std::string_view piece, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// A window as shown, with the bytes of its text its marks point at.
struct Shown {
  std::string text;
  std::vector<size_t> marks;
  bool operator==(const Shown&) const = default;
};

void PrintTo(const Shown& shown, std::ostream* out) {
  *out << testing::PrintToString(shown.text) << " marks " << testing::PrintToString(shown.marks);
}

std::vector<Shown> shown(std::string_view line, const std::vector<WindowMark>& marks,
                         size_t width) {
  std::vector<Shown> all;
  for (const LineWindow& window : line_windows(line, marks, width)) {
    Shown one{window_text(line, window), {}};
    for (size_t i = window.first_mark; i < window.end_mark; ++i)
      one.marks.push_back(marks[i].byte - window.begin + (window.cut_left ? 3 : 0));
    all.push_back(one);
  }
  return all;
}

// Columns as the window counts them: a tab four, every character at least one.
size_t columns(std::string_view text) {
  size_t total = 0;
  for (size_t i = 0; i < text.size();) {
    const char32_t c = next_character(text, i);
    total += c == '\t' ? 4 : std::max<size_t>(display_width(c), 1);
  }
  return total;
}

TEST(LineWindow, CutsLongLinesAroundTheirMarks) {
  struct Case {
    const char* name;
    std::string line;
    std::vector<WindowMark> marks;
    std::vector<Shown> expected;
  };
  const std::string far = repeat("a", 10) + "X" + repeat("a", 60) + "Y" + repeat("a", 10);
  const std::string close = repeat("a", 40) + "XaaaY" + repeat("a", 40);
  const std::string wide = repeat("\xE6\x97\xA5", 30);  // 日, two columns each
  const Case cases[] = {
      {"short_line_whole", "let x = 1;", {{4, 0}}, {{"let x = 1;", {4}}}},
      {"exactly_the_width_whole", repeat("a", 20), {{5, 3}}, {{repeat("a", 20), {5}}}},
      {"near_the_start_cut_right",
       "fn f() { let = 2; }" + repeat(" x", 20),
       {{13, 0}},
       {{"fn f() { let = 2;...", {13}}}},
      {"in_the_middle_cut_both",
       repeat("a", 50) + "X" + repeat("b", 50),
       {{50, 0}},
       {{"...aaaaaaXbbbbbbb...", {9}}}},
      {"past_the_end_cut_left", repeat("a", 50), {{50, 0}}, {{"...aaaaaa", {9}}}},
      // The label beside the mark does not fit from the start: the window moves right.
      {"long_label_moves_the_window",
       repeat("a", 10) + "X" + repeat("a", 60),
       {{10, 10}},
       {{"...aaaaaXaaaaaaaa...", {8}}}},
      {"close_marks_share_a_window",
       close,
       {{40, 0}, {44, 2}},
       {{"...aaaXaaaYaaaaaa...", {6, 10}}}},
      {"far_marks_each_get_one",
       far,
       {{10, 0}, {71, 0}},
       {{repeat("a", 10) + "X" + repeat("a", 6) + "...", {10}},
        {"...aaaaaaY" + repeat("a", 10), {9}}}},
      // Cut between characters; a wide one that would straddle the dots is left out.
      {"wide_characters", wide, {{45, 0}}, {{"..." + repeat("\xE6\x97\xA5", 6) + "...", {9}}}},
      // Deep indentation is left out before anything else.
      {"indentation_left_out",
       repeat("\t", 10) + "X" + repeat("a", 40),
       {{10, 0}},
       {{"...X" + repeat("a", 10) + "...", {3}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown(c.line, c.marks, 20), c.expected);
  }
  // With no mark, the start of the line.
  const std::vector<Shown> start{{repeat("a", 17) + "...", {}}};
  EXPECT_EQ(shown(repeat("a", 50), {}, 20), start);
  // Where leaving out the indentation is enough, 16 columns of it stay, as the compiler keeps.
  const std::vector<Shown> indented{{"..." + repeat(" ", 19) + "X" + repeat("a", 10), {22}}};
  EXPECT_EQ(shown(repeat(" ", 40) + "X" + repeat("a", 10), {{40, 0}}, 40), indented);
}

// The columns before a mark far into a line are not counted: with the rest of a long line
// unreadable, its windows are still found, the same as where all of it can be read.
TEST(LineWindow, ALongLineIsReadOnlyNearItsMarks) {
  const std::string line =
      "fn f() { " + repeat("x.peak_memory; \xC3\xA9\xE6\x97\xA5 ", 40000) + "}";
  const size_t step = std::string_view("x.peak_memory; \xC3\xA9\xE6\x97\xA5 ").size();
  const size_t middle = 9 + 20000 * step + 2;
  const size_t near_end = 9 + 39998 * step + 2;
  const std::vector<WindowMark> marks{
      {middle, 5}, {middle + step, 0}, {near_end, 0}, {near_end + step, 9}, {line.size() - 1, 0}};
  const std::vector<Shown> expected = shown(line, marks, 136);
  ASSERT_EQ(expected.size(), 2u);
  const size_t kept = 4096 + 8 * 136;
  FencedText fenced(line);
  fenced.fence(kept, middle - kept);
  fenced.fence(middle + kept, near_end - kept);
  EXPECT_EQ(shown(fenced.text(), marks, 136), expected);
  for (const Shown& window : expected) {
    for (size_t mark : window.marks)
      EXPECT_TRUE(window.text.substr(mark).starts_with("peak") ||
                  window.text.substr(mark).starts_with("}"));
  }
}

// Over lines of every kind of character, every mark is shown once, under its own character, in a
// window no wider than asked and cut between characters.
TEST(LineWindow, EveryMarkShownInABoundedWindow) {
  const std::string_view pieces[] = {
      "a", " ", "\t", "\xE6\x97\xA5", "\xC3\xA9", "\xCC\x81", "\xF0\x9F\x98\x80", "\x01"};
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    std::string line;
    std::vector<size_t> boundaries{0};
    const size_t length = random() % 400;
    for (size_t i = 0; i < length; ++i) {
      line += pieces[random() % std::size(pieces)];
      boundaries.push_back(line.size());
    }
    std::vector<WindowMark> marks;
    for (size_t n = random() % 5 + 1; n > 0; --n)
      marks.push_back(
          {boundaries[random() % boundaries.size()], random() % 3 == 0 ? 0 : random() % 30});
    std::sort(marks.begin(), marks.end(),
              [](const WindowMark& a, const WindowMark& b) { return a.byte < b.byte; });
    const size_t width = std::vector<size_t>{20, 40, 136}[random() % 3];
    SCOPED_TRACE(testing::PrintToString(line) + " width " + std::to_string(width));

    const std::vector<LineWindow> windows = line_windows(line, marks, width);
    ASSERT_FALSE(windows.empty());
    if (columns(line) <= width) {
      ASSERT_EQ(windows.size(), 1u);
      EXPECT_EQ(window_text(line, windows[0]), line);
    }
    size_t next_mark = 0;
    for (const LineWindow& window : windows) {
      EXPECT_EQ(window.first_mark, next_mark);
      ASSERT_GT(window.end_mark, window.first_mark);
      next_mark = window.end_mark;
      EXPECT_TRUE(is_char_boundary(line, window.begin));
      EXPECT_TRUE(is_char_boundary(line, window.end));
      EXPECT_EQ(window.cut_left, window.begin > 0);
      EXPECT_EQ(window.cut_right, window.end < line.size());
      const std::string text = window_text(line, window);
      EXPECT_LE(columns(text), width);
      EXPECT_LE(text.size(), 4 * width);
      for (size_t i = window.first_mark; i < window.end_mark; ++i) {
        EXPECT_GE(marks[i].byte, window.begin);
        // A mark past the last character needs the line's end in its window.
        EXPECT_TRUE(marks[i].byte < window.end ||
                    (marks[i].byte == line.size() && !window.cut_right));
      }
    }
    EXPECT_EQ(next_mark, marks.size());
  }
}

}  // namespace
