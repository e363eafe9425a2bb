// The fatal diagnostics about one file: text that does not parse, removals that
// would leave text that does not parse, and a rewrite that failed.
#pragma once

#include <string>
#include <string_view>

#include "migration/pruning.h"
#include "program/diagnostics.h"
#include "program/file_io.h"

// For a result that is neither unchanged nor pruned; `text` is the file as read.
Diagnostic unwritten_diagnostic(const std::string& path, std::string_view text,
                                const PruneResult& result);

// True for the results --keep-going reports and goes past: the text does not parse, or
// the edits would leave text that does not parse.
bool may_keep_going(const PruneResult& result);

// With --keep-going: the diagnostic, as an error on standard error, of a file left alone.
void report_left_alone(const std::string& path, std::string_view text, const PruneResult& result);

[[noreturn]] void die_unwritten(const std::string& path, std::string_view text,
                                const PruneResult& result);

[[noreturn]] void die_rewrite(const std::string& path, const RewriteFailure& failure);
