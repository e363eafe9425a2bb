#include "program/in_place_rewrite.h"

#include <unistd.h>

#include "program/diagnostics.h"
#include "program/file_failures.h"
#include "program/file_io.h"

bool InPlaceRewrite::take(const std::string& path, const ProcessedFile& file) {
  const auto* edit = std::get_if<Pruned>(&file.outcome);
  if (edit == nullptr) return false;
  if (auto failure = rewrite_in_place(path, edit->edited, file.read.text)) {
    die_rewrite(path, *failure);
  }
  count_rewritten_file();
  ++rewritten_;
  return true;
}

bool InPlaceRewrite::finish(const RunTally&) {
  const std::string summary = "updated " + std::to_string(rewritten_) + " files\n";
  if (int error = write_fully(STDOUT_FILENO, summary)) {
    die("cannot write the summary line to standard output: " + describe_os_error(error));
  }
  return false;
}
