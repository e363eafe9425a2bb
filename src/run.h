// The run without arguments: list the tracked files with git, prune each Rust
// source file in order, print the summary line.
#pragma once

#include <string_view>
#include <vector>

// The lines of git's listing that end in ".rs", in order. Lines end at LF; a CR
// just before the LF is dropped; text after the last LF is a final line.
std::vector<std::string_view> rust_source_paths(std::string_view listing);

// Does the whole run. Returns the exit status; a fatal failure ends the process
// from inside with status 101.
int run_prune_fields();
