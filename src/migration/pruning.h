// The per-file step between reading and writing: parse, collect the removal ranges, delete
// them and check that the result still parses, or list the leftovers. No I/O, so files can be
// handled in any order or on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "migration/edits.h"
#include "migration/file_facts.h"
#include "migration/file_outcome.h"

// Parses `text`, removes the fields and checks that the edit still parses: Unchanged, Pruned,
// Unparsable or UnappliedRemovals. With `in_macros`, struct literals in macro arguments that
// read as code are pruned too (Edits::in_macros), and each argument list that lost a field
// must still read as code. With `tidy`, the ranges are widened by tidy_removals
// (migration/tidy.h) before they are applied.
// With `facts`, what the file tells about the run as a whole is left there
// (migration/file_facts.h), the places still naming a removed field after the edit included.
FileOutcome prune_source(std::string_view text, bool in_macros = false, bool tidy = false,
                         FileFacts* facts = nullptr);

// Parses `text` and finds the places that still name a removed field: Unchanged, Leftovers,
// or Unparsable for a text that does not parse (a run that prunes would refuse it too). With
// `facts`, the facts of a run without options on this text are left there, but `left`: the
// places are listed instead.
FileOutcome list_leftovers(std::string_view text, FileFacts* facts = nullptr);

// The offset in the text as read of the byte at `edited_offset` in the text
// left after deleting `removed` (sorted and disjoint). An offset at a deletion
// point maps past the deleted bytes, to the byte that follows them.
size_t original_offset(const std::vector<RemovalRange>& removed, size_t edited_offset);

// The other way: the offset in the edited text of the byte at `original_offset` in the text as
// read; a deleted byte maps to where its deletion is.
size_t edited_offset(const std::vector<RemovalRange>& removed, size_t original_offset);

// Deletes `ranges` from `text` into `edited`. The ranges are sorted by start and
// then end, and one that lies wholly inside another is dropped (deleting the
// outer one deletes it too). Returns a description of the fault, with `edited`
// unspecified, when a range does not lie within the text, a bound falls inside
// a multi-byte character, or two ranges overlap without one holding the other.
std::optional<std::string> apply_removals(std::string_view text, std::vector<RemovalRange> ranges,
                                          std::string& edited);

// The checks, sorting and dropping of nested ranges of apply_removals alone:
// `ranges` becomes the disjoint ranges that deleting them removes.
std::optional<std::string> normalize_removals(std::string_view text,
                                              std::vector<RemovalRange>& ranges);
