// The edited text is assembled in one forward pass over the sorted ranges; this
// gives the same bytes as deleting them from the last to the first, in linear
// time, and keeps the original for restoring a failed write.
#include "migration/pruning.h"

#include <algorithm>
#include <utility>

#include "base/utf8.h"
#include "migration/tidy.h"
#include "syntax/parser.h"

namespace {

std::string describe(const RemovalRange& range) {
  return "[" + std::to_string(range.start) + ", " + std::to_string(range.end) + ")";
}

std::optional<std::string> check_range(std::string_view text, const RemovalRange& range) {
  if (range.start > range.end || range.end > text.size()) {
    return "removal range " + describe(range) + " does not lie within the text of " +
           std::to_string(text.size()) + " bytes";
  }
  for (size_t bound : {range.start, range.end}) {
    if (!is_char_boundary(text, bound)) {
      return "removal range " + describe(range) + " has a bound inside a multi-byte character";
    }
  }
  return std::nullopt;
}

// Sorted input in, the outermost disjoint ranges out (in place).
std::optional<std::string> drop_nested(std::vector<RemovalRange>& ranges) {
  size_t kept = 0;
  for (size_t i = 0; i < ranges.size(); ++i) {
    const RemovalRange& range = ranges[i];
    if (kept > 0) {
      RemovalRange& last = ranges[kept - 1];
      if (range.end <= last.end) continue;  // inside `last`: sorted, so range.start >= last.start
      if (range.start == last.start) {      // holds `last`, which sorted first for its earlier end
        last = range;
        continue;
      }
      if (range.start < last.end) {
        return "removal ranges " + describe(last) + " and " + describe(range) + " overlap";
      }
    }
    ranges[kept++] = range;
  }
  ranges.resize(kept);
  return std::nullopt;
}

// Keeps the bytes between sorted, disjoint `ranges`.
void splice(std::string_view text, const std::vector<RemovalRange>& ranges, std::string& edited) {
  size_t removed_bytes = 0;
  for (const RemovalRange& range : ranges) removed_bytes += range.end - range.start;
  edited.clear();
  edited.reserve(text.size() - removed_bytes);
  size_t kept_from = 0;
  for (const RemovalRange& range : ranges) {
    edited.append(text, kept_from, range.start - kept_from);
    kept_from = range.end;
  }
  edited.append(text, kept_from);
}

}  // namespace

std::optional<std::string> normalize_removals(std::string_view text,
                                              std::vector<RemovalRange>& ranges) {
  for (const RemovalRange& range : ranges) {
    if (auto fault = check_range(text, range)) return fault;
  }
  std::sort(ranges.begin(), ranges.end(), [](const RemovalRange& a, const RemovalRange& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  return drop_nested(ranges);
}

std::optional<std::string> apply_removals(std::string_view text, std::vector<RemovalRange> ranges,
                                          std::string& edited) {
  if (auto fault = normalize_removals(text, ranges)) return fault;
  splice(text, ranges, edited);
  return std::nullopt;
}

size_t original_offset(const std::vector<RemovalRange>& removed, size_t edited_offset) {
  size_t offset = edited_offset;
  for (const RemovalRange& range : removed) {
    if (range.start > offset) break;
    offset += range.end - range.start;
  }
  return offset;
}

size_t edited_offset(const std::vector<RemovalRange>& removed, size_t original_offset) {
  size_t gone = 0;
  for (const RemovalRange& range : removed) {
    if (range.start >= original_offset) break;
    if (original_offset < range.end) return range.start - gone;
    gone += range.end - range.start;
  }
  return original_offset - gone;
}

FileOutcome prune_source(std::string_view text, bool in_macros, bool tidy, FileFacts* facts) {
  if (!text_names_removal_type(text)) {
    // Nothing can match, but the file must still be valid.
    if (auto error = syntax::check_any_edition(text)) return Unparsable{std::move(*error), {}};
    return Unchanged{};
  }
  Pruned edit;
  std::vector<size_t> macro_groups;
  std::vector<syntax::MacroArgumentForm> macro_forms;
  {
    syntax::Tree tree;
    if (auto error = syntax::parse_any_edition(text, tree)) {
      return Unparsable{std::move(*error), {}};
    }
    if (!mentions_removal_type(tree)) return Unchanged{};
    Edits edits(text);
    edits.in_macros = in_macros;
    edits.with_facts = tidy;
    edits.file_facts = facts;
    edits.walk_file(tree);
    edit.removed = tidy ? tidy_removals(text, edits.ranges, edits.facts) : std::move(edits.ranges);
    macro_groups = std::move(edits.edited_macro_groups);
    macro_forms = std::move(edits.edited_macro_forms);
    if (auto fault = normalize_removals(text, edit.removed)) {
      return UnappliedRemovals{std::move(*fault)};
    }
    if (facts) {
      find_file_facts(tree, edit.removed, in_macros, *facts);
      count_left(tree, edit.removed, *facts);
    }
  }
  if (edit.removed.empty()) return Unchanged{};
  splice(text, edit.removed, edit.edited);
  std::optional<syntax::SyntaxError> error;
  if (macro_groups.empty()) {
    error = syntax::check_any_edition(edit.edited);
  } else {
    // The argument lists are checked on the edited tree, so this one needs building.
    syntax::Tree edited;
    error = syntax::parse_any_edition(edit.edited, edited);
    if (!error) error = check_edited_macros(edited, edit.removed, macro_groups, &macro_forms);
  }
  if (error) return Unparsable{std::move(*error), std::move(edit)};
  return edit;
}

FileOutcome list_leftovers(std::string_view text, FileFacts* facts) {
  if (!text_names_removed_field(text)) {
    // Nothing can be left, but the file must still be valid, as in a run that prunes.
    if (auto error = syntax::check_any_edition(text)) return Unparsable{std::move(*error), {}};
    return Unchanged{};
  }
  syntax::Tree tree;
  if (auto error = syntax::parse_any_edition(text, tree)) return Unparsable{std::move(*error), {}};
  if (facts && mentions_removal_type(tree)) {
    Edits edits(text);
    edits.file_facts = facts;
    edits.walk_file(tree);
    // The ranges of a run that would prune are not applied; nested ones are dropped all the same.
    if (!normalize_removals(text, edits.ranges)) find_file_facts(tree, edits.ranges, false, *facts);
  }
  std::vector<Leftover> places = find_leftovers(tree);
  if (places.empty()) return Unchanged{};
  return Leftovers{std::move(places)};
}
