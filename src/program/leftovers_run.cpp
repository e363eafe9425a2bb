// The leftovers go to standard output without colour, as a listing a reader may keep.
#include "program/leftovers_run.h"

#include <utility>

Diagnostic leftover_diagnostic(const Leftover& leftover, std::string path, std::string_view text,
                               const base::LineTable& lines) {
  return Diagnostic{describe(leftover), locate(std::move(path), text, lines, leftover.offset), ""};
}

std::string render_leftovers(const std::string& path, std::string_view text,
                             const Leftovers& leftovers) {
  const base::LineTable lines(text);
  std::string shown;
  for (const Leftover& leftover : leftovers.places) {
    shown += render(leftover_diagnostic(leftover, path, text, lines), Severity::warning, false);
  }
  return shown;
}

std::string leftovers_summary(uint64_t places) {
  return std::to_string(places) + (places == 1 ? " place still names" : " places still name") +
         " a removed field\n";
}
