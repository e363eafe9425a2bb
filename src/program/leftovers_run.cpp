// The warnings are rendered on the worker that found them; only printing them is left to the
// thread that keeps the listing order.
#include "program/leftovers_run.h"

#include "migration/edits.h"
#include "migration/leftovers.h"
#include "syntax/parser.h"

PruneResult list_leftovers(const std::string& path, std::string_view text,
                           LeftoverListing& listing) {
  if (!text_names_removed_field(text)) {
    // Nothing can be left, but the file must still be valid, as in a run that prunes.
    if (auto error = syntax::check_any_edition(text)) return parse_failed(text, *error);
    return {};
  }
  syntax::Tree tree;
  if (auto error = syntax::parse_any_edition(text, tree)) return parse_failed(text, *error);
  std::optional<base::LineTable> lines;
  for (const Leftover& leftover : find_leftovers(tree)) {
    if (!lines) lines.emplace(text);
    listing.shown +=
        render(leftover_diagnostic(leftover, path, text, *lines), Severity::warning, false);
    ++listing.places;
  }
  return {};
}

Diagnostic leftover_diagnostic(const Leftover& leftover, std::string path, std::string_view text,
                               const base::LineTable& lines) {
  return Diagnostic{describe(leftover), locate(std::move(path), text, lines, leftover.offset), ""};
}

std::string leftovers_summary(uint64_t places) {
  return std::to_string(places) + (places == 1 ? " place still names" : " places still name") +
         " a removed field\n";
}
