// The default mode: each pruned file is rewritten in place, then "updated N files".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "program/file_sink.h"
#include "program/uncommitted_changes.h"

class InPlaceRewrite : public FileSink {
 public:
  // `changes` says which files held uncommitted changes; it outlives the sink.
  explicit InPlaceRewrite(UncommittedChanges& changes) : changes_(changes) {}

  // A failed write is fatal, and says what became of the file.
  bool take(const std::string& path, const ProcessedFile& file) override;
  // The summary line must be seen: failing to write it is fatal too. Before it, the warning
  // about the files rewritten over changes of their own.
  std::vector<Diagnostic> closing_warnings() override;
  bool finish(const RunTally& tally) override;
  // That warning, before the stop: the files rewritten so far stay so.
  void stopping() override;

 private:
  int32_t rewritten_ = 0;
  UncommittedChanges& changes_;  // asked from the start, answered before the first write
  std::vector<std::string> over_changes_;
};
