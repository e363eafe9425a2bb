// The per-file work between reading and writing: parse, collect the removal
// ranges, delete them and check that the result still parses. No I/O, so files
// can be handled in any order or on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/line_table.h"
#include "migration/edits.h"
#include "syntax/parser.h"

struct PruneResult {
  enum class Outcome {
    unchanged,            // nothing to remove
    pruned,               // `edited` holds the new text
    parse_failed,         // the text as read does not parse
    bad_ranges,           // the collected ranges cannot be applied
    edited_parse_failed,  // the text after the deletions does not parse
  };
  Outcome outcome = Outcome::unchanged;
  // The text after the deletions: when pruned, and when it failed to parse.
  std::string edited;
  // What was deleted from the text as read, sorted and disjoint: when pruned,
  // and when the edited text failed to parse.
  std::vector<RemovalRange> removed;
  // For the parse failures: where, in the text that failed, and the parser's message.
  // For bad ranges: what is wrong with them.
  base::Position position;
  size_t offset = 0;  // `position` as a byte offset
  std::string message;
  // The parser's labels: beside `offset`, and other places with theirs.
  std::string label;
  std::vector<syntax::SyntaxLabel> others;
};

// With `in_macros`, struct literals in macro arguments that read as code are pruned too
// (Edits::in_macros), and each argument list that lost a field must still read as code. With
// `tidy`, the ranges are widened by tidy_removals (migration/tidy.h) before they are applied.
PruneResult prune_source(std::string_view text, bool in_macros = false, bool tidy = false);

// The result for a text that does not parse, with the parser's error.
PruneResult parse_failed(std::string_view text, const syntax::SyntaxError& error);

// The offset in the text as read of the byte at `edited_offset` in the text
// left after deleting `removed` (sorted and disjoint). An offset at a deletion
// point maps past the deleted bytes, to the byte that follows them.
size_t original_offset(const std::vector<RemovalRange>& removed, size_t edited_offset);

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
