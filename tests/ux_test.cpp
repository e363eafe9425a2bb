// What a user sees: the diagnostic layout and colour, the dry run's diff, and
// the built tool's output on small trees compared with tests/data/golden/.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/utf8.h"
#include "case_tables.h"
#include "fenced_text.h"
#include "git_tree.h"
#include "json_reader.h"
#include "migration/pruning.h"
#include "migration/unified_diff.h"
#include "program/child_process.h"
#include "program/diagnostics.h"
#include "program/file_failures.h"
#include "temporary_directory.h"

namespace fs = std::filesystem;

namespace {

SourceLocation locate_in(std::string path, std::string_view text, size_t offset) {
  return locate(std::move(path), text, base::LineTable(text), offset);
}

TEST(Locate, CountsLinesAndCharactersAsEditorsDo) {
  struct Case {
    std::string_view text;
    size_t offset;
    size_t line, column;
    std::string_view line_text;
    size_t caret_byte;
  };
  const Case cases[] = {
      {"abc", 0, 1, 1, "abc", 0},
      {"ab\ncd\n", 4, 2, 2, "cd", 1},
      // The end, after the last line feed, is on the last line as the compiler counts it.
      {"ab\ncd\n", 6, 2, 4, "cd", 2},
      {"ab\r\ncd\r\n", 8, 2, 4, "cd", 2},
      {"ab\n\n", 4, 2, 2, "", 0},
      {"\n", 1, 1, 2, "", 0},
      {"ab\ncd", 5, 2, 3, "cd", 2},
      {"ab\r\ncd\r\n", 5, 2, 2, "cd", 1},                  // the CR of CRLF is not shown
      {"ab\rcd\n", 4, 1, 5, "ab\rcd", 4},                  // a lone CR is part of the line
      {"\t\tx = ;", 6, 1, 7, "\t\tx = ;", 6},              // a tab is one character
      {"caf\xC3\xA9 + ;", 8, 1, 8, "caf\xC3\xA9 + ;", 8},  // so is é, two bytes
      {"\xEF\xBB\xBF"
       "fn f() {",
       6, 1, 4, "fn f() {", 3},  // a byte-order mark is not
      {"\xEF\xBB\xBF"
       "a\nb",
       5, 2, 1, "b", 0},
  };
  for (const Case& c : cases) {
    SourceLocation location = locate_in("a.rs", c.text, c.offset);
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)) + " at " + std::to_string(c.offset));
    EXPECT_EQ(location.path, "a.rs");
    EXPECT_EQ(location.line, c.line);
    EXPECT_EQ(location.column, c.column);
    EXPECT_EQ(location.line_text, c.line_text);
    EXPECT_EQ(location.caret_byte, c.caret_byte);
  }
}

// One locator counts on from its last place: the same columns as locating each place alone,
// over characters of every length, invalid UTF-8 and places inside a character, in any order.
TEST(Locator, CountsOnAsEachPlaceAloneCounts) {
  const std::string text =
      "\xEF\xBB\xBF"
      "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80\t\xC3\xC3\xA9\x80\xF0\x41\x42\xE6\x97z\r\nb\xC3\xA9\n";
  const base::LineTable lines(text);
  Locator locator(text, lines);
  std::vector<size_t> offsets;
  for (size_t offset = 0; offset <= text.size(); ++offset) offsets.push_back(offset);
  for (size_t offset = text.size() + 1; offset-- > 0;) offsets.push_back(offset);
  for (size_t offset = 0; offset <= text.size(); offset += 3) offsets.push_back(offset);
  for (size_t offset : offsets) {
    SCOPED_TRACE(offset);
    const SourceLocation alone = locate("a.rs", text, lines, offset);
    const SourceLocation counted = locator.locate("a.rs", offset);
    EXPECT_EQ(counted.line, alone.line);
    EXPECT_EQ(counted.column, alone.column);
    EXPECT_EQ(counted.line_text, alone.line_text);
    EXPECT_EQ(counted.caret_byte, alone.caret_byte);
    EXPECT_EQ(counted.width, alone.width);
  }
}

// Places in source order on a long line: each is counted from the last, so the line before it
// is not read again (here it cannot be), and its text is shared, not copied for each.
TEST(Locator, PlacesInOrderOnALongLineCountOnlyWhatLiesBetween) {
  std::string text = "fn f() {}\n";
  for (int i = 0; i < 100000; ++i) text += "\xC3\xA9";
  text += "\n";
  FencedText fenced(text);
  const base::LineTable lines(fenced.text());
  Locator locator(fenced.text(), lines);
  const SourceLocation first = locator.locate("a.rs", 10 + 2 * 50000);
  EXPECT_EQ(first.column, 50001u);
  fenced.fence(0, 10 + 2 * 50000);
  for (size_t k = 50001; k < 100000; k += 7919) {
    const SourceLocation at = locator.locate("a.rs", 10 + 2 * k);
    EXPECT_EQ(at.line, 2u);
    EXPECT_EQ(at.column, k + 1);
    EXPECT_EQ(at.caret_byte, 2 * k);
    EXPECT_EQ(at.line_text.data(), first.line_text.data());
  }
}

TEST(Render, LaysOutTheLineWithTheCaretUnderTheCharacter) {
  Diagnostic diagnostic{
      "cannot parse a.rs: expected expression, found `;`",
      locate_in("a.rs", "\n\n\n\n\n\n\n\n\n\n\n\tlet x = \"\xE6\x97\xA5\" + ;\n", 28), "a note"};
  EXPECT_EQ(render(diagnostic, Severity::error, false),
            "prune_fields: error: cannot parse a.rs: expected expression, found `;`\n"
            "  --> a.rs:12:16\n"
            "   |\n"
            "12 | \tlet x = \"\xE6\x97\xA5\" + ;\n"
            "   | \t               ^\n"  // the wide character takes two cells
            "   = note: a note\n");
  EXPECT_EQ(render({"no place", std::nullopt, ""}, Severity::warning, false),
            "prune_fields: warning: no place\n");
  // Control characters are shown as pictures and cannot move the cursor.
  EXPECT_EQ(render({"m", locate_in("b.rs", "a\x1b[2Jb\rc", 7), ""}, Severity::error, false),
            "prune_fields: error: m\n"
            " --> b.rs:1:8\n"
            "  |\n"
            "1 | a\xE2\x90\x9B[2Jb\xE2\x90\x8D"
            "c\n"
            "  |        ^\n");
}

// A delimiter error names several places, laid out as the compiler lays them out.
TEST(Render, DelimiterErrorsShowEveryPlaceAsTheCompiler) {
  struct Case {
    std::string_view source;
    std::string_view shown;
  };
  const Case cases[] = {
      {"fn main() {\n    let x = (1, 2];\n}\n",
       "prune_fields: error: cannot parse a.rs: mismatched closing delimiter: `]`\n"
       " --> a.rs:2:13\n"
       "  |\n"
       "2 |     let x = (1, 2];\n"
       "  |             ^    ^ mismatched closing delimiter\n"
       "  |             |\n"
       "  |             unclosed delimiter\n"},
      // The opener the close may be meant for: one of its kind, indented as it is.
      {"fn f() {\n    if x {\n        g(\n    }\n}\n",
       "prune_fields: error: cannot parse a.rs: mismatched closing delimiter: `}`\n"
       " --> a.rs:3:10\n"
       "  |\n"
       "2 |     if x {\n"
       "  |          - closing delimiter possibly meant for this\n"
       "3 |         g(\n"
       "  |          ^ unclosed delimiter\n"
       "4 |     }\n"
       "  |     ^ mismatched closing delimiter\n"},
      {"fn f() {\n    let x = (1, [2, 3);\n}\n",
       "prune_fields: error: cannot parse a.rs: mismatched closing delimiter: `)`\n"
       " --> a.rs:2:17\n"
       "  |\n"
       "2 |     let x = (1, [2, 3);\n"
       "  |             -   ^    ^ mismatched closing delimiter\n"
       "  |             |   |\n"
       "  |             |   unclosed delimiter\n"
       "  |             closing delimiter possibly meant for this\n"},
      // Every opener still open is labelled; the end of the file is past its last line feed.
      {"fn f() {\n    g(1, [\n        2,\n",
       "prune_fields: error: cannot parse a.rs: this file contains an unclosed delimiter\n"
       " --> a.rs:3:12\n"
       "  |\n"
       "1 | fn f() {\n"
       "  |        - unclosed delimiter\n"
       "2 |     g(1, [\n"
       "  |      -   - unclosed delimiter\n"
       "  |      |\n"
       "  |      unclosed delimiter\n"
       "3 |         2,\n"
       "  |           ^\n"},
      {"fn f() { (\n",
       "prune_fields: error: cannot parse a.rs: this file contains an unclosed delimiter\n"
       " --> a.rs:1:12\n"
       "  |\n"
       "1 | fn f() { (\n"
       "  |        - -^\n"
       "  |        | |\n"
       "  |        | unclosed delimiter\n"
       "  |        unclosed delimiter\n"},
      // The opener before the end of the file, lines apart; the margin fits the wider number.
      {"fn f() {\n\n\n\n\n\n\n\n\n    g(1)",
       "prune_fields: error: cannot parse a.rs: this file contains an unclosed delimiter\n"
       "  --> a.rs:10:9\n"
       "   |\n"
       " 1 | fn f() {\n"
       "   |        - unclosed delimiter\n"
       "...\n"
       "10 |     g(1)\n"
       "   |         ^\n"},
      {"fn main() {",
       "prune_fields: error: cannot parse a.rs: this file contains an unclosed delimiter\n"
       " --> a.rs:1:12\n"
       "  |\n"
       "1 | fn main() {\n"
       "  |           -^\n"
       "  |           |\n"
       "  |           unclosed delimiter\n"},
  };
  for (const Case& c : cases) {
    const FileOutcome outcome = prune_source(c.source);
    const auto* failure = std::get_if<Unparsable>(&outcome);
    ASSERT_TRUE(failure != nullptr && !failure->edit) << c.source;
    EXPECT_EQ(render(unparsable_diagnostic("a.rs", c.source, *failure), Severity::error, false),
              c.shown);
  }
}

// Labels hang in rows as wide as the window shown: a line of a megabyte of openers prints a few
// kilobytes.
TEST(Render, ManyLabelsOnAVeryLongLineStayBounded) {
  const std::string source = "fn f() {" + std::string(size_t{1} << 20, '(');
  const FileOutcome outcome = prune_source(source);
  const auto* failure = std::get_if<Unparsable>(&outcome);
  ASSERT_TRUE(failure != nullptr && !failure->edit);
  const std::string shown =
      render(unparsable_diagnostic("a.rs", source, *failure), Severity::error, false);
  EXPECT_LT(shown.size(), size_t{8} << 10);
  EXPECT_NE(shown.find("this file contains an unclosed delimiter"), std::string::npos);
}

// A long line is shown as the compiler shows it: a window around the place, `...` at each cut,
// the caret and the labels under their characters; far-apart places each get a window.
TEST(Render, LongLinesShowAWindowAroundTheirMarks) {
  std::string line = "fn main() { let x = 1; ";
  for (int i = 0; i < 100; ++i)
    line += "let a" + std::to_string(i) + " = " + std::to_string(i) + "; ";
  line += "let = 2; ";
  for (int i = 0; i < 100; ++i)
    line += "let b" + std::to_string(i) + " = " + std::to_string(i) + "; ";
  line += "}\n";
  const Diagnostic labelled{"cannot parse a.rs: expected pattern, found `=`",
                            locate_in("a.rs", line, line.find("let = 2") + 4), "",
                            "expected pattern"};
  EXPECT_EQ(
      render(labelled, Severity::error, false),
      "prune_fields: error: cannot parse a.rs: expected pattern, found `=`\n"
      " --> a.rs:1:1408\n"
      "  |\n"
      "1 | ...a96 = 96; let a97 = 97; let a98 = 98; let a99 = 99; let = 2; let b0 = 0; let b1 = 1; "
      "let b2 = 2; let b3 = 3; let b4 = 4; let b5 = ...\n"
      "  |                                                            ^ expected pattern\n");
  // The dots are drawn as the gutter is.
  EXPECT_NE(render(labelled, Severity::error, true).find("\x1b[1;34m...\x1b[0m\n"),
            std::string::npos);

  // A line of 3.5 MB: its opening and its closing delimiters, a few hundred bytes in all.
  std::string minified = "fn f() { let x = (1, [2";
  for (int i = 0; i < 1200000; ++i) minified += ", 3";
  minified += "); }\n";
  const FileOutcome outcome = prune_source(minified);
  const auto* failure = std::get_if<Unparsable>(&outcome);
  ASSERT_TRUE(failure != nullptr && !failure->edit);
  std::string threes;
  for (int i = 0; i < 36; ++i) threes += ", 3";
  EXPECT_EQ(render(unparsable_diagnostic("a.rs", minified, *failure), Severity::error, false),
            "prune_fields: error: cannot parse a.rs: mismatched closing delimiter: `)`\n"
            " --> a.rs:1:22\n"
            "  |\n"
            "1 | fn f() { let x = (1, [2" +
                threes +
                ", ...\n"
                "  |                  -   ^ unclosed delimiter\n"
                "  |                  |\n"
                "  |                  closing delimiter possibly meant for this\n"
                "1 | ... 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3); }\n"
                "  |                                                      ^ mismatched closing "
                "delimiter\n");

  // Indentation is what is left out first; tabs stay tabs, under the line as in it.
  const std::string indented = "fn f() {\n" + std::string(45, '\t') + "let = 1;\n}\n";
  EXPECT_EQ(
      render(unparsable_diagnostic("a.rs", indented, std::get<Unparsable>(prune_source(indented))),
             Severity::error, false),
      "prune_fields: error: cannot parse a.rs: expected pattern, found `=`\n"
      " --> a.rs:2:50\n"
      "  |\n"
      "2 | ...\t\t\t\tlet = 1;\n"
      "  |    \t\t\t\t    ^\n");
  // The place is past 100 wide characters, two columns each: the window shows the last 28.
  std::string wide = "fn f() { let s = \"";
  for (int i = 0; i < 100; ++i) wide += "\xE6\x97\xA5";
  wide += "\"; let = 2; }\n";
  EXPECT_EQ(render(unparsable_diagnostic("a.rs", wide, std::get<Unparsable>(prune_source(wide))),
                   Severity::error, false),
            "prune_fields: error: cannot parse a.rs: expected pattern, found `=`\n"
            " --> a.rs:1:126\n"
            "  |\n"
            "1 | ..." +
                wide.substr(wide.size() - 28 * 3 - 14) + "  | " + std::string(3 + 28 * 2 + 7, ' ') +
                "^\n");
}

TEST(Render, ColoursSeverityGutterAndCaretWhenAsked) {
  std::string coloured = render({"m", locate_in("a.rs", "x", 0), "n"}, Severity::error, true);
  EXPECT_EQ(coloured,
            "prune_fields: \x1b[1;31merror\x1b[0m\x1b[1m: m\x1b[0m\n"
            " \x1b[1;34m-->\x1b[0m a.rs:1:1\n"
            "  \x1b[1;34m|\x1b[0m\n"
            "\x1b[1;34m1 |\x1b[0m x\n"
            "  \x1b[1;34m|\x1b[0m \x1b[1;31m^\x1b[0m\n"
            "  \x1b[1;34m=\x1b[0m\x1b[1m note\x1b[0m: n\n");
  EXPECT_TRUE(render({"m", std::nullopt, ""}, Severity::warning, true)
                  .starts_with("prune_fields: \x1b[1;33mwarning\x1b[0m"));
}

// Puts `fd` on standard error for the object's life.
class StderrReplaced {
 public:
  // saved_ is initialised before the body runs, so it holds the old standard error by the time
  // dup2 replaces it. The object does not take over fd; the caller still closes it.
  explicit StderrReplaced(int fd) : saved_(::dup(STDERR_FILENO)) { ::dup2(fd, STDERR_FILENO); }
  ~StderrReplaced() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  // A copy would restore standard error and close saved_ a second time.
  StderrReplaced(const StderrReplaced&) = delete;
  StderrReplaced& operator=(const StderrReplaced&) = delete;

 private:
  // An owned duplicate of the earlier standard error, closed by the destructor once it is back in
  // place.
  int saved_;
};

// stderr_wants_colour() with `fd` on standard error and NO_COLOR as given
// (nullptr: unset).
bool wants_colour(int fd, const char* no_color) {
  // The variable is left changed on return, so the calling test has to restore it.
  if (no_color) {
    ::setenv("NO_COLOR", no_color, 1);
  } else {
    ::unsetenv("NO_COLOR");
  }
  // The replacement lasts until the answer has been computed and is undone before the caller
  // checks it, so a failure message goes to the real standard error.
  StderrReplaced replaced(fd);
  return stderr_wants_colour();
}

// A pseudo-terminal stands in for a real one, so the result does not depend on how the tests are
// started. Opening its follower needs grantpt and unlockpt first.
TEST(StderrWantsColour, OnATerminalUnlessNoColorIsSetAndNotEmpty) {
  // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
  int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) {
    GTEST_SKIP() << "no pseudo-terminal";
  }
  int follower = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY);
  int null = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(follower, 0);
  const char* previous = std::getenv("NO_COLOR");
  // The value is copied because the pointer from getenv may be invalid after the setenv and
  // unsetenv calls below.
  const std::optional<std::string> kept =
      previous ? std::optional<std::string>(previous) : std::nullopt;

  // The first three checks use the terminal and vary only NO_COLOR: unset and empty both allow
  // colour, "1" forbids it. The last leaves it unset and shows that a target other than a terminal
  // is enough to turn colour off.
  EXPECT_TRUE(wants_colour(follower, nullptr));
  EXPECT_TRUE(wants_colour(follower, ""));
  EXPECT_FALSE(wants_colour(follower, "1"));
  EXPECT_FALSE(wants_colour(null, nullptr));

  // The environment belongs to the whole process, so later tests must find it as it was, including
  // the difference between unset and empty.
  if (kept) {
    ::setenv("NO_COLOR", kept->c_str(), 1);
  } else {
    ::unsetenv("NO_COLOR");
  }
  ::close(null);
  ::close(follower);
  ::close(terminal);
}

// An offset in the edited text is moved on by the length of each deletion at or before it. Edited
// offset 2 is the character 4: the two bytes of the first range are added. Edited offset 4 is the
// character 9, after two and three more bytes.
TEST(OriginalOffset, MapsPastTheDeletedBytes) {
  const std::vector<RemovalRange> removed = {{2, 4}, {6, 9}};  // "0123456789" -> "01459"
  // The last entry is the end of the edited text, offset 5, which maps to the end of the original,
  // 10.
  const size_t expected[] = {0, 1, 4, 5, 9, 10};
  for (size_t edited = 0; edited < std::size(expected); ++edited) {
    EXPECT_EQ(original_offset(removed, edited), expected[edited]) << edited;
  }
  // With nothing removed the offset is unchanged.
  EXPECT_EQ(original_offset({}, 3), 3u);
}

TEST(EditedOffset, MapsADeletedByteToWhereItsDeletionIs) {
  const std::vector<RemovalRange> removed = {{2, 4}, {6, 9}};  // "0123456789" -> "01459"
  const size_t expected[] = {0, 1, 2, 2, 2, 3, 4, 4, 4, 4, 5};
  for (size_t original = 0; original < std::size(expected); ++original) {
    EXPECT_EQ(edited_offset(removed, original), expected[original]) << original;
  }
}

// A space alone needs no quotes. A byte outside ASCII or a control character puts the whole path
// in quotes, written as three octal digits or a short escape such as the one for tab; quotes and
// backslashes are escaped too.
TEST(QuoteDiffPath, QuotesAsGitDoes) {
  EXPECT_EQ(quote_diff_path("a/crates/x y.rs"), "a/crates/x y.rs");
  EXPECT_EQ(quote_diff_path("a/caf\xC3\xA9.rs"), "\"a/caf\\303\\251.rs\"");
  EXPECT_EQ(quote_diff_path("a/\"q\"\\\t\x01.rs"), "\"a/\\\"q\\\"\\\\\\t\\001.rs\"");
}

std::string numbered_lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "l" + std::to_string(i) + "\n";
  return text;
}

// A hunk keeps up to three unchanged lines on each side of a change, and its header gives the
// first line and line count in the old text and then in the new. Ranges are byte offsets into the
// old text, end excluded, and may cut through a line.
TEST(UnifiedDiff, WritesGitsHunks) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<RemovalRange> removed;
    std::string hunks;  // after the three header lines
  };
  const std::string twenty = numbered_lines(20);  // "l1\n" at 0, "l10\n" at 27, "l17\n" at 55
  const Case cases[] = {
      {"inside a line, context cut at the start",
       "a\nb x\nc\nd\ne\nf\n",
       {{3, 5}},
       "@@ -1,5 +1,5 @@\n a\n-b x\n+b\n c\n d\n e\n"},
      {"a deleted line feed joins the next line",
       "a\nb,\n c\nd",
       {{3, 6}},
       "@@ -1,4 +1,3 @@\n a\n-b,\n- c\n+bc\n d\n\\ No newline at end of file\n"},
      {"changes 6 lines apart share a hunk; the next hunk counts the lines gone",
       twenty,
       {{3, 6}, {24, 27}, {56, 58}},  // l2, l9, "17" of l17
       "@@ -1,12 +1,10 @@\n l1\n-l2\n l3\n l4\n l5\n l6\n l7\n l8\n-l9\n l10\n l11\n l12\n"
       "@@ -14,7 +12,7 @@\n l14\n l15\n l16\n-l17\n+l\n l18\n l19\n l20\n"},
      {"changes 7 lines apart do not",
       twenty,
       {{3, 6}, {27, 31}},  // l2, l10
       "@@ -1,5 +1,4 @@\n l1\n-l2\n l3\n l4\n l5\n@@ -7,7 +6,6 @@\n l7\n l8\n l9\n-l10\n l11\n"
       " l12\n l13\n"},
      {"the last line loses its line feed",
       "a\nb\n",
       {{3, 4}},
       "@@ -1,2 +1,2 @@\n a\n-b\n+b\n\\ No newline at end of file\n"},
      {"everything goes",
       "a\nb",
       {{0, 3}},
       "@@ -1,2 +0,0 @@\n-a\n-b\n\\ No newline at end of file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unified_diff("x.rs", c.text, c.removed),
              "diff --git a/x.rs b/x.rs\n--- a/x.rs\n+++ b/x.rs\n" + c.hunks);
  }
  // No ranges, or only an empty one, must give no output at all, not even the header.
  EXPECT_EQ(unified_diff("x.rs", "abc\n", {}), "");
  EXPECT_EQ(unified_diff("x.rs", "abc\n", {{1, 1}}), "");
  // Git ends a name containing a space with a tab on the --- and +++ lines, but not on the first
  // line. The three header lines are 29, 14 and 14 bytes long, 57 together.
  EXPECT_EQ(unified_diff("x y.rs", "abc\n", {{0, 1}}).substr(0, 57),
            "diff --git a/x y.rs b/x y.rs\n--- a/x y.rs\t\n+++ b/x y.rs\t\n");
}

// Random texts of short lines (LF or CRLF, perhaps a byte-order mark, perhaps
// no final line feed) with random ranges deleted.
struct RandomCase {
  // The text before the deletions, in bytes.
  std::string text;
  // Ascending ranges that do not overlap, though they may touch or be empty.
  std::vector<RemovalRange> removed;
};

RandomCase random_case(std::mt19937& random) {
  // The pieces are few and short so that neighbouring lines are often equal or blank, and a
  // deletion often leaves a line like one beside it.
  static const char* const pieces[] = {"a", "bb", "", "  x,", "}"};
  // Gives a number from 0 to n - 1, so n must be at least 1.
  auto pick = [&random](size_t n) {
    return std::uniform_int_distribution<size_t>(0, n - 1)(random);
  };
  RandomCase c;
  if (pick(4) == 0) c.text = "\xEF\xBB\xBF";
  const bool crlf = pick(3) == 0;
  for (size_t lines = 1 + pick(40); lines > 0; --lines) {
    c.text += pieces[pick(std::size(pieces))];
    // Each line but the last gets its ending; the last goes without one about a third of the time.
    if (lines > 1 || pick(3) != 0) c.text += crlf ? "\r\n" : "\n";
  }
  std::vector<size_t> bounds;
  // The count is even, from 2 to 8, so the bounds pair up into one to four ranges.
  for (size_t n = 2 * (1 + pick(4)); n > 0; --n) {
    // Adding 1 lets a bound fall on the end of the text, and keeps the argument valid when the
    // text is empty.
    size_t bound = pick(c.text.size() + 1);
    // A bound of 1 or 2 would split the three-byte mark, so it moves to 0, while 3 stays. A range
    // from 0 to 3 therefore still deletes the mark whole.
    bounds.push_back(c.text.starts_with("\xEF") && bound < 3 ? 0 : bound);  // whole mark or none
  }
  std::sort(bounds.begin(), bounds.end());
  // Pairing neighbours after the sort is what keeps the ranges in order and apart: bounds 2, 5, 5,
  // 9 give {2, 5} and {5, 9}.
  for (size_t i = 0; i + 1 < bounds.size(); i += 2) c.removed.push_back({bounds[i], bounds[i + 1]});
  return c;
}

// Git serves as an independent judge: the diffs of 400 files are applied in one patch and the
// files are compared with what apply_removals gives for the same ranges. That checks line counts,
// missing final line feeds and CRLF together.
TEST(UnifiedDiff, GitApplyTurnsTheOldTextIntoTheNew) {
  TemporaryDirectory dir;
  ASSERT_TRUE(run_child("git", {"init", "-q", dir.path().string()}).exited_successfully());
  // A fixed seed repeats the same cases from run to run with the same standard library, so a
  // failure can be reproduced.
  std::mt19937 random(20240611);
  std::vector<std::string> expected;
  std::string patch;
  for (int i = 0; i < 400; ++i) {
    RandomCase c = random_case(random);
    std::string name = "f" + std::to_string(i) + ".rs";
    write_file(dir.path() / name, c.text);
    expected.emplace_back();
    // The new text is built directly from the ranges, without the diff, so the two ways can be
    // compared.
    ASSERT_FALSE(apply_removals(c.text, c.removed, expected.back()));
    // A case whose ranges change nothing should add nothing to the patch, and its file must then
    // stay as written.
    patch += unified_diff(name, c.text, c.removed);
  }
  write_file(dir.path() / "all.diff", patch);
  // The random lines contain blanks and carriage returns at line ends; nowarn keeps git from
  // commenting on them and applies them as they are.
  ChildRun apply =
      run_child("git", {"-C", dir.path().string(), "apply", "--whitespace=nowarn", "all.diff"});
  ASSERT_TRUE(apply.exited_successfully()) << apply.err;
  for (int i = 0; i < 400; ++i) {
    std::string name = "f" + std::to_string(i) + ".rs";
    EXPECT_EQ(file_content(dir.path() / name), expected[i]) << name;
  }
}

// The built tool on small trees; its output must match the golden files
// tests/data/golden/NAME.out and NAME.err (absent when empty). Run the tests
// with PRUNE_UPDATE_GOLDEN=1 to write them from the tool's output instead.
struct GoldenCase {
  const char* name;
  std::vector<std::string> args = {};
  TreeFiles files = {};  // tracked, in this order
  int status = 0;
  std::vector<std::string> rewritten_before_stop = {};
};
void PrintTo(const GoldenCase& c, std::ostream* out) {
  *out << c.name;
}

// This must stay above golden_cases: objects in one source file are initialised from top to
// bottom, and the table copies the text.
const std::string region_source = file_content(fs::path(PRUNE_TEST_DATA) / "region.rs");

const GoldenCase golden_cases[] = {
    {.name = "dry_run",
     .args = {"--dry-run"},
     .files = {{"crates/ir/src/region.rs", region_source},
               {"crates/crlf.rs",
                "struct MidRegion {\r\n    id: u32,\r\n    peak_memory: u64,\r\n}\r\n"
                "fn r() -> MidRegion {\r\n    MidRegion { id: 1, peak_memory: 2\r\n    }\r\n}"},
               {"device/bom.rs",
                "\xEF\xBB\xBF"
                "fn f() -> MidOperation { MidOperation { estimated_cycles: 1 } }\n"},
               {"device/unchanged.rs", "fn g() {}\n"}},
     .status = 0},
    {.name = "parse_error",
     .files = {{"crates/a.rs", "fn f() {\n\tlet x = \"\xE6\x97\xA5\xE6\x9C\xAC\" + ;\n}\n"}},
     .status = 101},
    {.name = "parse_error_after_byte_order_mark",
     .args = {"--dry-run"},
     .files = {{"device/b.rs",
                "\xEF\xBB\xBF"
                "fn f() { let = 1; }\r\n"}},
     .status = 101},
    {.name = "edit_leaves_text_that_does_not_parse",
     .files = {{"crates/a.rs",
                "fn f() -> MidRegion {\n    let a = MidRegion { id: 1, peak_memory: 2\n    };\n"
                "    MidRegion { peak_memory: 0 /* bytes */, id: 1 }\n}\n"}},
     .status = 101},
    {.name = "help", .args = {"--help"}, .status = 0},
    {.name = "unknown_argument", .args = {"--frobnicate"}, .status = 2},
    // Messages as JSON lines (--message-format=json); each case is also run without it, and
    // each line's "rendered" must be the text shown then, on the same stream.
    {.name = "json_parse_error_with_labels",
     .args = {"--message-format=json"},
     .files = {{"crates/a.rs", "fn f() {\n\tlet \xC3\xA9 = (1, [2);\n}\n"}},
     .status = 101},
    {.name = "json_stop_after_a_rewrite_at_the_end_of_a_file",
     .args = {"--message-format", "json"},
     .files = {{"crates/a.rs", "fn f() -> MidRegion { MidRegion { peak_memory: 1 } }\n"},
               {"crates/b.rs", "pub fn broken() {\n    let x = 1;\n"}},
     .status = 101,
     .rewritten_before_stop = {"crates/a.rs"}},
    {.name = "json_keep_going_with_notes",
     .args = {"--keep-going", "--message-format=json"},
     .files =
         {{"crates/a.rs",
           "\xEF\xBB\xBF"
           "fn f() -> MidRegion {\r\n    MidRegion { peak_memory: 0 /* b */, id: 1 }\r\n}\r\n"},
          {"crates/c.rs", "fn g() -> MidOperation { MidOperation { estimated_cycles: 1 } }\n"}},
     .status = 1},
    {.name = "json_leftovers",
     .args = {"--leftovers", "--message-format=json"},
     .files =
         {{"crates/ir/src/region.rs", region_source},
          {"device/caf\xC3\xA9.rs",
           "fn f(r: MidRegion) -> u64 {\n\tlet \xE6\x97\xA5 = r.peak_memory; \xE6\x97\xA5\n}\n"}},
     .status = 1},
    {.name = "json_path_that_is_not_utf8",
     .args = {"--message-format=json"},
     .files = {{"crates/\xE9t\xE9.rs", "fn f() { let = 1; }\n"}},
     .status = 101},
    {.name = "json_usage_error", .args = {"--message-format=json", "-j", "0"}, .status = 2},
};

class Golden : public testing::TestWithParam<GoldenCase> {};

void expect_golden(const fs::path& path, const std::string& actual) {
  // A variable that is set but empty counts as unset, so the comparison still runs.
  if (const char* update = std::getenv("PRUNE_UPDATE_GOLDEN"); update && *update) {
    if (actual.empty()) {
      // Removing the file agrees with the comparison below, where a missing file reads as the
      // empty string.
      fs::remove(path);
    } else {
      write_file(path, actual);
    }
    // Nothing is compared in this mode, so the written files need to be looked over before they
    // are kept.
    return;
  }
  EXPECT_EQ(actual, file_content(path)) << "differs from " << path;
}

// The tool run with `args` at the top of a fresh git tree `tree` holding the case's files.
ChildRun run_in_tree(const GoldenCase& c, const fs::path& home, const fs::path& tree,
                     const std::vector<std::string>& args) {
  make_git_tree(tree, c.files);
  std::vector<std::string> command = {"env",
                                      "-u",
                                      "NO_COLOR",
                                      "-u",
                                      "GIT_DIR",
                                      "-u",
                                      "GIT_WORK_TREE",
                                      "HOME=" + home.string(),
                                      "GIT_CONFIG_NOSYSTEM=1",
                                      PRUNE_FIELDS_BINARY};
  command.insert(command.end(), args.begin(), args.end());
  return run_at_top(tree, command);
}

// The arguments without --message-format and its value.
std::vector<std::string> without_message_format(const std::vector<std::string>& args) {
  std::vector<std::string> kept;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--message-format") {
      ++i;
    } else if (!args[i].starts_with("--message-format=")) {
      kept.push_back(args[i]);
    }
  }
  return kept;
}

// `text` with each byte that is not UTF-8 replaced by U+FFFD, as JSON strings hold a path.
std::string as_utf8(std::string_view text) {
  std::string out;
  while (std::optional<size_t> bad = find_invalid_utf8(text)) {
    out.append(text.substr(0, *bad)).append("\xEF\xBF\xBD");
    text.remove_prefix(*bad + 1);
  }
  return out.append(text);
}

// A stream of the JSON format with each JSON line replaced by its "rendered" text, after
// checking that the line is one object with the members of the compiler's diagnostics.
std::string rendered_text(const std::string& stream) {
  std::string shown;
  size_t start = 0;
  while (start < stream.size()) {
    size_t end = stream.find('\n', start);
    end = end == std::string::npos ? stream.size() : end + 1;
    const std::string line = stream.substr(start, end - start);
    start = end;
    if (!line.starts_with("{")) {
      shown += line;
      continue;
    }
    std::optional<Json> message = JsonReader::parse(line);
    if (!message) {
      ADD_FAILURE() << "not JSON: " << line;
      continue;
    }
    EXPECT_EQ(message->keys(), (std::vector<std::string>{"$message_type", "message", "code",
                                                         "level", "spans", "children", "rendered"}))
        << line;
    if (const Json* rendered = message->find("rendered")) shown += rendered->string;
  }
  return shown;
}

TEST_P(Golden, OutputMatches) {
  const GoldenCase& c = GetParam();
  TemporaryDirectory dir;
  const fs::path tree = dir.path() / "tree";
  ChildRun run = run_in_tree(c, dir.path(), tree, c.args);
  ASSERT_EQ(run.error, 0);
  EXPECT_EQ(run.describe_status(), "exit status " + std::to_string(c.status)) << run.err;
  const fs::path golden = fs::path(PRUNE_TEST_DATA) / "golden" / c.name;
  expect_golden(golden.string() + ".out", run.out);
  expect_golden(golden.string() + ".err", run.err);
  const std::vector<std::string> human_args = without_message_format(c.args);
  const bool writes = c.status <= 1 && (human_args.empty() ||
                                        human_args == std::vector<std::string>{"--keep-going"});
  for (const auto& [path, content] : c.files) {
    if (!writes && std::ranges::count(c.rewritten_before_stop, path) == 0) {
      EXPECT_EQ(file_content(tree / path), content) << path;
    }
  }
  if (human_args.size() == c.args.size()) return;
  ChildRun human = run_in_tree(c, dir.path(), dir.path() / "human", human_args);
  EXPECT_EQ(human.describe_status(), run.describe_status());
  EXPECT_EQ(rendered_text(run.out), as_utf8(human.out));
  EXPECT_EQ(rendered_text(run.err), as_utf8(human.err));
}

INSTANTIATE_TEST_SUITE_P(Ux, Golden, testing::ValuesIn(golden_cases), case_tables::ByName());

}  // namespace
