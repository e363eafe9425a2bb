// What the run does with each file that parses, in listing order: one implementation per mode
// (rewriting in place, the dry run's preview, the leftovers listing), chosen once. A new mode
// is a new sink; the run's shared part (the order, the link checks, the stop at a failure)
// stays as it is.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "program/diagnostics.h"
#include "program/link_guard.h"
#include "program/process_file.h"
#include "program/run.h"
#include "program/uncommitted_changes.h"

// What every mode counts, for the summary line and the exit status.
struct RunTally {
  uint64_t left_alone = 0;  // files --keep-going reported and went past
};

class FileSink {
 public:
  virtual ~FileSink() = default;

  // A file read whole whose text parses: its outcome is Unchanged, Pruned or Leftovers.
  // Returns true when the sink wrote the file: a name listed later that leads to the same
  // file is then read again.
  virtual bool take(const std::string& path, const ProcessedFile& file) = 0;

  // The warnings about the files the sink took as a whole, such as those rewritten over
  // uncommitted changes: the run prints them with its own, before the note that counts them.
  virtual std::vector<Diagnostic> closing_warnings() { return {}; }

  // Prints the summary line. Returns true when the run found what the user has to act on,
  // which makes the exit status 1.
  virtual bool finish(const RunTally& tally) = 0;

  // The run is about to stop at a failure: what the sink must say of the files it already
  // took goes out first.
  virtual void stopping() {}
};

// The sink of the mode `options` name. The top of the working tree is asked of `toplevel`
// only by a mode that names files from it. A real or dry run asks `changes` (which outlives
// the sink) which files held uncommitted changes; --leftovers, which rewrites nothing, needs none.
std::unique_ptr<FileSink> choose_sink(const RunOptions& options, SharedToplevel& toplevel,
                                      UncommittedChanges* changes);
