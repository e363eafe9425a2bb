/*
 * Writes each pruned file as it is taken, and remembers which of them held uncommitted changes.
 * That list is drained into one warning, either at the normal close or just before a fatal stop,
 * and the count goes into the summary line.
 */
#include "program/in_place_rewrite.h"

#include <unistd.h>

#include <utility>

#include "program/diagnostics.h"
#include "program/file_failures.h"
#include "program/file_io.h"
#include "program/reporter.h"

bool InPlaceRewrite::take(const std::string& path, const ProcessedFile& file) {
  const auto* edit = std::get_if<Pruned>(&file.outcome);
  if (edit == nullptr) return false;
  // Asked before the write, so that git cannot take the run's own edit for the user's.
  const bool over_changes = file.read.regular && changes_.held_changes(path, file.read.identity);
  if (auto failure = rewrite_in_place(path, edit->edited, file.read.text)) {
    // Must come first, as die_rewrite does not return.
    stopping();
    die_rewrite(path, *failure);
  }
  // Reached only after a complete write, so a failed file is never counted.
  count_rewritten_file();
  ++rewritten_;
  if (over_changes) over_changes_.push_back(path);
  return true;
}

void InPlaceRewrite::stopping() {
  for (const Diagnostic& warning : closing_warnings())
    reporter().report(warning, Severity::warning);
}

std::vector<Diagnostic> InPlaceRewrite::closing_warnings() {
  std::vector<Diagnostic> warnings;
  if (auto warning = uncommitted_changes_warning(over_changes_, false))
    warnings.push_back(std::move(*warning));
  // Emptied so that a later call does not name the same files again.
  over_changes_.clear();
  return warnings;
}

bool InPlaceRewrite::finish(const RunTally&) {
  const std::string summary = "updated " + std::to_string(rewritten_) + " files\n";
  if (int error = write_fully(STDOUT_FILENO, summary)) {
    die("cannot write the summary line to standard output: " + describe_os_error(error));
  }
  return false;
}
