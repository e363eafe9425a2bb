// The warnings made of the run's facts (migration/run_facts.h), in the compiler's layout. A
// file's text is gone by the end of the run, so the places its facts may cite are located on the
// worker, while the text is at hand.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/line_table.h"
#include "migration/edits.h"
#include "migration/run_facts.h"
#include "program/diagnostics.h"

// The places one file's facts may cite, each located in its text.
struct FactLocations {
  std::vector<std::pair<size_t, SourceLocation>> by_offset;  // sorted by offset

  const SourceLocation* find(size_t offset) const;
};

// Locates every place `facts` may cite in `text`, the file at `path`. With `removed`, `text` is
// what deleting those ranges left of the text the facts were found in, to be written over the
// file: the places are located where they now are, as the file will read after the run.
FactLocations locate_facts(const std::string& path, std::string_view text, const FileFacts& facts,
                           const std::vector<RemovalRange>* removed = nullptr);

// The warning as a diagnostic; `file_locations(i)` gives the places of the file at index i of
// the listing, located by locate_facts.
Diagnostic fact_diagnostic(const FactWarning& warning,
                           const std::function<const FactLocations&(size_t)>& file_locations);
