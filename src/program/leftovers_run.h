// --leftovers: instead of pruning, each file's places that still name a removed field are
// reported as warnings, in listing order, then counted.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "base/line_table.h"
#include "migration/file_outcome.h"
#include "program/diagnostics.h"
#include "program/file_sink.h"

class LeftoversListing : public FileSink {
 public:
  bool take(const std::string& path, const ProcessedFile& file) override;
  // Leftovers found make the exit status 1.
  bool finish(const RunTally& tally) override;

 private:
  uint64_t places_ = 0;
  std::set<std::pair<dev_t, ino_t>> listed_;
};

// The warning for one leftover in the file at `path`, whose text `locator` locates places in.
Diagnostic leftover_diagnostic(const Leftover& leftover, std::string path, Locator& locator);

// "3 places still name a removed field" and a line feed.
std::string leftovers_summary(uint64_t places);
