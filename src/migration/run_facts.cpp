// What one file decides alone (another type in a file that lost literals, a definition left in
// a macro, a parameter no field names) is made into warnings as its facts arrive; what needs
// every file (a field no definition lost, an enum variant elsewhere) when all have.
#include "migration/run_facts.h"

#include <algorithm>
#include <utility>

namespace {

std::string code(std::string_view text) {
  return "`" + std::string(text) + "`";
}

// The word follows `n`, and only 1 takes the singular, so 0 reads as plural. Callers put the verb
// into the words where it has to agree: 1 gives "1 place still names", 3 gives "3 places still
// name".
std::string counted(uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// "`a`", "`a` and `b`", "`a`, `b` and `c`".
std::string listed(const std::vector<std::string_view>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    // The conditional is evaluated before `+=`. With three names, i = 1 adds a comma and i = 2,
    // the last, adds " and "; a single name gets no separator.
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += code(names[i]);
  }
  return text;
}

using Kind = FileFacts::OtherType::Kind;

}  // namespace

// Finds the row of this type and field by a linear search, or appends an empty one, so a pair has
// at most one row. A row made for a definition starts with no literals, which is why warnings()
// tests the count. Callers finish with the reference before they ask for another row, since an
// append may move the rows.
RunFacts::Row& RunFacts::row(std::string_view type, std::string_view field) {
  for (Row& row : rows_)
    if (row.type == type && row.field == field) return row;
  rows_.push_back(Row{type, field, false, false, 0, {}});
  return rows_.back();
}

// Folds one file's facts into the totals and words the warnings this file can settle alone.
// `facts` is taken by value because parts of it are moved into the members. Which literal counts
// as the first across files follows the order of the calls, not the value of `file`.
void RunFacts::add(size_t file, FileFacts facts) {
  left_ += facts.left;
  for (const FileFacts::Removals& removals : facts.definitions)
    row(removals.type, removals.field).definition_loses_it = true;
  for (const FileFacts::Pair& pair : facts.defined_without)
    row(pair.type, pair.field).defined_without_it = true;
  for (const FileFacts::Removals& removals : facts.literals) {
    Row& r = row(removals.type, removals.field);
    // A count of zero is the only sign that no place is recorded yet, so this test must come
    // before the count is raised.
    if (r.literals == 0) r.first_literal = {file, removals.first};
    r.literals += removals.count;
  }
  for (const FileFacts::LiteralGroup& group : facts.literal_groups) {
    auto same = std::find_if(qualified_.begin(), qualified_.end(), [&](const Qualified& q) {
      return q.type == group.type && q.qualifier == group.qualifier;
    });
    // A new entry starts at count 0 and falls through to the addition below, the same path a known
    // one takes. The iterator is taken again after push_back, as the old end no longer stands for
    // the new element.
    if (same == qualified_.end()) {
      qualified_.push_back({group.type, group.qualifier, 0, {file, group.first}});
      same = std::prev(qualified_.end());
    }
    same->count += group.count;
  }

  for (FileFacts::OtherType& other : facts.other_types) {
    // These wait for warnings(), because the literals that lost their fields may be in a file not
    // added yet. The entry is moved away here, so nothing after this may read `other`.
    if (other.kind == Kind::enum_variant || other.kind == Kind::union_type) {
      variants_.push_back({file, std::move(other)});
      continue;
    }
    // A `use` or `type` counts where this file's literals of that name lost fields: those
    // written by the name alone, as `ir::MidRegion { .. }` names ir's type whatever this file
    // calls MidRegion.
    uint64_t literals = 0;
    size_t first = 0;
    for (const FileFacts::LiteralGroup& group : facts.literal_groups) {
      if (group.type != other.type || !(group.qualifier.empty() || group.qualifier == "self"))
        continue;
      // Keeps the lowest offset, so the groups may come in any order. Groups with first 90 and
      // count 2, then first 40 and count 1, give first = 40 and literals = 3.
      if (literals == 0 || group.first < first) first = group.first;
      literals += group.count;
    }
    if (literals == 0) continue;
    FactWarning warning;
    warning.at = {file, other.offset};
    warning.message = other.kind == Kind::use_rename
                          ? code(other.type) + " in this file is " + code(other.origin) +
                                ": the struct literals of " + code(other.type) +
                                " that lost fields here may build it"
                          : code(other.type) + " in this file is an alias of " +
                                code(other.origin) + ": the struct literals of " +
                                code(other.type) + " that lost fields here may build it";
    warning.label = other.kind == Kind::use_rename ? "imported under this name" : "aliased here";
    warning.others.push_back({first, literals == 1 ? "this literal lost fields"
                                                   : "the first of the literals that lost fields"});
    warning.note.push_back({counted(literals, "struct literal", "struct literals") + " of " +
                                code(other.type) + " in this file lost fields; if " +
                                code(other.origin) +
                                " is not a struct whose fields the run removed, " +
                                (literals == 1 ? "it" : "they") + " will not compile",
                            std::nullopt});
    file_warnings_.push_back(std::move(warning));
  }

  for (FileFacts::UneditedDefinition& unedited : facts.unedited_definitions) {
    // Recorded before the option is looked at: warnings() cites these definitions in its notes
    // even when no warning of their own is made.
    in_macros_.push_back({file, unedited});
    if (options_.leftovers) continue;  // listed with the other places instead
    const MacroDefinition& definition = unedited.definition;
    std::vector<std::string_view> names;
    for (const MacroDefinition::Field& field : definition.fields) names.push_back(field.name);
    FactWarning warning;
    warning.at = {file, definition.offset};
    warning.message = "the definition of " + code(definition.type) + " inside a macro" +
                      (definition.in_macro_rules ? " definition" : "") + " keeps " + listed(names) +
                      ": the run does not edit it";
    for (const MacroDefinition::Field& field : definition.fields)
      warning.others.push_back({field.offset, "kept"});
    warning.note.push_back(
        {unedited.in_macros_edits_it
             ? "--in-macros edits definitions in macro arguments that read as items"
             : "the macro's tokens do not read as items, so the tool leaves them alone: remove "
               "the fields there by hand, or the literals that lost them will not compile",
         std::nullopt});
    file_warnings_.push_back(std::move(warning));
  }

  for (const FileFacts::UnnamedParameter& parameter : facts.unnamed_parameters) {
    // A lifetime's name carries its leading quote, and that alone tells the two kinds of parameter
    // apart here.
    const bool lifetime = parameter.name.starts_with('\'');
    FactWarning warning;
    warning.at = {file, parameter.offset};
    warning.message = (lifetime ? "lifetime parameter " : "type parameter ") +
                      code(parameter.name) + " of " + code(parameter.type) +
                      " is named by no field the run keeps";
    warning.label = "named only by " + listed(parameter.named_by) + ", removed";
    // A lifetime needs a type to stand in: `'a` gives `PhantomData<&'a ()>`, while `T` gives
    // `PhantomData<T>`.
    const std::string phantom = lifetime ? "PhantomData<&" + parameter.name + " ()>"
                                         : "PhantomData<" + parameter.name + ">";
    warning.note.push_back(
        {"the compiler refuses a parameter that no field uses (E0392): add a "
         "field of type `" +
             phantom + "` or drop the parameter",
         std::nullopt});
    file_warnings_.push_back(std::move(warning));
  }
}

// Adds the warnings that depend on all files to a copy of those add() made, and changes no member,
// so it may be called again. Call it after the last add(): literals from file 0 may look orphaned
// until file 3 brings the definition that lost the same field.
std::vector<FactWarning> RunFacts::warnings() const {
  std::vector<FactWarning> all = file_warnings_;

  // Literals that lost a field no definition lost.
  for (const Row& r : rows_) {
    // Either flag, set by any file, silences the row for the whole run, whichever file the
    // literals are in.
    if (r.literals == 0 || r.definition_loses_it || r.defined_without_it) continue;
    FactWarning warning;
    warning.at = r.first_literal;
    warning.message = code(r.field) + " is removed from " +
                      counted(r.literals, "struct literal", "struct literals") + " of " +
                      code(r.type) + " but from no struct definition";
    if (r.literals > 1) warning.label = "the first of them";
    warning.note.push_back(
        {"no definition of " + code(r.type) + " with " + code(r.field) +
             " is among the files the tool edits (it may be outside crates/ and device/, inside a "
             "macro invocation, or under another name): these literals will not compile unless "
             "the field is removed there too",
         std::nullopt});
    for (const InMacro& in_macro : in_macros_) {
      const MacroDefinition& definition = in_macro.definition.definition;
      if (definition.type != r.type) continue;
      auto has = std::find_if(definition.fields.begin(), definition.fields.end(),
                              [&](const MacroDefinition::Field& f) { return f.name == r.field; });
      if (has == definition.fields.end()) continue;
      // A note is built from pieces that read on as one sentence, hence the leading semicolon. The
      // place goes in a piece of its own with empty text. Only the first macro definition that
      // keeps the field is cited.
      warning.note.push_back({"; one inside a macro keeps it at ", std::nullopt});
      warning.note.push_back({"", FactPlace{in_macro.file, has->offset}});
      break;
    }
    all.push_back(std::move(warning));
  }

  // Enum variants and unions by a table type's name, with a field literals of that name lost.
  for (const Located& located : variants_) {
    const FileFacts::OtherType& other = located.other;
    std::vector<std::string_view> lost;
    const Row* first_row = nullptr;
    // Rows are unique by type and field, so a field is listed once for each time the variant or
    // union names it. `first_row` follows the order of `other.fields`, not that of the rows, and
    // stays valid because nothing here changes `rows_`.
    for (std::string_view field : other.fields) {
      for (const Row& r : rows_) {
        if (r.type != other.type || r.field != field || r.literals == 0) continue;
        lost.push_back(field);
        if (!first_row) first_row = &r;
      }
    }
    if (lost.empty()) continue;
    FactWarning warning;
    warning.at = {located.file, other.offset};
    const bool variant = other.kind == Kind::enum_variant;
    warning.message =
        (variant ? "enum " + code(other.origin) + " has a variant " + code(other.type) + " with "
                 : "union " + code(other.type) + " has ") +
        listed(lost) + ": struct literals of " + code(other.type) + " that lost it may build " +
        (variant ? "this variant" : "the union");
    warning.label = variant ? "this variant keeps " + listed(lost) : "";
    const Qualified* written = nullptr;
    // A literal written through the enum's own name, such as `Event::MidRegion { .. }` for origin
    // `Event`, can be tied to the variant, so its note says outright that it will not compile. A
    // union has no such path and takes the general note. add() keeps one entry per type and
    // qualifier, so at most one matches.
    for (const Qualified& q : qualified_)
      if (variant && q.type == other.type && q.qualifier == other.origin) written = &q;
    if (written) {
      warning.note.push_back({counted(written->count, "literal", "literals") + " lost fields as " +
                                  code(other.origin + "::" + std::string(other.type) + " { .. }") +
                                  " and will not compile; the first is at ",
                              std::nullopt});
      warning.note.push_back({"", written->first});
    } else {
      // Counts the literals of the first lost field alone, though the message above lists them
      // all: adding up the rows would count a literal that lost two fields twice.
      warning.note.push_back({counted(first_row->literals, "struct literal", "struct literals") +
                                  " of " + code(other.type) + " lost " + code(first_row->field) +
                                  "; those that build " + (variant ? "the variant" : "the union") +
                                  " will not compile; the first is at ",
                              std::nullopt});
      warning.note.push_back({"", first_row->first_literal});
    }
    all.push_back(std::move(warning));
  }

  // Puts the warnings in file and offset order. Being stable, it leaves those at the same place as
  // they were pushed: add()'s own first, then literals without a definition, then variants and
  // unions.
  std::stable_sort(all.begin(), all.end(), [](const FactWarning& a, const FactWarning& b) {
    return a.at.file != b.at.file ? a.at.file < b.at.file : a.at.offset < b.at.offset;
  });
  return all;
}

// Joins up to two parts with "; " and returns an empty string when there is neither a warning nor
// a place. With 2 warnings, 2 patterns and 1 `Self` literal it starts "2 warnings above; 3 places
// still name a removed field: 2 in patterns, 1 in a `Self` literal".
std::string summary_note(size_t warnings, const LeftoverCounts& left, bool in_macros) {
  std::string note;
  if (warnings > 0) note = counted(warnings, "warning", "warnings") + " above";
  if (left.total() == 0) return note;
  if (!note.empty()) note += "; ";
  note += counted(left.total(), "place still names", "places still name") + " a removed field: ";
  using Place = Leftover::Place;
  std::vector<std::string> kinds;
  std::string in_macro;
  // Each place is a field's name, and one literal or definition may hold several.
  auto in_places = [&](Place place, std::string_view one, std::string_view many) {
    return std::to_string(left[place]) + " in " + std::string(left[place] == 1 ? one : many);
  };
  if (left[Place::macro_literal] > 0)
    in_macro =
        in_places(Place::macro_literal, "a struct literal in a macro", "struct literals in macros");
  if (left[Place::macro_definition] > 0) {
    if (!in_macro.empty()) in_macro += " and ";
    in_macro +=
        in_places(Place::macro_definition, "a definition in a macro", "definitions in macros");
  }
  if (!in_macro.empty()) {
    // Literals are edited where their arguments read as expressions, definitions where they
    // read as items.
    const bool literals = left[Place::macro_literal] > 0;
    const bool definitions = left[Place::macro_definition] > 0;
    // Names only the readings that apply to the kinds present, so the hint does not speak of items
    // when just literals are left.
    const char* reading = literals && definitions ? "as code or as items"
                          : literals              ? "as code"
                                                  : "as items";
    // Both macro kinds share one entry so that this hint, placed after them, covers both. It is
    // left out when the option is already on.
    if (!in_macros)
      in_macro += std::string(" (--in-macros edits those whose arguments read ") + reading + ")";
    kinds.push_back(in_macro);
  }
  if (left[Place::pattern] > 0) kinds.push_back(in_places(Place::pattern, "a pattern", "patterns"));
  if (left[Place::self_literal] > 0)
    kinds.push_back(in_places(Place::self_literal, "a `Self` literal", "`Self` literals"));
  for (size_t i = 0; i < kinds.size(); ++i) note += (i > 0 ? ", " : "") + kinds[i];
  // Field accesses are not counted: --leftovers finds them.
  return note + "; --leftovers lists them, and the field accesses that may name one";
}
