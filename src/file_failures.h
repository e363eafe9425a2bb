// The fatal diagnostics about one file: text that does not parse, removals that
// would leave text that does not parse, and a rewrite that failed.
#pragma once

#include <string>
#include <string_view>

#include "file_io.h"
#include "pruning.h"

// For a result that is neither unchanged nor pruned; `text` is the file as read.
[[noreturn]] void die_unwritten(const std::string& path, std::string_view text,
                                const PruneResult& result);

[[noreturn]] void die_rewrite(const std::string& path, const RewriteFailure& failure);
