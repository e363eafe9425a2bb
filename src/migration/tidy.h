// Tidy removals (--tidy): each field's range also takes what deleting the field alone would
// leave behind, so that where fields stood on lines of their own the diff is lines deleted and
// nothing else. The rules are those of the README's "A review-ready diff: --tidy".
#pragma once

#include <string_view>
#include <vector>

#include "migration/edits.h"

// `ranges` and `facts` are the collector's (Edits::ranges, Edits::facts), one fact for each
// range. Returns the widened ranges, sorted and disjoint. Against deleting `ranges`, deleting
// them differs only in blanks, line feeds, commas and the trailing line comment of a removed
// field. Ranges it cannot make sense of (outside the text, facts that do not match) come back
// as they are, for apply_removals to report.
std::vector<RemovalRange> tidy_removals(std::string_view text,
                                        const std::vector<RemovalRange>& ranges,
                                        const std::vector<RemovedFieldFacts>& facts);
