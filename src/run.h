// The run: list the tracked files with git, prune each Rust source file in
// order, print the summary line. A dry run prints a diff instead of writing.
#pragma once

#include <string_view>
#include <vector>

// The lines of git's listing that end in ".rs", in order. Lines end at LF; a CR
// just before the LF is dropped; text after the last LF is a final line.
std::vector<std::string_view> rust_source_paths(std::string_view listing);

struct RunOptions {
  // Write nothing; print what a real run would change as a unified diff in
  // git's form, then "would update N files".
  bool dry_run = false;
};

// Does the whole run. Returns the exit status; a fatal failure ends the process
// from inside with status 101.
int run_prune_fields(const RunOptions& options = {});
