// The pieces of the warning about files that held changes of their own: git's NUL-separated
// listing read as bytes, and the message's counts and names.
#include "program/uncommitted_changes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(UncommittedChanges, ReadsGitsNulSeparatedPathsAsBytes) {
  using Paths = std::vector<std::string>;
  EXPECT_EQ(nul_separated_paths(""), Paths{});
  EXPECT_EQ(nul_separated_paths(std::string("a.rs\0b c.rs\0", 12)), (Paths{"a.rs", "b c.rs"}));
  // Nothing is quoted or unquoted: a tab, a line feed, a quote and a byte outside ASCII stay.
  EXPECT_EQ(nul_separated_paths(std::string("t\tab\n\"q\".rs\0caf\xC3\xA9.rs\0", 20)),
            (Paths{"t\tab\n\"q\".rs", "caf\xC3\xA9.rs"}));
  EXPECT_EQ(nul_separated_paths("last"), Paths{"last"});  // an unterminated last path
}

TEST(UncommittedChanges, WarningNamesTenFilesThenCountsTheRest) {
  EXPECT_FALSE(uncommitted_changes_warning({}, false));
  const auto one = uncommitted_changes_warning({"crates/a.rs"}, false);
  ASSERT_TRUE(one);
  EXPECT_EQ(render(*one, Severity::warning, false),
            "prune_fields: warning: 1 rewritten file had uncommitted changes: crates/a.rs\n"
            " = note: the run kept those changes, but undoing it with `git checkout --` would now "
            "drop them too; `git diff` shows both\n");
  std::vector<std::string> many;
  for (int i = 0; i < 13; ++i) many.push_back("crates/" + std::to_string(i) + ".rs");
  const auto dry = uncommitted_changes_warning(many, true);
  ASSERT_TRUE(dry);
  EXPECT_EQ(dry->message,
            "13 files a real run would rewrite have uncommitted changes: crates/0.rs, crates/1.rs, "
            "crates/2.rs, crates/3.rs, crates/4.rs, crates/5.rs, crates/6.rs, crates/7.rs, "
            "crates/8.rs, crates/9.rs and 3 more");
  EXPECT_EQ(dry->note,
            "a real run keeps those changes, but undoing it with `git checkout --` would then drop "
            "them too; commit or stash them first");
}

}  // namespace
