// The edit collector inside macro invocations (Edits::in_macros), and the argument parse it
// relies on.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "case_tables.h"
#include "migration/edits.h"
#include "migration/pruning.h"
#include "syntax/macro_arguments.h"
#include "syntax/parser.h"

namespace {

using Case = case_tables::EditCase;
using case_tables::in_fn;

// What the driver does with macros looked into: parse, collect, apply, then parse the result
// and check the argument lists that were edited.
struct InMacros {
  // Starts as a copy of the source, so when the source does not parse or the removals cannot be
  // normalized it still holds the unedited text.
  std::string edited;
  std::optional<syntax::SyntaxError> error;  // from the parse of `edited` or the macro check
};

InMacros prune_in_macros(const std::string& source) {
  InMacros result{source, std::nullopt};
  syntax::Tree tree;
  if (auto error = syntax::parse_any_edition(source, tree)) {
    ADD_FAILURE() << "does not parse: " << error->message << " at " << error->offset;
    return result;
  }
  Edits edits(source);
  edits.in_macros = true;
  edits.walk_file(tree);
  std::vector<RemovalRange> removed = edits.ranges;
  if (auto fault = normalize_removals(source, removed)) {
    ADD_FAILURE() << *fault;
    return result;
  }
  EXPECT_FALSE(apply_removals(source, removed, result.edited));
  syntax::Tree edited;
  result.error = syntax::parse_any_edition(result.edited, edited);
  if (!result.error)
    result.error =
        check_edited_macros(edited, removed, edits.edited_macro_groups, &edits.edited_macro_forms);
  return result;
}

// The edited text, which must pass the checks.
std::string pruned_in_macros(const std::string& source) {
  // An error is added as a non-fatal failure and the text is returned all the same, so the
  // caller's comparison still runs and shows the difference as well.
  InMacros result = prune_in_macros(source);
  if (result.error)
    ADD_FAILURE() << "edited text fails: " << result.error->message << " at "
                  << result.error->offset << "\n"
                  << result.edited;
  return result.edited;
}

// Shared by two instantiations: one whose sources lose fields, and one whose expected text repeats
// the source.
class MacroEditTable : public testing::TestWithParam<Case> {};

// Compares the text byte for byte, so the white space left around a removed field is part of what
// is tested.
TEST_P(MacroEditTable, GivesExpectedText) {
  const Case& c = GetParam();
  EXPECT_EQ(pruned_in_macros(c.source), c.expected);
}

// With a comma after it, a field goes together with the comma and the spaces on both sides stay:
// `{ peak_memory: 0, id: 1 }` becomes `{  id: 1 }` with two spaces. Without a comma one of the
// spaces goes too, so `{ peak_memory: 0 }` becomes `{ }`. The numbers in the matches! row tell its
// three literals apart: 0 in the expression and 2 in the guard are removed, while 1 stays because
// it belongs to the pattern.
INSTANTIATE_TEST_SUITE_P(
    Pruned, MacroEditTable,
    testing::Values(
        Case{"vec", in_fn("vec![MidRegion { peak_memory: 0, id: 1 }, x]"),
             in_fn("vec![MidRegion {  id: 1 }, x]")},
        Case{"assert_with_message_and_trailing_comma",
             in_fn("assert_eq!(x, MidOperation { estimated_cycles: 1, id }, \"{} {}\", a, b,)"),
             in_fn("assert_eq!(x, MidOperation {  id }, \"{} {}\", a, b,)")},
        Case{"named_format_argument", in_fn("format!(\"{x:?}\", x = MidRegion { peak_memory: 0 })"),
             in_fn("format!(\"{x:?}\", x = MidRegion { })")},
        Case{"nested_invocations",
             in_fn("vec![m!(MidRegion { peak_memory: 0 }), n![[MidOperation { "
                   "estimated_exchange_cycles: 1, id }]]]"),
             in_fn("vec![m!(MidRegion { }), n![[MidOperation {  id }]]]")},
        Case{"repeat_form", in_fn("vec![MidRegion { peak_memory: 0, id: 1 }; 4]"),
             in_fn("vec![MidRegion {  id: 1 }; 4]")},
        Case{"braces_in_expression_position", in_fn("let r = m! { MidRegion { peak_memory: 0 } }"),
             in_fn("let r = m! { MidRegion { } }")},
        Case{"item_position_parentheses", "m!(MidRegion { peak_memory: 0, id: 1 });\n",
             "m!(MidRegion {  id: 1 });\n"},
        Case{"raw_identifiers", in_fn("vec![r#MidRegion { r#peak_memory: 0, id }]"),
             in_fn("vec![r#MidRegion {  id }]")},
        Case{"base_expression", in_fn("vec![MidRegion { peak_memory: 0, ..base }]"),
             in_fn("vec![MidRegion {  ..base }]")},
        Case{"blocks_and_closures_in_arguments",
             in_fn("m!(|| { let r = MidRegion { peak_memory: 0 }; r }, async move { MidRegion { "
                   "estimated_cycles: 1 } })"),
             in_fn("m!(|| { let r = MidRegion { }; r }, async move { MidRegion { } })")},
        // `async` is a name in 2015 only: the arguments are read by the edition that takes them.
        Case{"older_edition_arguments", in_fn("m!(async::f(), MidRegion { peak_memory: 0 })"),
             in_fn("m!(async::f(), MidRegion { })")},
        Case{
            "matches_expression_and_guard_but_not_pattern",
            in_fn("matches!(MidRegion { peak_memory: 0 }, MidRegion { peak_memory: 1, .. } if "
                  "g(MidRegion { peak_memory: 2 }))"),
            in_fn("matches!(MidRegion { }, MidRegion { peak_memory: 1, .. } if g(MidRegion { }))")},
        Case{"matches_nested_in_assert",
             in_fn("assert!(std::matches!(r, MidRegion { peak_memory: 0, .. }) && "
                   "ok(MidRegion { peak_memory: 1 }))"),
             in_fn("assert!(std::matches!(r, MidRegion { peak_memory: 0, .. }) && ok(MidRegion { "
                   "}))")}),
    case_tables::ByName());

// Arguments that read as items: a struct definition there is pruned like any other, and so
// is the code of the items.
INSTANTIATE_TEST_SUITE_P(
    Items, MacroEditTable,
    testing::Values(
        Case{"braced_item_wrapper",
             "pin_project! {\n    #[project = Proj]\n    pub struct MidRegion<F> {\n        "
             "#[pin]\n        fut: F,\n        peak_memory: u64,\n    }\n}\n",
             "pin_project! {\n    #[project = Proj]\n    pub struct MidRegion<F> {\n        "
             "#[pin]\n        fut: F,\n        \n    }\n}\n"},
        Case{"parenthesized_item_wrapper",
             "wrap!(struct MidOperation { estimated_cycles: u64, id: u32 } fn f() -> MidOperation "
             "{ MidOperation { estimated_cycles: 1, id: 2 } });\n",
             "wrap!(struct MidOperation {  id: u32 } fn f() -> MidOperation { MidOperation {  id: "
             "2 } });\n"},
        Case{"statement_braces_with_items",
             in_fn("wrap! { struct MidRegion { peak_memory: u64 } }"),
             in_fn("wrap! { struct MidRegion { } }")},
        Case{"nested_wrappers",
             "outer! { inner! { struct MidRegion { estimated_cycles: u8, id: u8 } } }\n",
             "outer! { inner! { struct MidRegion {  id: u8 } } }\n"},
        // Expressions first: these read as both, and only the expressions' reading is taken.
        Case{"expressions_before_items", in_fn("m!(MidRegion { peak_memory: 0 })"),
             in_fn("m!(MidRegion { })")}),
    case_tables::ByName());

INSTANTIATE_TEST_SUITE_P(
    LeftAlone, MacroEditTable,
    testing::Values(
        Case{"statement_braces", in_fn("m! { MidRegion { peak_memory: 0 } }"),
             in_fn("m! { MidRegion { peak_memory: 0 } }")},
        Case{"item_braces", "m! { MidRegion { peak_memory: 0 } }\n",
             "m! { MidRegion { peak_memory: 0 } }\n"},
        Case{"not_an_expression_list",
             in_fn("thread_local!(static R: MidRegion = MidRegion { peak_memory: 0 })"),
             in_fn("thread_local!(static R: MidRegion = MidRegion { peak_memory: 0 })")},
        Case{"arrow_between_arguments", in_fn("m!(MidRegion { peak_memory: 0 } => x)"),
             in_fn("m!(MidRegion { peak_memory: 0 } => x)")},
        Case{"macro_rules_and_macro_definitions",
             "macro_rules! m { () => { vec![MidRegion { peak_memory: 0 }] }; }\n"
             "macro n() { vec![MidRegion { peak_memory: 0 }] }\n",
             "macro_rules! m { () => { vec![MidRegion { peak_memory: 0 }] }; }\n"
             "macro n() { vec![MidRegion { peak_memory: 0 }] }\n"},
        Case{"pattern_and_type_position",
             "fn f(x: t!(MidRegion { peak_memory: 0 })) { let p!(MidRegion { peak_memory: 0 }) = "
             "x; }\n",
             "fn f(x: t!(MidRegion { peak_memory: 0 })) { let p!(MidRegion { peak_memory: 0 }) = "
             "x; }\n"},
        // A bare `..` makes it a pattern in all likelihood; dropping `peak_memory: 0` from it
        // would change what it matches.
        Case{"literal_ending_in_bare_rest",
             in_fn("my_matches!(r, MidRegion { peak_memory: 0, .. })"),
             in_fn("my_matches!(r, MidRegion { peak_memory: 0, .. })")},
        Case{"closure_parameter_pattern", in_fn("m!(|MidRegion { peak_memory, .. }| peak_memory)"),
             in_fn("m!(|MidRegion { peak_memory, .. }| peak_memory)")},
        // A crate's own syntax inside the wrapper: not items, so not touched.
        Case{"wrapper_with_its_own_syntax",
             "ast_struct! {\n    pub struct MidRegion #full {\n        pub peak_memory: u64,\n    "
             "}\n}\n",
             "ast_struct! {\n    pub struct MidRegion #full {\n        pub peak_memory: u64,\n    "
             "}\n}\n"},
        Case{"other_type_and_self",
             in_fn("vec![Other { peak_memory: 0 }, Self { peak_memory: 0 }]"),
             in_fn("vec![Other { peak_memory: 0 }, Self { peak_memory: 0 }]")}),
    case_tables::ByName());

// Guards the default: the same kind of literal is pruned in the tables above, so an empty list
// here comes from the flag and not from the source.
TEST(MacroEdits, OffByDefault) {
  const std::string source = in_fn("vec![MidRegion { peak_memory: 0 }]");
  syntax::Tree tree;
  ASSERT_FALSE(syntax::parse_any_edition(source, tree));
  Edits edits(source);
  edits.walk_file(tree);
  EXPECT_TRUE(edits.ranges.empty());
}

// Tokens of 65,535 bytes or more keep their ends apart from the token array: the copy of a
// group's tokens must take them along, or offsets after them go wrong.
TEST(MacroEdits, FieldsBesideLongTokensAreRemovedAtTheRightBytes) {
  // 69,998 letters and two quotes make a token of 70,000 bytes, past the 65,535 mark.
  const std::string long_string = "\"" + std::string(69998, 'x') + "\"";
  // One long string stands before the struct literal and another inside it, both ahead of
  // `peak_memory`. The place of the removed bytes thus depends on the ends of both tokens, and a
  // lost end would move the cut.
  EXPECT_EQ(pruned_in_macros(in_fn("vec![" + long_string + ", MidRegion { name: " + long_string +
                                   ", peak_memory: 0, id: 1 }]")),
            in_fn("vec![" + long_string + ", MidRegion { name: " + long_string + ",  id: 1 }]"));
}

// The whole file still parses, the arguments do not: the check finds it, where the parse of
// the edited arguments fails.
TEST(MacroEdits, ArgumentsThatNoLongerReadAsCodeAreCaught) {
  const std::string cases[] = {
      in_fn("vec![MidRegion { peak_memory: 0 /* x */, id: 1 }]"),
      in_fn("vec![m!(MidRegion { peak_memory: 0 /* x */, id: 1 })]"),
  };
  for (const std::string& source : cases) {
    InMacros result = prune_in_macros(source);
    ASSERT_TRUE(result.error) << result.edited;
    EXPECT_EQ(result.error->message, "expected identifier, found `,`");
    EXPECT_EQ(result.error->offset, result.edited.find(", id"));
  }
  // Arguments read as items must read as items again.
  const std::string items = "wrap! { struct MidRegion { peak_memory: u64 /* x */, id: u32 } }\n";
  InMacros result = prune_in_macros(items);
  ASSERT_TRUE(result.error) << result.edited;
  EXPECT_EQ(result.error->offset, result.edited.find(", id"));
  // An invocation deleted with the field it was in has nothing left to check.
  EXPECT_EQ(pruned_in_macros(in_fn("MidRegion { peak_memory: vec![MidRegion { peak_memory: 0 }], "
                                   "id: vec![MidRegion { peak_memory: 0 }] }")),
            in_fn("MidRegion {  id: vec![MidRegion { }] }"));
}

TEST(MacroArguments, ArgumentsAreTheChildrenOfAnArgumentList) {
  const std::string source = "fn f() { m!(a, b + 1, \"{}\",); n!(x; 3); o!(); }";
  syntax::Tree tree;
  ASSERT_FALSE(syntax::parse_any_edition(source, tree));
  std::vector<size_t> counts;
  for (syntax::NodeId id = tree.root(); id < tree.nodes_end(); ++id) {
    if (tree.node(id).kind != syntax::NodeKind::expr_macro) continue;
    std::optional<syntax::Tree> arguments = syntax::parse_invocation_arguments(tree, id);
    ASSERT_TRUE(arguments);
    EXPECT_EQ(arguments->node(arguments->root()).kind, syntax::NodeKind::arg_list);
    EXPECT_EQ(arguments->source.data(), tree.source.data());
    counts.push_back(arguments->children(arguments->root()).size());
  }
  EXPECT_EQ(counts, (std::vector<size_t>{3, 2, 0}));
}

}  // namespace
