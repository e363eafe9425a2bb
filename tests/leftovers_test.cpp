// The leftovers finder on snippets whose expected places are marked in the text.
#include "migration/leftovers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_tables.h"
#include "program/leftovers_run.h"
#include "syntax/parser.h"

namespace {

using case_tables::in_fn;

// Marks the first byte of an expected place; taken out before parsing.
constexpr std::string_view marker = "\xC2\xA6";  // U+00A6 BROKEN BAR

// The nth marker in the text belongs to the nth entry of expected, so the entries must follow
// source order. A case with no marker and an empty list states that nothing may be found.
struct Case {
  const char* name;
  std::string marked;  // the source with a marker before each expected place
  // Each place as "pattern MidRegion.peak_memory", "macro_literal ...", "self_literal ...",
  // or "field_access .peak_memory", in source order.
  std::vector<std::string> expected;
};

// Gives the first word of an expected entry. There is no default label, and field_access leaves
// the switch for the return at the end, so an enumerator added without a case of its own would
// also be printed as field_access.
std::string place_name(Leftover::Place place) {
  switch (place) {
    case Leftover::Place::pattern:
      return "pattern";
    case Leftover::Place::macro_literal:
      return "macro_literal";
    case Leftover::Place::self_literal:
      return "self_literal";
    case Leftover::Place::macro_definition:
      return "macro_definition";
    case Leftover::Place::field_access:
      break;
  }
  return "field_access";
}

class LeftoverTable : public testing::TestWithParam<Case> {};

// Splits the marked text into plain source and marker offsets, parses the source, and checks what
// find_leftovers reports against both the descriptions and the offsets.
TEST_P(LeftoverTable, FindsTheMarkedPlaces) {
  const Case& c = GetParam();
  std::string source;
  std::vector<size_t> marked_offsets;
  for (size_t at = 0; at < c.marked.size();) {
    // The marker is two bytes long and is looked for at every position, so a case cannot use the
    // broken bar as ordinary source text.
    if (std::string_view(c.marked).substr(at).starts_with(marker)) {
      // The offset is the length of the source built so far, not the position in the marked text,
      // so earlier markers do not shift later offsets. With ¦ as the marker, "r.¦a.¦b" gives the
      // source "r.a.b" and the offsets 2 and 4.
      marked_offsets.push_back(source.size());
      at += marker.size();
    } else {
      source += c.marked[at++];
    }
  }
  syntax::Tree tree;
  // A parse error is what converts to true here. The test stops on one, since a snippet that does
  // not parse says nothing about the finder.
  ASSERT_FALSE(syntax::parse_any_edition(source, tree)) << source;
  std::vector<std::string> described;
  std::vector<size_t> offsets;
  for (const Leftover& leftover : find_leftovers(tree)) {
    // A leftover without a type keeps the space and the dot, which is why field accesses are
    // expected as "field_access .peak_memory" and patterns as "pattern MidRegion.peak_memory".
    described.push_back(place_name(leftover.place) + " " + std::string(leftover.type.value_or("")) +
                        "." + std::string(leftover.field));
    offsets.push_back(leftover.offset);
  }
  EXPECT_EQ(described, c.expected);
  // Descriptions alone cannot tell two places of the same field apart: in_code below expects
  // "field_access .peak_memory" twice. The offsets show that each report sits on its own marker.
  EXPECT_EQ(offsets, marked_offsets);
}

// A field counts only with the type it belongs to: not_places names peak_memory in a MidOperation
// pattern and estimated_exchange_cycles in a MidRegion pattern, and neither is reported. A path
// such as ir::MidRegion counts by its last segment. The offset is that of the field name, after
// any ref mut and before the r# of a raw identifier, though the reported name drops the r#.
// Comments, strings, local variables, method calls, the end of a range and a plain literal that
// names its type give nothing.
INSTANTIATE_TEST_SUITE_P(
    Patterns, LeftoverTable,
    testing::Values(
        Case{"let",
             in_fn("let MidRegion { ¦peak_memory, id, .. } = r"),
             {"pattern MidRegion.peak_memory"}},
        Case{"match_arm_with_values",
             in_fn("match r { ir::MidRegion { ¦peak_memory: 0, ¦estimated_cycles: c, .. } => c, _ "
                   "=> 0 }"),
             {"pattern MidRegion.peak_memory", "pattern MidRegion.estimated_cycles"}},
        Case{"parameters",
             "fn g(MidOperation { ¦estimated_cycles, .. }: MidOperation) {\n"
             "    let h = |MidOperation { ¦estimated_exchange_cycles: x, .. }| x;\n}\n",
             {"pattern MidOperation.estimated_cycles",
              "pattern MidOperation.estimated_exchange_cycles"}},
        Case{"if_let_while_let_nested",
             in_fn("if let Some(MidRegion { ref mut ¦peak_memory, .. }) = o {} while let "
                   "[MidOperation { ¦estimated_cycles: 1, .. }] = s {}"),
             {"pattern MidRegion.peak_memory", "pattern MidOperation.estimated_cycles"}},
        Case{"raw_identifiers",
             in_fn("let r#MidRegion { ¦r#peak_memory, .. } = r"),
             {"pattern MidRegion.peak_memory"}},
        Case{"not_places",
             "// let MidRegion { peak_memory, .. } = r; r.peak_memory\n"
             "/// r.estimated_cycles\n"
             "fn f(r: MidRegion) {\n"
             "    let Other { peak_memory, .. } = o;\n"
             "    let MidOperation { peak_memory, .. } = o;\n"
             "    let MidRegion { estimated_exchange_cycles, .. } = r;\n"
             "    let peak_memory = \"r.peak_memory\";\n"
             "    let x = MidRegion { peak_memory: 0 };\n"
             "    MidRegion { peak_memory: p, .. } = r;\n"
             "    r.peak_memory(); r.estimated_cycles::<u8>(); 0..peak_memory;\n"
             "    m!(r.peak_memory(), 0..peak_memory, x.peak_memory::<u8>());\n"
             "}\n",
             {}}),
    case_tables::ByName());

// The receiver's type is not looked up, so these entries carry no type and any receiver matches,
// even r.0 or a macro's $x. Parentheses decide between field and method: (r.estimated_cycles)()
// calls what the field holds and is reported, while r.estimated_cycles::<u8>() in not_places above
// is a method call and is not.
INSTANTIATE_TEST_SUITE_P(
    FieldAccesses, LeftoverTable,
    testing::Values(
        Case{"in_code",
             in_fn("g(r.¦peak_memory, (r.¦estimated_cycles)(), r.0.¦estimated_exchange_cycles, "
                   "r.¦r#peak_memory)"),
             {"field_access .peak_memory", "field_access .estimated_cycles",
              "field_access .estimated_exchange_cycles", "field_access .peak_memory"}},
        Case{"in_macros_read_as_code_or_not",
             in_fn(
                 "println!(\"{}\", r.¦peak_memory); m!(=> $x.¦estimated_cycles; [r.¦peak_memory])"),
             {"field_access .peak_memory", "field_access .estimated_cycles",
              "field_access .peak_memory"}},
        // A definition's body is code once expanded: it breaks the build just the same.
        Case{"in_macro_definitions",
             "macro_rules! m { ($r:expr) => { $r.¦peak_memory }; }\nmacro n($r:expr) { "
             "$r.¦estimated_cycles }\n",
             {"field_access .peak_memory", "field_access .estimated_cycles"}}),
    case_tables::ByName());

// A type name before a brace is not enough to make a literal. After impl, for or -> the brace
// opens a body, and in an enum or union it opens a definition, so the last case expects nothing;
// nor do peak_memory::x and $peak_memory count as the field. In arguments, the second part of
// matches! and closure parameters are reported as patterns, but the same text in my_matches! is
// reported as a macro_literal. Self takes the type of the impl around the invocation, so the one
// in impl Other is passed over.
INSTANTIATE_TEST_SUITE_P(
    InMacros, LeftoverTable,
    testing::Values(
        Case{
            "literals",
            in_fn("vec![MidRegion { ¦peak_memory: 0 }]; assert_eq!(a, MidOperation { "
                  "¦estimated_cycles: 1, id })"),
            {"macro_literal MidRegion.peak_memory", "macro_literal MidOperation.estimated_cycles"}},
        Case{"nested_with_field_access",
             in_fn("assert!(ok(vec![MidRegion { ¦peak_memory: r.¦peak_memory }]))"),
             {"macro_literal MidRegion.peak_memory", "field_access .peak_memory"}},
        Case{"patterns_in_arguments",
             in_fn("assert!(matches!(r, MidRegion { ¦peak_memory: 0, .. })); m!(|MidOperation { "
                   "¦estimated_cycles, .. }| 0)"),
             {"pattern MidRegion.peak_memory", "pattern MidOperation.estimated_cycles"}},
        Case{"bare_rest_left_by_the_edits",
             in_fn("my_matches!(r, MidRegion { ¦peak_memory: 0, .. })"),
             {"macro_literal MidRegion.peak_memory"}},
        // Arguments that do not read as code are read by their shape, as definitions are: the
        // build breaks at a literal there just the same.
        Case{"opaque_arguments_read_by_shape",
             in_fn("m!(MidRegion { ¦peak_memory: 0 } => x); m! { MidRegion { #[cfg(a)] "
                   "¦peak_memory, id: a::b } }; select! { r = f => ir::MidRegion { id: "
                   "MidRegion { ¦estimated_cycles: 1 }, } }"),
             {"macro_literal MidRegion.peak_memory", "macro_literal MidRegion.peak_memory",
              "macro_literal MidRegion.estimated_cycles"}},
        Case{"self_in_an_impl",
             "impl MidRegion {\n    fn f() -> Self { m!(Self { ¦peak_memory: 0 } => 1) }\n}\n"
             "impl Other { fn g() -> Self { m!(Self { peak_memory: 0 } => 1) } }\n",
             {"macro_literal MidRegion.peak_memory"}},
        Case{
            "statics_and_macro_rules",
            "lazy_static! { static ref R: MidRegion = MidRegion { ¦peak_memory: 1, id: 2 }; }\n"
            "macro_rules! m { ($e:expr) => { MidOperation { ¦estimated_cycles: $e } }; }\n",
            {"macro_literal MidRegion.peak_memory", "macro_literal MidOperation.estimated_cycles"}},
        Case{"found_once_in_arguments_read_as_code",
             in_fn("vec![MidRegion { ¦peak_memory: 0, id: m!(MidRegion { ¦estimated_cycles }) }]"),
             {"macro_literal MidRegion.peak_memory", "macro_literal MidRegion.estimated_cycles"}},
        Case{"bodies_and_definitions_are_not_literals",
             "m! { impl MidRegion { fn peak_memory() {} } impl<T> MidRegion { peak_memory } "
             "impl Tr for MidRegion { peak_memory } fn f() -> MidRegion { peak_memory } }\n"
             "m! { enum E { MidRegion { peak_memory: u8 } } union MidOperation { "
             "estimated_cycles: u8 } }\n"
             "m! { MidRegion { peak_memory::x: 1 }; Other { peak_memory: 0 }; MidRegion { "
             "$peak_memory: 0 } }\n",
             {}}),
    case_tables::ByName());

// Found in the macros' tokens, whether or not the arguments read as items.
INSTANTIATE_TEST_SUITE_P(
    DefinitionsInMacros, LeftoverTable,
    testing::Values(
        Case{"wrapper",
             "pin_project! {\n    struct MidRegion<T> {\n        #[pin]\n        f: T,\n        "
             "¦peak_memory: u64,\n        pub(crate) ¦estimated_cycles: HashMap<u8, u8>,\n        "
             "id: u8,\n    }\n}\n",
             {"macro_definition MidRegion.peak_memory",
              "macro_definition MidRegion.estimated_cycles"}},
        Case{"crate_syntax_and_macro_rules",
             "ast_struct! { pub struct MidRegion #full { /// doc\n pub ¦peak_memory: u64 } }\n"
             "macro_rules! m { () => { struct MidOperation { ¦estimated_cycles: u8 } }; }\n",
             {"macro_definition MidRegion.peak_memory",
              "macro_definition MidOperation.estimated_cycles"}},
        Case{"types_with_commas_and_arrows",
             "m! { struct MidOperation<F: Fn() -> u8> where F: Fn(u8) -> u8 { a: Map<K, V>, b: "
             "fn() -> Vec<u8>, ¦estimated_exchange_cycles: u8 } }\n",
             {"macro_definition MidOperation.estimated_exchange_cycles"}},
        Case{"not_definitions",
             "m! { struct MidRegion(u64); struct Other { peak_memory: u8 } struct MidOperation { "
             "peak_memory: u8, $estimated_cycles: u8, a: A<B, estimated_cycles>, c: a::b } }\n",
             {}}),
    case_tables::ByName());

// Self stands for the type being implemented, which in a trait impl is the one after for: From<T>
// for ir::MidOperation<T> gives MidOperation, while in impl MidRegion for &Other the name
// MidRegion is only the trait. A trait body and a free function give Self no type, so nothing is
// reported there. An inner impl replaces the type until it closes; after impl O ends, Self means
// MidRegion again. In plain code these literals are reported as self_literal, inside a macro as
// macro_literal.
INSTANTIATE_TEST_SUITE_P(
    SelfInImpls, LeftoverTable,
    testing::Values(
        Case{"inherent_and_trait_impls",
             "impl MidRegion {\n    fn f(self) -> Self { let Self { ¦estimated_cycles, .. } = "
             "self; Self { ¦peak_memory: 0 } }\n}\n"
             "impl<T> From<T> for ir::MidOperation<T> {\n    fn from(t: T) -> Self { vec![Self { "
             "¦estimated_cycles: 0 }] }\n}\n",
             {"pattern MidRegion.estimated_cycles", "self_literal MidRegion.peak_memory",
              "macro_literal MidOperation.estimated_cycles"}},
        Case{"other_impls_and_traits",
             "impl Other { fn f() -> Self { Self { peak_memory: 0 } } }\n"
             "impl MidRegion for &Other { fn f() -> Self { Self { peak_memory: 0 } } }\n"
             "trait T { fn f() -> Self { Self { peak_memory: 0 } } }\n"
             "fn g() { vec![Self { peak_memory: 0 }]; }\n",
             {}},
        Case{"nested_impl_ends",
             "impl MidRegion {\n    fn f() {\n        struct O;\n        impl O { fn g() -> Self { "
             "Self { peak_memory: 0 } } }\n        Self { ¦peak_memory: 0 };\n    }\n}\n",
             {"self_literal MidRegion.peak_memory"}},
        Case{"reused_impl_body",
             "reuse impl Tr for MidRegion { Self { ¦peak_memory: 0 } }\n",
             {"self_literal MidRegion.peak_memory"}}),
    case_tables::ByName());

// The wording depends on whether the type is known: without one the message says "possibly", since
// the field may belong to some unrelated type. The offset, 0 in both, does not appear in the text.
TEST(Leftovers, Described) {
  EXPECT_EQ(describe(Leftover{0, "peak_memory", "MidRegion", Leftover::Place::pattern}),
            "field `peak_memory` of `MidRegion` is still named in a pattern");
  EXPECT_EQ(describe(Leftover{0, "estimated_cycles", std::nullopt, Leftover::Place::field_access}),
            "field `estimated_cycles` is possibly still named in a field access (its type is not "
            "known)");
}

TEST(Leftovers, DiagnosticPointsAtTheField) {
  const std::string text = "fn f() {\n\tlet MidRegion { peak_memory, .. } = r;\n}\n";
  syntax::Tree tree;
  ASSERT_FALSE(syntax::parse_any_edition(text, tree));
  std::vector<Leftover> found = find_leftovers(tree);
  // Stops the test here when nothing was found, because found[0] is read below.
  ASSERT_EQ(found.size(), 1u);
  const base::LineTable lines(text);
  Locator locator(text, lines);
  // The row under the source line repeats its tab and then has 16 spaces for "let MidRegion { ",
  // so the caret stays under the field whatever width the terminal gives a tab.
  EXPECT_EQ(render(leftover_diagnostic(found[0], "crates/a.rs", locator), Severity::warning, false),
            "prune_fields: warning: field `peak_memory` of `MidRegion` is still named in a "
            "pattern\n"
            " --> crates/a.rs:2:18\n"
            "  |\n"
            "2 | \tlet MidRegion { peak_memory, .. } = r;\n"
            "  | \t                ^\n");
}

}  // namespace
