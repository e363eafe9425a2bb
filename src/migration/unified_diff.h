// The preview of a run: unified diffs in git's form, for a file whose new text
// is its old text with byte ranges deleted.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "migration/edits.h"

// A path as git writes it in diff headers: unchanged, or in double quotes with
// C escapes when it holds a quote, a backslash, a control or a non-ASCII byte.
std::string quote_diff_path(std::string_view path);

// The diff that turns `original` into `original` without `removed` (sorted and
// disjoint, as Pruned::removed): "diff --git", "---" and "+++" headers
// naming a/PATH and b/PATH, then hunks with `context` lines of context. Empty
// when the ranges delete nothing.
std::string unified_diff(std::string_view path, std::string_view original,
                         const std::vector<RemovalRange>& removed, size_t context = 3);
