// --dry-run: the stand-in for writing. The diff of each file a real run would rewrite goes to
// standard output, then "would update N files".
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

#include "program/file_sink.h"

class DryRunPreview : public FileSink {
 public:
  explicit DryRunPreview(std::string toplevel);

  // Prints the diff (a failure to write it is fatal). A file shown before under another listed
  // name (a link to it) is not shown again, nor counted: a real run would find nothing left.
  bool take(const std::string& path, const ProcessedFile& file) override;
  bool finish(const RunTally& tally) override;

 private:
  std::string name_in_diff(const std::string& path) const;

  std::string toplevel_;  // ends in '/'
  std::unordered_set<std::string> shown_;
  int32_t would_update_ = 0;
};
