// A reader that stops reading a dry run or the leftovers ends the run as it ends `git diff`;
// the summary line of a real run must be seen, so failing to write it stays fatal.
#include "program/run_tally.h"

#include <unistd.h>

#include <string>

#include "program/diagnostics.h"
#include "program/reader_output.h"

void RunTally::show(const std::string& path, std::string_view text, const Leftovers& leftovers) {
  write_for_reader(render_leftovers(path, text, leftovers), "the leftovers");
  leftover_places += leftovers.places.size();
}

int RunTally::finish(const RunOptions& options, int32_t rewritten) const {
  const bool found_leftovers = options.leftovers && leftover_places > 0;
  const int status = left_alone > 0 || found_leftovers ? 1 : 0;
  if (options.leftovers) {
    write_for_reader(leftovers_summary(leftover_places), "the summary line");
    return status;
  }
  const std::string summary = std::string(options.dry_run ? "would update " : "updated ") +
                              std::to_string(rewritten) + " files\n";
  if (options.dry_run) {
    write_for_reader(summary, "the summary line");
  } else if (int error = write_fully(STDOUT_FILENO, summary)) {
    die("cannot write the summary line to standard output: " + describe_os_error(error));
  }
  return status;
}
