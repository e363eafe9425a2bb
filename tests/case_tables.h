// What the tables of cases share: a case named for its test, Rust snippets wrapped in the
// smallest file that holds them, and the text pruning leaves of a snippet.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "base/line_table.h"
#include "migration/pruning.h"

namespace case_tables {

// A snippet and the text it must become.
struct EditCase {
  const char* name;
  std::string source;
  std::string expected;  // equal to `source` when nothing may change
};

// `body` as the one statement of a function.
inline std::string in_fn(const std::string& body) {
  return "fn f() {\n    " + body + ";\n}\n";
}

// What pruning `source` leaves; a failure of the test where it does not parse, before or
// after the edit, so that a case shows where.
inline std::string pruned_text(const std::string& source, bool in_macros = false,
                               bool tidy = false) {
  FileOutcome outcome = prune_source(source, in_macros, tidy);
  if (const auto* failure = std::get_if<Unparsable>(&outcome)) {
    const std::string& failed = failure->edit ? failure->edit->edited : source;
    const base::Position at = base::LineTable(failed).position(failure->error.offset);
    ADD_FAILURE() << failure->error.message << " at " << at.line << ":" << at.column;
  }
  EXPECT_TRUE(std::holds_alternative<Unchanged>(outcome) || std::holds_alternative<Pruned>(outcome))
      << "outcome " << outcome.index();
  const auto* edit = std::get_if<Pruned>(&outcome);
  return edit != nullptr ? edit->edited : source;
}

// Names each test of a table after its case's `name`.
struct ByName {
  template <class Case>
  std::string operator()(const testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
};

}  // namespace case_tables
