// The places are located where they are reported, with one line table per file.
#include "program/leftovers_run.h"

#include <utility>
#include <vector>

#include "program/reader_output.h"
#include "program/reporter.h"

bool LeftoversListing::take(const std::string& path, const ProcessedFile& file) {
  const auto* leftovers = std::get_if<Leftovers>(&file.outcome);
  if (leftovers == nullptr) return false;
  // Under a second name (a link) its places are the same places.
  if (file.read.regular && !listed_.insert(file.read.identity).second) return false;
  const std::string_view text = file.read.text;
  const base::LineTable lines(text);
  Locator locator(text, lines);
  std::vector<Diagnostic> places;
  places.reserve(leftovers->places.size());
  for (const Leftover& leftover : leftovers->places) {
    places.push_back(leftover_diagnostic(leftover, path, locator));
  }
  reporter().leftovers(places);
  places_ += places.size();
  return false;
}

bool LeftoversListing::finish(const RunTally&) {
  write_for_reader(leftovers_summary(places_), "the summary line");
  return places_ > 0;
}

Diagnostic leftover_diagnostic(const Leftover& leftover, std::string path, Locator& locator) {
  return Diagnostic{describe(leftover), locator.locate(std::move(path), leftover.offset), ""};
}

std::string leftovers_summary(uint64_t places) {
  return std::to_string(places) + (places == 1 ? " place still names" : " places still name") +
         " a removed field\n";
}
