// The dry run's stand-in for writing: the diff of each file a real run would
// rewrite goes to standard output.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "migration/file_outcome.h"

class DryRunPreview {
 public:
  explicit DryRunPreview(std::string toplevel);

  // Prints the diff (a failure to write it is fatal); false when the file was
  // shown before under another listed name (a link to it), where a real run
  // would find nothing left to remove.
  bool show(const std::string& path, std::string_view text, const Pruned& edit);

 private:
  std::string name_in_diff(const std::string& path) const;

  std::string toplevel_;  // ends in '/'
  std::unordered_set<std::string> shown_;
};
