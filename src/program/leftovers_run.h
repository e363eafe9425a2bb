// --leftovers: instead of pruning, each file's places that still name a removed field are
// shown as warnings; the run prints them in listing order, then a count.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/line_table.h"
#include "migration/file_outcome.h"
#include "program/diagnostics.h"

// The warning for one leftover in the file at `path` whose text is `text`, with its line table;
// write it with render(diagnostic, Severity::warning, colour).
Diagnostic leftover_diagnostic(const Leftover& leftover, std::string path, std::string_view text,
                               const base::LineTable& lines);

// The warnings for all of a file's leftovers, rendered without colour.
std::string render_leftovers(const std::string& path, std::string_view text,
                             const Leftovers& leftovers);

// "3 places still name a removed field" and a line feed.
std::string leftovers_summary(uint64_t places);
