// Test entry point: every test runs on a thread with the tool's big stack,
// because the parser under test recurses a few thousand levels deep.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "base/big_stack.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  int status = 1;
  if (int error = run_with_big_stack([&status] { status = RUN_ALL_TESTS(); })) {
    std::fprintf(stderr, "cannot start the test thread: %s\n", std::strerror(error));
    return 1;
  }
  return status;
}
