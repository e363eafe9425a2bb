// The default mode: each pruned file is rewritten in place, then "updated N files".
#pragma once

#include <cstdint>
#include <string>

#include "program/file_sink.h"

class InPlaceRewrite : public FileSink {
 public:
  // A failed write is fatal, and says what became of the file.
  bool take(const std::string& path, const ProcessedFile& file) override;
  // The summary line must be seen: failing to write it is fatal too.
  bool finish(const RunTally& tally) override;

 private:
  int32_t rewritten_ = 0;
};
