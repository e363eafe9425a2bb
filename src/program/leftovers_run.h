// --leftovers: instead of pruning, each file's places that still name a removed field are
// shown as warnings; the run prints them in listing order, then a count.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "migration/leftovers.h"
#include "migration/pruning.h"
#include "program/diagnostics.h"

struct LeftoverListing {
  uint64_t places = 0;
  std::string shown;  // the warnings, rendered without colour
};

// Parses `text`, the file at `path`, and fills `listing` with its leftovers. The result is
// unchanged, or parse_failed for a text that does not parse (then `listing` stays empty).
PruneResult list_leftovers(const std::string& path, std::string_view text,
                           LeftoverListing& listing);

// The warning for one leftover in the file at `path` whose text is `text`, with its line table;
// write it with render(diagnostic, Severity::warning, colour).
Diagnostic leftover_diagnostic(const Leftover& leftover, std::string path, std::string_view text,
                               const base::LineTable& lines);

// "3 places still name a removed field" and a line feed.
std::string leftovers_summary(uint64_t places);
