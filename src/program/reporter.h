// The one point every warning, error and leftover the tool prints goes through. The layout is
// the reporter's: another output format (machine-readable messages) is one more implementation,
// installed once, and no caller changes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "program/diagnostics.h"

class Reporter {
 public:
  virtual ~Reporter() = default;

  // A warning, or an error the run goes past (--keep-going), on standard error.
  virtual void report(const Diagnostic& diagnostic, Severity severity) = 0;

  // One file's leftovers, as warnings in source order, on standard output: a listing a reader
  // may keep, or stop reading (reader_output.h).
  virtual void leftovers(const std::vector<Diagnostic>& places) = 0;

  // A bad argument, on standard error, with the usage lines after it.
  virtual void usage_error(const Diagnostic& diagnostic, std::string_view usage) = 0;

  // The bytes of the error that stops the run, when `rewritten` files were rewritten before
  // it; die() writes them to standard error unbuffered and ends the process. May run on any
  // thread.
  virtual std::string fatal(const Diagnostic& diagnostic, int64_t rewritten) const = 0;
};

// The reporter in use: the human layout (human_reporter.h) unless another was installed.
Reporter& reporter();

// Makes `chosen`, which must outlive the run, the reporter in use. Call it before any thread
// that may report starts.
void install_reporter(Reporter& chosen);
