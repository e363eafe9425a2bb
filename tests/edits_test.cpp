// The edit collector on whole snippets: parse, collect, apply, compare the text.
#include "migration/edits.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "case_tables.h"
#include "migration/pruning.h"
#include "syntax/parser.h"

namespace {

using Case = case_tables::EditCase;
using case_tables::in_fn;
using case_tables::pruned_text;

// The fixture holds no state. A row gives a source and the whole text expected after pruning, and
// both suites below run through the same test body, so a new case needs a row and not a new test.
class EditTable : public testing::TestWithParam<Case> {};

TEST_P(EditTable, GivesExpectedText) {
  const Case& c = GetParam();
  // The comparison covers the whole text, so a row also pins the bytes around a removal. Doubled
  // spaces and lines left with nothing but indentation are part of the expected result, because
  // the remaining text is not reformatted.
  EXPECT_EQ(pruned_text(c.source), c.expected);
}

const std::string region_def_prefix = "struct MidRegion {\n";

// MidRegion loses peak_memory and estimated_cycles; MidOperation loses estimated_cycles and
// estimated_exchange_cycles but keeps peak_memory. A removal starts at the field's doc comment or
// attribute and ends after its comma, so the line break behind the comma stays and leaves an
// indented empty line. Without a comma it takes the whitespace up to the closing brace, which is
// why last_field_without_comma ends with the brace on the field's old indent. Plain comments
// before or after a field are not part of it. Tuple structs, unions and enum variants are left as
// they are.
INSTANTIATE_TEST_SUITE_P(
    Definitions, EditTable,
    testing::Values(
        Case{"pub_field_between_others",
             "pub struct MidRegion {\n    pub id: u32,\n    pub peak_memory: u64,\n    pub next: "
             "u32,\n}\n",
             "pub struct MidRegion {\n    pub id: u32,\n    \n    pub next: u32,\n}\n"},
        Case{"last_field_without_comma",
             "struct MidRegion {\n    id: u32,\n    estimated_cycles: u64\n}\n",
             "struct MidRegion {\n    id: u32,\n    }\n"},
        Case{"one_line", "struct MidRegion { peak_memory: u64, estimated_cycles: u64 }",
             "struct MidRegion {  }"},
        Case{"doc_comment_and_attribute_go_with_the_field",
             region_def_prefix + "    /// Peak bytes.\n    #[serde(default)]\n    pub peak_memory: "
                                 "u64,\n    pub id: u32,\n}\n",
             region_def_prefix + "    \n    pub id: u32,\n}\n"},
        Case{"trailing_comment_stays",
             region_def_prefix + "    pub peak_memory: u64, // bytes\n}\n",
             region_def_prefix + "     // bytes\n}\n"},
        Case{"leading_comment_stays",
             region_def_prefix + "    // bytes\n    pub peak_memory: u64,\n    pub id: u32,\n}\n",
             region_def_prefix + "    // bytes\n    \n    pub id: u32,\n}\n"},
        Case{
            "crlf_doc_comment",
            "struct MidRegion {\r\n    /// Peak.\r\n    peak_memory: u64,\r\n    id: u32,\r\n}\r\n",
            "struct MidRegion {\r\n    \r\n    id: u32,\r\n}\r\n"},
        Case{"nested_in_function_and_module",
             "mod m { fn f() { struct MidOperation { estimated_cycles: u8, id: u8 } } }",
             "mod m { fn f() { struct MidOperation {  id: u8 } } }"},
        Case{"byte_order_mark_counts", "\xEF\xBB\xBFstruct MidRegion { peak_memory: u64, id: u32 }",
             "\xEF\xBB\xBFstruct MidRegion {  id: u32 }"},
        Case{"field_of_other_type_stays",
             "struct MidOperation { peak_memory: u64, estimated_exchange_cycles: u8 }",
             "struct MidOperation { peak_memory: u64, }"},
        Case{"tuple_struct_union_and_variant_stay",
             "struct MidRegion(u64);\nunion MidRegion { peak_memory: u64 }\n"
             "enum E { MidRegion { peak_memory: u64 } }\n",
             "struct MidRegion(u64);\nunion MidRegion { peak_memory: u64 }\n"
             "enum E { MidRegion { peak_memory: u64 } }\n"},
        Case{"names_differ_in_a_byte",
             "struct MidRegions { peak_memory: u64 }\nstruct midregion { peak_memory: u64 }\n"
             "struct MidRegion { peak_memory_: u64, r#peak_memory_: u8 }\n",
             "struct MidRegions { peak_memory: u64 }\nstruct midregion { peak_memory: u64 }\n"
             "struct MidRegion { peak_memory_: u64, r#peak_memory_: u8 }\n"},
        // A raw identifier names what it spells without `r#`, for the compiler and here.
        Case{"raw_identifiers",
             "struct MidRegion { r#peak_memory: u64, id: u8 }\n"
             "struct r#MidOperation { estimated_cycles: u64, r#estimated_exchange_cycles: u8 }\n",
             "struct MidRegion {  id: u8 }\nstruct r#MidOperation {  }\n"},
        Case{"no_match_leaves_file", "struct A { peak_memory: u64 }\n",
             "struct A { peak_memory: u64 }\n"}),
    case_tables::ByName());

// A literal is matched by the last segment of its path, so ir::MidRegion and Node::MidRegion lose
// fields just as MidRegion does. Self literals, patterns, field accesses and macro arguments keep
// their text, while a destructuring assignment is edited because its left side is read as a struct
// expression. In nested_inner_dropped the inner removal lies within the outer one, and the text
// must still be cut just once. With no comma after the value, the space before the brace goes too:
// { id: 1, peak_memory: 2 } becomes { id: 1, }.
INSTANTIATE_TEST_SUITE_P(
    Literals, EditTable,
    testing::Values(
        Case{"two_removed", in_fn("MidRegion { id: 1, peak_memory: 2, estimated_cycles: 3 }"),
             in_fn("MidRegion { id: 1,  }")},
        Case{"last", in_fn("MidRegion { id: 1, peak_memory: 2 }"), in_fn("MidRegion { id: 1, }")},
        Case{"first", in_fn("MidRegion { peak_memory: 2, id: 1 }"), in_fn("MidRegion {  id: 1 }")},
        Case{"shorthand", in_fn("MidOperation { estimated_cycles, id }"),
             in_fn("MidOperation {  id }")},
        Case{"attribute_on_shorthand", in_fn("MidOperation { #[cfg(x)] estimated_cycles, id }"),
             in_fn("MidOperation {  id }")},
        Case{"all_removed",
             in_fn("MidOperation { estimated_cycles: 1, estimated_exchange_cycles: 2 }"),
             in_fn("MidOperation {  }")},
        Case{"multiline",
             "fn f() {\n    MidRegion {\n        id: 1,\n        peak_memory: 2,\n    };\n}\n",
             "fn f() {\n    MidRegion {\n        id: 1,\n        \n    };\n}\n"},
        Case{"multibyte_char_before", in_fn("MidRegion { c: 'ä', peak_memory: 2 }"),
             in_fn("MidRegion { c: 'ä', }")},
        Case{"destructuring_assignment", in_fn("MidRegion { peak_memory: p, .. } = r"),
             in_fn("MidRegion {  .. } = r")},
        Case{"qualified_and_variant_paths",
             in_fn("(ir::MidRegion { peak_memory: 0 }, Node::MidRegion { peak_memory: 0 })"),
             in_fn("(ir::MidRegion { }, Node::MidRegion { })")},
        Case{"generic_arguments", in_fn("MidRegion::<T> { peak_memory: 0, id }"),
             in_fn("MidRegion::<T> {  id }")},
        Case{"with_base", in_fn("MidRegion { peak_memory: 0, ..base }"),
             in_fn("MidRegion {  ..base }")},
        Case{"nested_inner_dropped",
             in_fn("MidOperation { estimated_cycles: MidRegion { peak_memory: 1 }.x, id: 2 }"),
             in_fn("MidOperation {  id: 2 }")},
        Case{"nested_inside_kept_initializer",
             in_fn("MidOperation { id: MidRegion { peak_memory: 1, id: 0 } }"),
             in_fn("MidOperation { id: MidRegion {  id: 0 } }")},
        Case{"self_macro_pattern_and_field_access_stay",
             "impl MidRegion { fn f(r: MidRegion) { let _ = Self { peak_memory: 0 }; "
             "vec![MidRegion { peak_memory: 0 }]; let MidRegion { peak_memory, .. } = r; "
             "match r { MidRegion { peak_memory: 1, .. } => {} _ => {} } r.peak_memory; } }",
             "impl MidRegion { fn f(r: MidRegion) { let _ = Self { peak_memory: 0 }; "
             "vec![MidRegion { peak_memory: 0 }]; let MidRegion { peak_memory, .. } = r; "
             "match r { MidRegion { peak_memory: 1, .. } => {} _ => {} } r.peak_memory; } }"},
        Case{"positional_member_stays", in_fn("MidRegion { 0: 1 }"), in_fn("MidRegion { 0: 1 }")},
        Case{"raw_identifiers",
             in_fn("(r#MidRegion { r#peak_memory: 0, id }, ir::r#MidOperation { r#estimated_cycles "
                   "})"),
             in_fn("(r#MidRegion {  id }, ir::r#MidOperation { })")},
        Case{"in_cfg_test_module",
             "#[cfg(test)]\nmod tests {\n    const R: MidRegion = MidRegion { peak_memory: 0, id: "
             "1 };\n}\n",
             "#[cfg(test)]\nmod tests {\n    const R: MidRegion = MidRegion {  id: 1 };\n}\n"},
        Case{"in_attribute_value", "#[doc = MidRegion { peak_memory: 0 }]\nfn f() {}\n",
             "#[doc = MidRegion { }]\nfn f() {}\n"},
        Case{"in_conditions_inside_parentheses",
             "fn f() { if g(MidRegion { peak_memory: 0 }) {} match (MidRegion { peak_memory: 0 }) "
             "{ _ => {} } }",
             "fn f() { if g(MidRegion { }) {} match (MidRegion { }) { _ => {} } }"},
        Case{"in_array_length_and_discriminant",
             "enum E { A = MidRegion { peak_memory: 0 }.x }\ntype T = [u8; MidRegion { "
             "peak_memory: 0 }.x];\n",
             "enum E { A = MidRegion { }.x }\ntype T = [u8; MidRegion { }.x];\n"},
        Case{"in_closure_and_generic_argument",
             "fn f() { let c = || MidRegion { peak_memory: 0 }; g::<{ MidRegion { peak_memory: 0 "
             "}.x }>(); }",
             "fn f() { let c = || MidRegion { }; g::<{ MidRegion { }.x }>(); }"},
        Case{"in_builtin_forms",
             in_fn("builtin # type_ascribe(MidRegion { peak_memory: 0, id: 1 }, MidRegion); "
                   "builtin # offset_of([u8; MidRegion { peak_memory: 0 }.x], a.0); "
                   "builtin # wrap_binder(MidOperation { estimated_cycles: 1, id: 2 })"),
             in_fn("builtin # type_ascribe(MidRegion {  id: 1 }, MidRegion); "
                   "builtin # offset_of([u8; MidRegion { }.x], a.0); "
                   "builtin # wrap_binder(MidOperation {  id: 2 })")}),
    case_tables::ByName());

TEST(Edits, CommentBeforeCommaStopsTheFile) {
  FileOutcome outcome = prune_source(in_fn("MidRegion { peak_memory: 0 /* x */, id: 1 }"));
  const auto* failure = std::get_if<Unparsable>(&outcome);
  // get_if gives null when the outcome holds another alternative, so the test has to stop here
  // before failure is dereferenced.
  ASSERT_NE(failure, nullptr);
  EXPECT_TRUE(failure->edit);  // the edit fails, not the text as read
}

// Spans of fields next to, or made of, tokens of 65,535 bytes or more, whose ends the token
// list keeps apart from the tokens.
TEST(Edits, FieldsBesideLongTokensAreRemovedAtTheRightBytes) {
  // 69,998 letters and two quotes make 70,000 bytes, past the 65,535 limit. The doc comment below
  // reaches the same length with 69,995 letters, three opening bytes and two closing ones.
  const std::string long_string = "\"" + std::string(69998, 'x') + "\"";  // 70,000 bytes
  const std::string long_doc = "/**" + std::string(69995, 'x') + "*/";
  // The long token sits before the removed field here, so a wrong end for it would shift the start
  // of the cut. In the next check it is the removed value itself, and the end of the cut depends
  // on it.
  EXPECT_EQ(pruned_text(in_fn("MidRegion { name: " + long_string + ", peak_memory: 0, id: 1 }")),
            in_fn("MidRegion { name: " + long_string + ",  id: 1 }"));
  EXPECT_EQ(pruned_text(in_fn("MidRegion { peak_memory: " + long_string + ", id: 1 }")),
            in_fn("MidRegion {  id: 1 }"));
  // The long doc comment belongs to the field, so the cut begins at its first byte and must still
  // end just after the comma behind u64.
  EXPECT_EQ(pruned_text("struct MidRegion { " + long_doc + " peak_memory: u64, id: u32 }\n"),
            "struct MidRegion {  id: u32 }\n");
}

TEST(Edits, RemoveExtendsOverWhitespaceAndOneComma) {
  // Vertical tab is not whitespace here; the extension stops at it.
  std::string text = "ab  ,,\v";
  Edits edits(text);
  // Bytes 2 and 3 are spaces and byte 4 is the first comma, so the range ends at 5. The second
  // comma at byte 5 must stay, since a removal takes one comma at most.
  edits.remove(0, 2);
  EXPECT_EQ(edits.ranges.back(), (RemovalRange{0, 5}));
  // This range is the second comma itself. The next byte is the vertical tab, so nothing is added.
  // The new range begins where the previous one ended, and the two are still kept apart at this
  // stage.
  edits.remove(5, 6);
  EXPECT_EQ(edits.ranges.back(), (RemovalRange{5, 6}));
  std::string trailing = "ab \n\t";
  Edits at_end(trailing);
  // There is no comma to find, so the extension runs over the space, line feed and tab and has to
  // stop at the end of the text, at 5.
  at_end.remove(0, 2);
  EXPECT_EQ(at_end.ranges.back(), (RemovalRange{0, trailing.size()}));
}

TEST(Edits, WalkIsNeededOnlyWhenATypeOfTheTableIsNamed) {
  struct Mention {
    const char* source;
    bool mentions;
  };
  // A removed field's name alone does not count, nor does a name that differs in case, has an
  // extra letter or an underscore. A raw identifier, a return type and an import do count, even
  // where there would be nothing to remove.
  const Mention cases[] = {
      {"struct A { peak_memory: u64 }", false},
      {"fn f() { m!(MidRegions, midregion, Mid_Region); }", false},
      {"fn f() { r#MidRegion { peak_memory: 0 }; }", true},
      {"fn f() -> MidRegion { todo!() }", true},
      {"use ir::MidOperation;", true},
  };
  for (const Mention& c : cases) {
    syntax::Tree tree;
    // The parser returns an error or nothing, so false means success. The tree is examined only
    // after that, and a failed parse ends the test with the source printed.
    ASSERT_FALSE(syntax::parse_any_edition(c.source, tree)) << c.source;
    EXPECT_EQ(mentions_removal_type(tree), c.mentions) << c.source;
  }
}

// The text search ahead of parsing may say yes too often, never too rarely.
TEST(Edits, TextSearchFindsEveryTypeNameWhereverItIs) {
  struct Text {
    std::string_view text;
    bool names;
  };
  // The repeated prefixes check that a match broken off halfway does not hide the real one: in
  // MidMidRegion the name starts at the second Mid. The names cut short at the end of the text,
  // and the empty text, must give false without a match running past the end.
  const Text cases[] = {
      {"MidRegion", true},
      {"MidOperation", true},
      {"x MidMidRegion", true},
      {"Mid Mid MidOp MidOperation", true},
      {"// MidRegio", false},
      {"Mid", false},
      {"", false},
      {"fn f() {} // MidOperatio", false},
      {"MidRegionStats", true},  // the parse decides
  };
  for (const Text& c : cases) EXPECT_EQ(text_names_removal_type(c.text), c.names) << c.text;
}

TEST(Edits, TextSearchFindsEveryRemovedFieldName) {
  EXPECT_TRUE(text_names_removed_field("r.peak_memory"));
  EXPECT_TRUE(text_names_removed_field("// estimated_cycles"));
  EXPECT_TRUE(text_names_removed_field("r#estimated_exchange_cycles"));
  // The first two words are each one letter short of a removed field, and the third is a type
  // name, which this search does not look for.
  EXPECT_FALSE(text_names_removed_field("peak_memor estimated_cycle MidRegion"));
}

}  // namespace
