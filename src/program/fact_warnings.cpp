// Only the places a warning can name are located: a few per file that has facts at all.
#include "program/fact_warnings.h"

#include <algorithm>

#include "migration/pruning.h"

// Binary search, so `by_offset` must stay sorted with one entry per offset, as locate_facts builds
// it. An offset that was not collected gives null; the pointer lives only as long as this object's
// entries.
const SourceLocation* FactLocations::find(size_t offset) const {
  auto at = std::lower_bound(by_offset.begin(), by_offset.end(), offset,
                             [](const auto& entry, size_t o) { return entry.first < o; });
  return at != by_offset.end() && at->first == offset ? &at->second : nullptr;
}

FactLocations locate_facts(const std::string& path, std::string_view text, const FileFacts& facts,
                           const std::vector<RemovalRange>* removed) {
  std::vector<size_t> offsets;
  for (const FileFacts::Removals& removals : facts.literals) offsets.push_back(removals.first);
  for (const FileFacts::LiteralGroup& group : facts.literal_groups) offsets.push_back(group.first);
  for (const FileFacts::OtherType& other : facts.other_types) offsets.push_back(other.offset);
  for (const FileFacts::UneditedDefinition& unedited : facts.unedited_definitions) {
    offsets.push_back(unedited.definition.offset);
    for (const MacroDefinition::Field& field : unedited.definition.fields)
      offsets.push_back(field.offset);
  }
  for (const FileFacts::UnnamedParameter& parameter : facts.unnamed_parameters)
    offsets.push_back(parameter.offset);
  // Several facts may cite one offset. Sorting first lets `unique` drop every repeat, and gives
  // `by_offset` the order that `find` relies on.
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  FactLocations located;
  // A file without facts never pays for a line table.
  if (offsets.empty()) return located;
  const base::LineTable lines(text);
  Locator locator(text, lines);
  for (size_t offset : offsets) {
    // The key stays the offset in the text the facts came from, because warnings cite that one;
    // only the location is moved. If 10 bytes were removed before offset 50, the entry is keyed 50
    // but located at 40.
    const size_t at = removed ? edited_offset(*removed, offset) : offset;
    located.by_offset.emplace_back(offset, locator.locate(path, at));
  }
  return located;
}

Diagnostic fact_diagnostic(const FactWarning& warning,
                           const std::function<const FactLocations&(size_t)>& file_locations) {
  Diagnostic diagnostic{warning.message, std::nullopt, ""};
  const FactLocations& here = file_locations(warning.at.file);
  if (const SourceLocation* at = here.find(warning.at.offset)) diagnostic.location = *at;
  diagnostic.label = warning.label;
  // Secondary labels need a main place to hang on: without one they are dropped, while the message
  // and note remain.
  if (diagnostic.location) {
    for (const FactWarning::Other& other : warning.others) {
      if (const SourceLocation* at = here.find(other.offset))
        diagnostic.others.push_back({*at, other.label, false});
    }
  }
  for (const FactWarning::Piece& piece : warning.note) {
    diagnostic.note += piece.text;
    // A place that cannot be found adds nothing, so the note keeps just the piece's text.
    if (!piece.place) continue;
    const SourceLocation* at = file_locations(piece.place->file).find(piece.place->offset);
    if (at)
      diagnostic.note +=
          at->path + ":" + std::to_string(at->line) + ":" + std::to_string(at->column);
  }
  return diagnostic;
}
