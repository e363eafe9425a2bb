// --dry-run: the stand-in for writing. The diff of each file a real run would rewrite goes to
// standard output, then "would update N files".
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "program/file_sink.h"
#include "program/uncommitted_changes.h"

class DryRunPreview : public FileSink {
 public:
  // `changes` says which files held uncommitted changes; it outlives the sink.
  DryRunPreview(std::string toplevel, UncommittedChanges& changes);

  // Prints the diff (a failure to write it is fatal). A file shown before under another listed
  // name (a link to it) is not shown again, nor counted: a real run would find nothing left.
  bool take(const std::string& path, const ProcessedFile& file) override;
  // Before the summary line, the warning about the files a real run would rewrite over changes
  // of their own.
  std::vector<Diagnostic> closing_warnings() override;
  bool finish(const RunTally& tally) override;

 private:
  std::string name_in_diff(const std::string& path) const;

  std::string toplevel_;  // ends in '/'
  std::unordered_set<std::string> shown_;
  int32_t would_update_ = 0;
  UncommittedChanges& changes_;  // asked from the start, needed only at the end
  struct Rewrite {
    std::string path, name;  // as listed, and as in the diff
    UncommittedChanges::Identity identity;
  };
  std::vector<Rewrite> would_rewrite_;
};
