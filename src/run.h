// The run: list the tracked files with git, prune each Rust source file in
// order, print the summary line. A dry run prints a diff instead of writing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The paths in git's listing that end in ".rs", in order. Lines end at LF; a CR
// just before the LF is dropped; text after the last LF is a final line. A name
// git prints quoted (a tab, a quote, a byte outside ASCII) is unquoted first.
std::vector<std::string> rust_source_paths(std::string_view listing);

// A path as git quotes it, C-style inside double quotes, back to its bytes; none
// when `line` is not a well-formed quoted name.
std::optional<std::string> unquote_git_path(std::string_view line);

struct RunOptions {
  // Write nothing; print what a real run would change as a unified diff in
  // git's form, then "would update N files".
  bool dry_run = false;
};

// Does the whole run. Returns the exit status; a fatal failure ends the process
// from inside with status 101.
int run_prune_fields(const RunOptions& options = {});
