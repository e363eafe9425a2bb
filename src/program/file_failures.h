// The diagnostics about one file that the run cannot write: text that does not parse,
// removals that would leave text that does not parse or cannot be applied, and a rewrite
// that failed.
#pragma once

#include <string>
#include <string_view>

#include "migration/file_outcome.h"
#include "program/diagnostics.h"
#include "program/file_io.h"

// The error for a text that does not parse; `text` is the file as read.
Diagnostic unparsable_diagnostic(const std::string& path, std::string_view text,
                                 const Unparsable& failure);

// With --keep-going: the diagnostic, as an error on standard error, of a file left alone.
void report_left_alone(const std::string& path, std::string_view text, const Unparsable& failure);

[[noreturn]] void die_unparsable(const std::string& path, std::string_view text,
                                 const Unparsable& failure);

[[noreturn]] void die_unapplied(const std::string& path, const UnappliedRemovals& failure);

[[noreturn]] void die_rewrite(const std::string& path, const RewriteFailure& failure);
