// What the per-file step made of one text: exactly one of a few kinds, each holding what its
// consumers need and nothing else. Positions are byte offsets; base::LineTable turns them into
// lines and columns where they are shown.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "migration/edits.h"
#include "migration/leftovers.h"
#include "syntax/token.h"

// Nothing to remove, or nothing left that names a removed field: the file stays as it is.
struct Unchanged {};

// The fields are removed, and the edited text parses.
struct Pruned {
  std::string edited;                 // the text after the deletions
  std::vector<RemovalRange> removed;  // from the text as read: sorted, disjoint, not empty
};

// The places that still name a removed field, where the tool does not edit (--leftovers).
struct Leftovers {
  // In source order, not empty. Their names are views into the text they were found in,
  // which must stay where it is while they are read.
  std::vector<Leftover> places;
};

// A text that does not parse: the file as read, or the edit made of it.
struct Unparsable {
  syntax::SyntaxError error;   // its offsets are in the text that failed
  std::optional<Pruned> edit;  // the edit that failed; absent when the text as read did
};

// The collected ranges cannot be applied (they overlap, or cut a character): a fault of the
// collector, never of the file, so no run goes past it.
struct UnappliedRemovals {
  std::string fault;
};

using FileOutcome = std::variant<Unchanged, Pruned, Leftovers, Unparsable, UnappliedRemovals>;
