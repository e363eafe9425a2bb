// Resource exhaustion ends the run with a diagnostic and status 101, never a signal.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "temporary_directory.h"

namespace {

TEST(Limits, OutOfMemoryIsAFatalDiagnosticNotAnAbort) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer needs far more address space than the limit allows";
#endif
  TemporaryDirectory tree;
  std::string big = "fn f() {\n";
  for (int i = 0; i < 2000000; ++i) big += "    let x = (1, 2, 3, 4);\n";
  big += "}\n";
  write_file(tree.path() / "crates" / "big.rs", big);
  const std::string dir = tree.path().string();
  std::string setup = "cd '" + dir + "' && git init -q && git add -A >/dev/null 2>&1";
  ASSERT_EQ(std::system(setup.c_str()), 0);
  // 400 MB of address space: enough to start (the worker's stack is reserved, not used), far
  // too little for the tokens of a 52 MB file.
  std::string command =
      "cd '" + dir + "' && ulimit -v 400000 && '" PRUNE_FIELDS_BINARY "' >out.txt 2>err.txt";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 101);
  EXPECT_NE(file_content(tree.path() / "err.txt").find("out of memory"), std::string::npos);
  EXPECT_EQ(file_content(tree.path() / "out.txt"), "");
}

}  // namespace
