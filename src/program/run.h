// The run: list the tracked Rust sources with git, check their links, read and
// prune them on worker threads, and in listing order write each changed file
// (or show its diff), then print the summary line.
#pragma once

inline constexpr unsigned max_jobs = 1024;

struct RunOptions {
  // Write nothing; print what a real run would change as a unified diff in
  // git's form, then "would update N files".
  bool dry_run = false;
  // Threads that read and prune files, 1 to max_jobs; 0 for one per CPU the
  // process may run on. With 1 the run does one file at a time on one thread.
  unsigned jobs = 0;
  // Also prune struct literals in the arguments of macro invocations that read as code.
  bool in_macros = false;
  // Also delete what the removals would leave behind (migration/tidy.h).
  bool tidy = false;
  // A file that does not parse, or would not after the removals, is reported and left
  // alone, and the run goes on; the exit status is then 1.
  bool keep_going = false;
  // Write nothing; show the places that still name a removed field, then their count. The
  // exit status is 1 when there are some.
  bool leftovers = false;
};

// Does the whole run. Returns the exit status (0, or 1 as the options above say); a fatal failure
// ends the process from inside with status 101.
int run_prune_fields(const RunOptions& options = {});
