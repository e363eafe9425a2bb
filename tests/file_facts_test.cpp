// A file's facts as the collector and the facts walk leave them, and their merge over a run.
#include "migration/file_facts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "migration/pruning.h"
#include "migration/run_facts.h"
#include "syntax/parser.h"

namespace {

// What a run does to gather one file's facts: collect with the facts attached, then look.
FileFacts facts_of(const std::string& source, bool in_macros = false) {
  // The facts are filled in three steps: the walk records what it removes, find_file_facts adds
  // what can be seen in the tree once the removals are known, and count_left counts the places
  // that still name a removed field. All three write to this one object.
  FileFacts facts;
  syntax::Tree tree;
  // ADD_FAILURE marks the test as failed but does not leave the function, so the empty facts are
  // returned and the caller's own checks go on running.
  if (auto error = syntax::parse_any_edition(source, tree)) {
    ADD_FAILURE() << "does not parse: " << error->message;
    return facts;
  }
  Edits edits(source);
  // Both settings must be in place before walk_file, which collects the ranges and records the
  // removals in the same pass.
  edits.in_macros = in_macros;
  edits.file_facts = &facts;
  edits.walk_file(tree);
  // The ranges are copied because normalize_removals works on the list it is given. The two calls
  // after it take the normalized list, by which they tell a place that goes away from one that
  // stays.
  std::vector<RemovalRange> removed = edits.ranges;
  EXPECT_FALSE(normalize_removals(source, removed));
  find_file_facts(tree, removed, in_macros, facts);
  count_left(tree, removed, facts);
  return facts;
}

// "type.field count @offset" for each entry.
std::vector<std::string> shown(const std::vector<FileFacts::Removals>& all) {
  // Entries keep their order in the facts, so a comparison with the result checks the order as
  // well as the values.
  std::vector<std::string> out;
  for (const auto& r : all)
    out.push_back(std::string(r.type) + "." + std::string(r.field) + " " + std::to_string(r.count) +
                  " @" + std::to_string(r.first));
  return out;
}

TEST(FileFacts, RemovalsByKindWithCountAndFirstPlace) {
  // A definition's place is the field itself, here byte 28. A literal's place is the start of its
  // path, qualifier included: the first literal is at 56 and the second at 93. Both literals lose
  // peak_memory, which gives a count of 2 at 56, while estimated_cycles is lost once, at 93.
  const std::string source =
      "struct MidRegion { id: u32, peak_memory: u64 }\n"
      "fn f() { MidRegion { peak_memory: 1, id: 2 }; Kind::MidRegion { peak_memory: 3, "
      "estimated_cycles: 4 }; }\n";
  FileFacts facts = facts_of(source);
  EXPECT_EQ(shown(facts.definitions),
            (std::vector<std::string>{"MidRegion.peak_memory 1 @" +
                                      std::to_string(source.find("peak_memory"))}));
  EXPECT_EQ(shown(facts.literals),
            (std::vector<std::string>{
                "MidRegion.peak_memory 2 @" + std::to_string(source.find("MidRegion { peak")),
                "MidRegion.estimated_cycles 1 @" + std::to_string(source.find("Kind::"))}));
  // Literals are also grouped by the path in front of the type name, so that a later merge can
  // tell Kind::MidRegion from a plain MidRegion.
  ASSERT_EQ(facts.literal_groups.size(), 2u);
  EXPECT_EQ(facts.literal_groups[0].qualifier, "");
  EXPECT_EQ(facts.literal_groups[1].qualifier, "Kind");
  EXPECT_EQ(facts.literal_groups[1].first, source.find("Kind::"));
  // The definition never had `estimated_cycles`.
  EXPECT_EQ(facts.defined_without,
            (std::vector<FileFacts::Pair>{{"MidRegion", "estimated_cycles"}}));
  EXPECT_TRUE(facts_of("fn f() -> u32 { 1 }\n").empty());
}

TEST(FileFacts, OtherTypesByATableName) {
  // Several of these declarations must not be reported: a rename that keeps the same name, a tuple
  // variant, the variant of Plain that has no removed field, and the associated types in the impl
  // and the trait.
  const std::string source =
      "use a::b::{Thing as MidRegion, c::MidOperation as MidOperation};\n"
      "use x::Y as r#MidOperation;\n"
      "type MidRegion<T> = Stats<\n    T>;\n"
      "enum Kind { MidRegion { peak_memory: u64, id: u8 }, MidOperation(u8), B }\n"
      "union MidOperation { estimated_cycles: u64, other: u8 }\n"
      "enum Plain { MidRegion { id: u8 } }\n"
      "impl IntoIterator for X { type MidRegion = Iter; }\n"
      "trait T { type MidOperation = u8; }\n"
      "type MidOperation = Stats;\n";
  FileFacts facts = facts_of(source);
  std::vector<std::string> seen;
  for (const FileFacts::OtherType& other : facts.other_types) {
    std::string line = std::to_string(static_cast<int>(other.kind)) + " " +
                       std::string(other.type) + " " + other.origin;
    for (std::string_view field : other.fields) line += " " + std::string(field);
    seen.push_back(line);
    // The offset must point at the name being declared, not at the start of the item. One import
    // spells the name as a raw identifier, and there the offset is at the r# prefix.
    const std::string_view at = std::string_view(source).substr(other.offset);
    EXPECT_TRUE(at.starts_with(other.type) || at.starts_with("r#" + std::string(other.type)))
        << line;
  }
  // Entries come in source order. The origin of an import is its full path with the group prefix
  // joined on, the line break inside the alias shrinks to one space, and fields such as id and
  // other are left out because they are not removed.
  EXPECT_EQ(seen, (std::vector<std::string>{"0 MidRegion a::b::Thing", "0 MidOperation x::Y",
                                            "1 MidRegion Stats< T>", "2 MidRegion Kind peak_memory",
                                            "3 MidOperation MidOperation estimated_cycles",
                                            "1 MidOperation Stats"}));
}

TEST(FileFacts, DefinitionsLeftInMacros) {
  // The first macro holds an ordinary struct item. The second has #full between the name and the
  // brace, so its contents do not read as an item, and no setting of in_macros gets it edited.
  const std::string wrapped =
      "pin_project! { pub struct MidRegion { peak_memory: u64, id: u8 } }\n"
      "ast_struct! { pub struct MidOperation #full { pub estimated_cycles: u64 } }\n";
  FileFacts plain = facts_of(wrapped);
  ASSERT_EQ(plain.unedited_definitions.size(), 2u);
  EXPECT_EQ(plain.unedited_definitions[0].definition.type, "MidRegion");
  EXPECT_TRUE(plain.unedited_definitions[0].in_macros_edits_it);
  EXPECT_FALSE(plain.unedited_definitions[1].in_macros_edits_it);
  EXPECT_EQ(plain.left[Leftover::Place::macro_definition], 2u);
  EXPECT_TRUE(plain.definitions.empty());

  // With --in-macros the wrapper's definition is pruned like any other.
  FileFacts in_macros = facts_of(wrapped, true);
  // The wrapped MidRegion moves from the unedited definitions to the removals, and the leftover
  // count drops from 2 to 1. Its place is still counted from the start of the file, byte 38, not
  // from the start of the macro's arguments.
  ASSERT_EQ(in_macros.unedited_definitions.size(), 1u);
  EXPECT_EQ(in_macros.unedited_definitions[0].definition.type, "MidOperation");
  EXPECT_FALSE(in_macros.unedited_definitions[0].in_macros_edits_it);
  EXPECT_EQ(shown(in_macros.definitions),
            (std::vector<std::string>{"MidRegion.peak_memory 1 @" +
                                      std::to_string(wrapped.find("peak_memory"))}));
  EXPECT_EQ(in_macros.left[Leftover::Place::macro_definition], 1u);
}

TEST(FileFacts, ParametersOnlyRemovedFieldsNamed) {
  struct Case {
    const char* source;
    std::vector<std::string> expected;  // "name: fields that named it"
  };
  // A parameter is reported when a removed field names it and no kept field does. In the first row
  // 'a and T occur only in peak_memory, apart from the bounds, which do not save them here, while
  // id keeps U and v keeps N. In the third row id still names T, and U was never named by a
  // removed field.
  const Case cases[] = {
      {"struct MidRegion<'a, T: Clone, U, const N: usize> where T: 'a { peak_memory: &'a T, id: "
       "U, v: [u8; N] }",
       {"'a: peak_memory", "T: peak_memory"}},
      {"struct MidRegion<T> { peak_memory: T, estimated_cycles: Vec<r#T> }",
       {"T: peak_memory estimated_cycles"}},
      {"struct MidRegion<T, U> { peak_memory: T, id: Vec<T>, x: m!(U) }", {}},
      {"struct MidRegion<T> { id: T }", {}},
      {"struct MidOperation<T> { peak_memory: T }", {}},  // not a removed field of it
  };
  for (const Case& c : cases) {
    const std::string source = std::string(c.source) + "\n";
    FileFacts facts = facts_of(source);
    std::vector<std::string> seen;
    for (const FileFacts::UnnamedParameter& p : facts.unnamed_parameters) {
      std::string line = p.name + ":";
      for (std::string_view field : p.named_by) line += " " + std::string(field);
      seen.push_back(line);
      // The offset has to lead to the parameter's name in the source, because a warning is placed
      // there.
      EXPECT_EQ(source.substr(p.offset, p.name.size()), p.name);
    }
    EXPECT_EQ(seen, c.expected) << c.source;
  }
}

TEST(FileFacts, LeftoversAreThoseTheEditsKeep) {
  // The literal bound to o loses its field together with the access in the initializer, so neither
  // is left. The pattern stays in both modes, and the literal inside vec! stays unless macros are
  // edited.
  const std::string source =
      "fn f(r: MidRegion) {\n"
      "    let o = MidOperation { estimated_cycles: r.estimated_cycles, id: 1 };\n"
      "    let MidRegion { peak_memory, .. } = r;\n"
      "    vec![MidRegion { peak_memory: r.peak_memory }];\n"
      "}\n";
  FileFacts plain = facts_of(source);
  EXPECT_EQ(plain.left[Leftover::Place::pattern], 1u);
  EXPECT_EQ(plain.left[Leftover::Place::macro_literal], 1u);
  EXPECT_EQ(plain.left.total(), 2u);  // field accesses are not counted
  FileFacts in_macros = facts_of(source, true);
  EXPECT_EQ(in_macros.left.total(), 1u);  // the pattern
  // A pattern inside a removed initializer goes with it.
  EXPECT_EQ(facts_of("fn f() { MidOperation { estimated_cycles: match r { MidRegion { "
                     "peak_memory, .. } => 0 } }; }\n")
                .left.total(),
            0u);
}

// "file:offset message", for the whole list.
std::vector<std::string> shown(const std::vector<FactWarning>& warnings) {
  // This overload prints the file number given to RunFacts::add, so a test can check which file a
  // warning points to.
  std::vector<std::string> out;
  for (const FactWarning& w : warnings)
    out.push_back(std::to_string(w.at.file) + ":" + std::to_string(w.at.offset) + " " + w.message);
  return out;
}

TEST(RunFacts, FieldsNoDefinitionLost) {
  const std::string defines = "struct MidRegion { id: u32, peak_memory: u64 }\n";
  const std::string builds =
      "fn f() { MidRegion { peak_memory: 1, estimated_cycles: 2 }; MidOperation { "
      "estimated_cycles: 3 }; }\n";
  const std::string more = "fn g() { MidOperation { estimated_cycles: 4 }; }\n";
  RunFacts run;
  // The number passed with the facts becomes the file part of each place. The two MidOperation
  // literals are in files 1 and 2; merging gives a count of 2, and the warning stands at the first
  // of them, byte 60 of file 1.
  run.add(0, facts_of(defines));
  run.add(1, facts_of(builds));
  run.add(2, facts_of(more));
  const std::vector<FactWarning> warnings = run.warnings();
  // MidRegion's definition lost `peak_memory` and never had `estimated_cycles`.
  EXPECT_EQ(shown(warnings),
            (std::vector<std::string>{"1:" + std::to_string(builds.find("MidOperation")) +
                                      " `estimated_cycles` is removed from 2 struct literals of "
                                      "`MidOperation` but from no struct definition"}));
  EXPECT_EQ(warnings[0].label, "the first of them");

  // A definition left in a macro is named in the note, with its place.
  RunFacts with_macro;
  with_macro.add(0, facts_of("m! { struct MidOperation { estimated_cycles: u8 } }\n"));
  with_macro.add(1, facts_of(more));
  const std::vector<FactWarning> both = with_macro.warnings();
  // The kept definition gives a warning of its own, and the literal in file 1 still gives the one
  // about a field lost from no definition.
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].message,
            "the definition of `MidOperation` inside a macro keeps `estimated_cycles`: the run "
            "does not edit it");
  ASSERT_EQ(both[1].note.size(), 3u);
  // Byte 27 is where estimated_cycles starts inside the macro, so the note leads to the field and
  // not to the macro or the struct.
  EXPECT_EQ(both[1].note[2].place, (FactPlace{0, 27}));
}

TEST(RunFacts, OtherTypesWarnedWhereLiteralsLostFields) {
  // The alias name starts at byte 20 and the variant's name in the next source at byte 12, the
  // offsets expected below. One literal is qualified and one is not, so that only the second can
  // mean the alias.
  const std::string aliased =
      "use other::Thing as MidRegion;\ntype MidOperation = Stats;\n"
      "fn f() { ir::MidRegion { peak_memory: 2 }; MidRegion { peak_memory: 1 }; }\n";
  const std::string variant = "enum Kind { MidRegion { peak_memory: u64 } }\n";
  const std::string qualified =
      "struct MidRegion { peak_memory: u64 }\nfn g() { Kind::MidRegion { peak_memory: 1 }; }\n";
  RunFacts run;
  run.add(0, facts_of(aliased));
  run.add(1, facts_of(variant));
  run.add(2, facts_of(qualified));
  const std::vector<FactWarning> warnings = run.warnings();
  // No MidOperation literal lost a field: its alias does not matter.
  EXPECT_EQ(shown(warnings),
            (std::vector<std::string>{
                "0:20 `MidRegion` in this file is `other::Thing`: the struct literals of "
                "`MidRegion` that lost fields here may build it",
                "1:12 enum `Kind` has a variant `MidRegion` with `peak_memory`: struct literals "
                "of `MidRegion` that lost it may build this variant"}));
  // `ir::MidRegion { .. }` names ir's type, whatever this file calls MidRegion.
  EXPECT_EQ(warnings[0].others, (std::vector<FactWarning::Other>{{aliased.find(" MidRegion {") + 1,
                                                                  "this literal lost fields"}}));
  // The qualifier Kind in file 2 equals the name of the enum in file 1. That match across files
  // lets the note say for certain that the literal builds the variant.
  ASSERT_EQ(warnings[1].note.size(), 2u);
  EXPECT_EQ(warnings[1].note[0].text,
            "1 literal lost fields as `Kind::MidRegion { .. }` and will not compile; the first "
            "is at ");
  EXPECT_EQ(warnings[1].note[1].place, (FactPlace{2, qualified.find("Kind::")}));
}

TEST(RunFacts, ParametersAndLeftoversInListingOrder) {
  RunFacts run;
  // A field access alone gives neither a warning nor a leftover, so file 0 adds nothing to the
  // results below.
  run.add(0, facts_of("fn f(r: R) -> u64 { r.peak_memory }\n"));
  run.add(1, facts_of("struct MidRegion<T> { peak_memory: T }\n"
                      "fn g(r: MidRegion<u8>) { let MidRegion { peak_memory, .. } = r; }\n"));
  const std::vector<FactWarning> warnings = run.warnings();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].message,
            "type parameter `T` of `MidRegion` is named by no field the run "
            "keeps");
  EXPECT_EQ(warnings[0].label, "named only by `peak_memory`, removed");
  EXPECT_EQ(warnings[0].note[0].text,
            "the compiler refuses a parameter that no field uses (E0392): add a field of type "
            "`PhantomData<T>` or drop the parameter");
  EXPECT_EQ(run.left()[Leftover::Place::pattern], 1u);
  EXPECT_EQ(run.left().total(), 1u);
}

// As the compiler counts uses: a bound that binds a parameter as an associated type fixes it
// (`Item = T`, `Fn() -> U`), a plain bound, a where clause or a trait's argument does not.
TEST(RunFacts, ParametersABoundFixesAreUsed) {
  RunFacts run;
  run.add(0, facts_of("struct MidRegion<I: Iterator<Item = T>, T, F, U, V, W> where F: Fn() -> U, "
                      "V: Clone, I: From<fn() -> W> { it: I, f: F, peak_memory: (T, U, V, W) }\n"));
  std::vector<std::string> messages;
  for (const FactWarning& warning : run.warnings()) messages.push_back(warning.message);
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "type parameter `V` of `MidRegion` is named by no field the run keeps",
                          "type parameter `W` of `MidRegion` is named by no field the run keeps"}));
}

TEST(RunFacts, SummaryNote) {
  LeftoverCounts left;
  // With nothing to report the note is empty, so a caller can tell from the text alone that there
  // is nothing to print.
  EXPECT_EQ(summary_note(0, left, false), "");
  EXPECT_EQ(summary_note(1, left, false), "1 warning above");
  left[Leftover::Place::macro_literal] = 2;
  left[Leftover::Place::macro_definition] = 1;
  left[Leftover::Place::pattern] = 1;
  // The total is 2 + 1 + 1 = 4. The two macro counts are joined because the hint about the option
  // applies to both, and a count of one changes the wording to the singular.
  EXPECT_EQ(summary_note(2, left, false),
            "2 warnings above; 4 places still name a removed field: 2 in struct literals in "
            "macros and 1 in a definition in a macro (--in-macros edits those whose arguments "
            "read as code or as items), 1 in a pattern; --leftovers lists them, and the field "
            "accesses that may name one");
  // The counts are cleared first, since the earlier ones would otherwise be added to the total.
  left = {};
  left[Leftover::Place::self_literal] = 1;
  left[Leftover::Place::macro_literal] = 1;
  // With macros already edited the hint about that option is dropped. The macro literal is listed
  // first although the Self literal was set first, so the order is fixed by place and not by
  // assignment.
  EXPECT_EQ(summary_note(0, left, true),
            "2 places still name a removed field: 1 in a struct literal in a macro, 1 in a "
            "`Self` literal; --leftovers lists them, and the field accesses that may name one");
}

}  // namespace
