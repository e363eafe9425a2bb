// A fresh git work tree holding given files, and a command run at its top: how the tests that
// run the tool set up what it reads.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "program/child_process.h"
#include "temporary_directory.h"

using TreeFiles = std::vector<std::pair<std::string, std::string>>;  // path, content

// Makes `tree` a git repository with `files` written and added, in this order.
inline void make_git_tree(const std::filesystem::path& tree, const TreeFiles& files) {
  EXPECT_TRUE(run_child("git", {"init", "-q", tree.string()}).exited_successfully());
  for (const auto& [path, content] : files) {
    write_file(tree / path, content);
    EXPECT_TRUE(run_child("git", {"-C", tree.string(), "add", "--", path}).exited_successfully());
  }
}

// `command` (a program and its arguments) run with `tree` as its working directory.
inline ChildRun run_at_top(const std::filesystem::path& tree,
                           const std::vector<std::string>& command) {
  std::vector<std::string> args = {"-c", "cd \"$1\" && shift && exec \"$@\"", "sh", tree.string()};
  args.insert(args.end(), command.begin(), command.end());
  return run_child("sh", args);
}
