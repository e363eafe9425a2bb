// What the tables of cases share: a case named for its test, and Rust snippets wrapped in the
// smallest file that holds them.
#pragma once

#include <gtest/gtest.h>

#include <string>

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

// Names each test of a table after its case's `name`.
struct ByName {
  template <class Case>
  std::string operator()(const testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
};

}  // namespace case_tables
