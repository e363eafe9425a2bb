// The one table that turns byte offsets into lines and columns.
#include "base/line_table.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

TEST(LineTable, CountsLinesByLineFeedsAlone) {
  struct Case {
    std::string_view text;
    std::vector<size_t> starts;  // of every line, then the size of the text
  };
  const Case cases[] = {
      {"", {0, 0}},
      {"a", {0, 1}},
      {"a\n", {0, 2, 2}},  // a final line feed starts an empty line
      {"ab\ncd", {0, 3, 5}},
      {"\n\n", {0, 1, 2, 2}},
      {"a\r\nb\rc", {0, 3, 6}},  // a carriage return ends no line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    const base::LineTable lines(c.text);
    ASSERT_EQ(lines.line_count() + 1, c.starts.size());
    for (size_t k = 0; k <= lines.line_count(); ++k) EXPECT_EQ(lines.line_start(k), c.starts[k]);
    for (size_t k = 0; k < lines.line_count(); ++k) {
      // A line ends at its line feed, the last one at the end of the text.
      const size_t end = k + 1 < lines.line_count() ? c.starts[k + 1] - 1 : c.text.size();
      EXPECT_EQ(lines.line_end(k), end);
      for (size_t offset = c.starts[k]; offset < c.starts[k + 1]; ++offset) {
        EXPECT_EQ(lines.line_index(offset), k);
        EXPECT_EQ(lines.position(offset), (base::Position{k + 1, offset - c.starts[k]}));
      }
    }
    EXPECT_EQ(lines.position(c.text.size()).line, lines.line_count());
  }
}

}  // namespace
