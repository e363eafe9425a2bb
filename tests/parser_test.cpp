// The parser: tables of valid and invalid snippets, the tree's views, editions and deep nesting.
#include "syntax/parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/line_table.h"
#include "syntax/tree_dump.h"
#include "syntax/walk.h"

namespace {

using syntax::Edition;
using syntax::parse;
using syntax::parse_any_edition;
using syntax::Tree;

// A file that can't be opened gives an empty list rather than an error, since getline fails at
// once. That is why the callers assert a minimum count before they loop. Blank lines are dropped,
// so the data files may use them for spacing.
std::vector<std::string> lines_of(const std::string& name) {
  std::ifstream in(std::string(PRUNE_SYNTAX_DATA) + "/" + name);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// "LINE:COL message", or "ok" for a tree that verifies. Checking without a tree must say the same.
std::string verdict(const std::string& source) {
  Tree tree;
  auto error = parse_any_edition(source, tree);
  // The check runs on every source that passes through here, valid or not, so both snippet tables
  // also compare the two entry points with each other.
  auto checked = syntax::check_any_edition(source);
  EXPECT_EQ(checked.has_value(), error.has_value()) << source;
  // The fields can be compared only when both calls report an error. A difference in whether there
  // is one has already been recorded by the line above, which doesn't stop the function.
  if (checked && error) {
    EXPECT_EQ(checked->offset, error->offset) << source;
    EXPECT_EQ(checked->message, error->message) << source;
  }
  if (!error) {
    // A parse without an error isn't enough for "ok": the tree must also keep its own invariants.
    // The "broken tree: " prefix makes the result differ from any expected verdict and carries the
    // reason into the test output.
    if (std::optional<std::string> fault = tree.verify()) return "broken tree: " + *fault;
    return "ok";
  }
  // The parser reports a byte offset, and the line table turns it into a line counted from 1 and a
  // column counted from 0. An error at offset 4 of a one-line source reads "1:4 ...".
  auto position = base::LineTable(source).position(error->offset);
  return std::to_string(position.line) + ":" + std::to_string(position.column) + " " +
         error->message;
}

TEST(Parser, AcceptsEveryValidSnippet) {
  std::vector<std::string> snippets = lines_of("valid_lines.txt");
  // Without this floor a missing or emptied data file would leave the loop with nothing to do, and
  // the test would pass.
  ASSERT_GT(snippets.size(), 100u);
  // The line feed is put back because getline removed it. The snippet is streamed as well, as the
  // verdict alone doesn't show which input failed.
  for (const std::string& snippet : snippets) EXPECT_EQ(verdict(snippet + "\n"), "ok") << snippet;
}

// Each line: "message<TAB>snippet", the snippet holding the marker where the error is expected;
// a marker at the end stands for the end of the file, past the line feed the test appends.
TEST(Parser, RejectsEveryInvalidSnippetWithMessageAndPosition) {
  static constexpr std::string_view marker = "⟨!⟩";  // never Rust; removed before parsing
  std::vector<std::string> cases = lines_of("invalid_lines.txt");
  ASSERT_GT(cases.size(), 40u);
  for (const std::string& line : cases) {
    // The first tab splits the line, so a message can't contain one but a snippet can.
    size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    std::string snippet = line.substr(tab + 1);
    // The marker is found and removed as bytes, so `place` is then the byte offset in the cleaned
    // snippet of whatever followed the marker.
    size_t place = snippet.find(marker);
    ASSERT_NE(place, std::string::npos) << "no error marker: " << line;
    snippet.erase(place, marker.size());
    // A second marker left in the snippet would reach the parser as source text and cause an error
    // of its own, so the case is refused as malformed.
    ASSERT_EQ(snippet.find(marker), std::string::npos) << "two error markers: " << line;
    std::string source = snippet + "\n";
    // For a marker at the end of the 5-byte snippet `fn f(`, place is 5, which is the appended
    // line feed. The end of the file is at 6, the size of the source, so the expected position is
    // moved there.
    if (place == snippet.size()) place = source.size();
    auto position = base::LineTable(source).position(place);
    std::string expected = std::to_string(position.line) + ":" + std::to_string(position.column) +
                           " " + line.substr(0, tab);
    // The expected text has the same "LINE:COL message" form as the verdict, so one comparison
    // covers message and position. A snippet that parses fails too, because "ok" never equals it.
    EXPECT_EQ(verdict(source), expected) << line;
  }
}

// A table of a megabyte and more: its tokens and nodes are arrays mapped in huge pages.
TEST(Parser, BigTableParsesWhole) {
  std::string source = "static T: [u32; 300000] = [";
  // Every element adds a number and a comma, so the table alone gives 600,000 tokens. The comma
  // after the last element is a valid trailing one.
  for (int i = 0; i < 300000; ++i) source += std::to_string(i) + ", ";
  source += "];\nfn last() {}\n";
  Tree parsed;
  ASSERT_FALSE(parse(source, Edition::e2021, parsed));
  EXPECT_EQ(parsed.verify(), std::nullopt);
  // This guards the test's own premise: if tokens shrink or the threshold grows so far that the
  // array no longer reaches it, the test fails instead of quietly covering only the ordinary case.
  EXPECT_GE(parsed.tokens.tokens.size() * sizeof(syntax::Token), base::huge_page_array_bytes);
  const std::vector<syntax::NodeId> items = parsed.children(parsed.root());
  // The function after the table shows that parsing went on correctly past it. The count is
  // asserted first because the next line indexes the second item.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(parsed.node(items[1]).kind, syntax::NodeKind::item_fn);
}

// Each broken invariant is found: a tree the parser built, then one thing in it spoilt.
TEST(Parser, VerifyFindsABrokenTree) {
  const std::string source = "struct S { a: u8 }\nfn f() { S { a: 1 }; }\n";
  Tree parsed;
  ASSERT_FALSE(parse_any_edition(source, parsed));
  ASSERT_EQ(parsed.verify(), std::nullopt);
  // Scans the nodes in id order and returns the first of the wanted kind. If there is none it
  // records a failure and returns the root's id, so the caller still gets an index it can use.
  auto first = [](const Tree& tree, syntax::NodeKind kind) {
    for (syntax::NodeId id = tree.root(); id < tree.nodes_end(); ++id)
      if (tree.node(id).kind == kind) return id;
    ADD_FAILURE() << "no " << syntax::node_kind_name(kind);
    return syntax::NodeId(0);
  };
  struct Case {
    std::function<void(Tree&)> spoil;
    // Matched as a part of the reported fault, so an entry can leave out the node number that
    // comes before the kind.
    std::string fault;
  };
  // Each entry spoils one thing. The first moves token 1, the `S` at offset 7, back to 0, inside
  // `struct`. The literal `1` is the last node, and one more token makes it reach the `}` outside
  // its field_init. Entries that name a node or token number depend on the source above, so
  // changing that source means checking them again.
  const Case cases[] = {
      {[](Tree& t) { t.tokens.tokens[1].begin = 0; },
       "token 1 begins before the previous one ends"},
      {[](Tree& t) { t.tokens.tokens.pop_back(); }, "token list does not end with eof"},
      {[](Tree& t) { t.nodes[0].token_end -= 1; }, "root does not cover every token but eof"},
      {[](Tree& t) { t.nodes[0].subtree_end -= 1; }, "root subtree does not cover every node"},
      {[](Tree& t) { t.nodes[1].subtree_end = syntax::NodeId(1); },
       "node 1 (item_struct): subtree not nested"},
      {[&](Tree& t) {
         t.nodes[first(t, syntax::NodeKind::item_fn).index].token_begin = syntax::TokenIndex(0);
       },
       "(item_fn): tokens overlap the previous sibling's"},
      {[](Tree& t) { t.nodes.back().token_end += 1; },
       "(expr_literal): tokens outside the parent's"},
      {[&](Tree& t) {
         syntax::Node& field = t.nodes[first(t, syntax::NodeKind::field_init).index];
         // Token ranges are half-open, so an end equal to the begin means no tokens at all.
         field.token_end = field.token_begin;
       },
       "(field_init): field without tokens"},
  };
  for (const Case& c : cases) {
    // Every case starts from a fresh copy of the good tree. Otherwise earlier damage would remain,
    // and verify could report that instead of the fault under test.
    Tree tree = parsed;
    c.spoil(tree);
    std::optional<std::string> fault = tree.verify();
    ASSERT_TRUE(fault.has_value()) << c.fault;
    EXPECT_NE(fault->find(c.fault), std::string::npos) << *fault;
  }
}

// Covers what a struct definition shows of its fields: named and tuple fields, attributes,
// visibility and generics, with exact spans.
TEST(Parser, StructDefinitionView) {
  std::string source =
      "/// doc\npub struct MidRegion<T> where T: Copy {\n    #[a] pub peak_memory: u64,\n    "
      "b: Vec<T>,\n}\nstruct P(u8, pub u16);\n";
  Tree tree;
  ASSERT_FALSE(parse_any_edition(source, tree));
  struct Collect : syntax::Visitor<Collect> {
    std::vector<std::string> seen;
    void on_struct_definition(syntax::StructDefinition d) {
      std::string line(d.name());
      // A field's span starts at its attribute or visibility and stops before the comma. `#[a] pub
      // peak_memory: u64` is 25 characters from column 4, hence 3:4-3:29.
      for (const auto& field : d.fields()) {
        auto span = field.span();
        // Tuple fields have no name, and the "_" written in its place keeps them visible in the
        // expected strings.
        line += " " + std::string(field.name().value_or("_")) + "@" +
                std::to_string(span.start.line) + ":" + std::to_string(span.start.column) + "-" +
                std::to_string(span.end.line) + ":" + std::to_string(span.end.column);
      }
      seen.push_back(line);
    }
  } collect;
  collect.walk_file(tree);
  EXPECT_EQ(collect.seen, (std::vector<std::string>{"MidRegion peak_memory@3:4-3:29 b@4:4-4:13",
                                                    "P _@6:9-6:11 _@6:13-6:20"}));
}

TEST(Parser, StructLiteralsButNotPatterns) {
  // Patterns in the parameter, `let`, `if let`, match arm and `for` must not be reported. `Z { i,
  // .. } = j` is reported, since the left side of an assignment is parsed as an expression. In `if
  // k == L {}` the braces are the body of the `if`, and the `N { n: 1 }` inside `vec!` remains
  // plain macro tokens.
  std::string source =
      "fn f(S { a }: S) {\n"
      "    let T { b, .. } = x;\n"
      "    if let U { c } = y {}\n"
      "    match z { V { d } => W { e: 1 }, _ => a::b::X::<u8> { 0: 2, f }, }\n"
      "    for Y { g } in h {}\n"
      "    Z { i, .. } = j;\n"
      "    if k == L {}\n"
      "    let m = vec![N { n: 1 }];\n"
      "}\n";
  Tree tree;
  // The verdict is worked out only if the assertion fails, and then shows the position and message
  // of the parse error.
  ASSERT_FALSE(parse_any_edition(source, tree)) << verdict(source);
  struct Collect : syntax::Visitor<Collect> {
    std::vector<std::string> seen;
    void on_struct_literal(syntax::StructLiteral literal) {
      std::string line(literal.type_name());
      // Positional members get a "#", so `0: 2` shows as "0#" and can't be mistaken for a named
      // member. The type name is the path's last segment without generic arguments:
      // `a::b::X::<u8>` gives "X".
      for (const auto& field : literal.fields())
        line += " " + std::string(field.member()) + (field.member_is_position() ? "#" : "");
      seen.push_back(line);
    }
  } collect;
  collect.walk_file(tree);
  EXPECT_EQ(collect.seen, (std::vector<std::string>{"W e", "X 0# f", "Z i"}));
}

// The walk calls only the hooks a visitor hides, so it must find every one of them.
TEST(Parser, WalkCallsEveryHiddenHookInSourceOrder) {
  std::string source = "struct S { a: u8 }\nfn f() { g(S { a: 1 }.a); }\n";
  Tree tree;
  ASSERT_FALSE(parse_any_edition(source, tree)) << verdict(source);
  struct Collect : syntax::Visitor<Collect> {
    std::vector<std::string> seen;
    void on_item_fn(syntax::NodeRef) { seen.push_back("fn"); }
    // A name_ref is a single token, so the text of its first token is the whole name. Names being
    // declared, such as the struct's own `S`, are nodes of another kind and don't arrive here.
    void on_name_ref(syntax::NodeRef ref) {
      seen.push_back(std::string(ref.tree->token_text(ref.node().token_begin)));
    }
    void on_item_struct(syntax::NodeRef) { seen.push_back("struct"); }
    // This hook and on_item_struct fire for the same node, the plain item hook first, which is why
    // "struct" comes before "def S" in the expected list. Likewise "lit S" comes before the "S" of
    // its path.
    void on_struct_definition(syntax::StructDefinition d) {
      seen.push_back("def " + std::string(d.name()));
    }
    void on_struct_literal(syntax::StructLiteral l) {
      seen.push_back("lit " + std::string(l.type_name()));
    }
  } collect;
  collect.walk_file(tree);
  // The two final "a" entries are different nodes: the member that starts the field_init, then the
  // name in the field access `.a`.
  EXPECT_EQ(collect.seen,
            (std::vector<std::string>{"struct", "def S", "u8", "fn", "g", "lit S", "S", "a", "a"}));
}

// A leave hook comes once the walk is past the node's subtree, innermost first, and before the
// hooks of any later node; the last ones when the walk ends.
TEST(Parser, WalkLeavesANodeWhereItsSubtreeEnds) {
  // The next node after the trait's subtree is `fn g`, which lies outside both the trait and the
  // first impl. Both leave hooks therefore run there, trait first, before "fn" is recorded. No
  // node follows `impl B`, so its leave hook depends on the walk ending.
  std::string source = "impl A { fn f() { trait T {} } }\nfn g() {}\nimpl B {}\n";
  Tree tree;
  ASSERT_FALSE(parse_any_edition(source, tree)) << verdict(source);
  struct Collect : syntax::Visitor<Collect> {
    std::vector<std::string> seen;
    void on_item_impl(syntax::NodeRef) { seen.push_back("impl"); }
    void leave_item_impl(syntax::NodeRef) { seen.push_back("/impl"); }
    void on_item_trait(syntax::NodeRef) { seen.push_back("trait"); }
    void leave_item_trait(syntax::NodeRef) { seen.push_back("/trait"); }
    void on_item_fn(syntax::NodeRef) { seen.push_back("fn"); }
  } collect;
  collect.walk_file(tree);
  EXPECT_EQ(collect.seen, (std::vector<std::string>{"impl", "fn", "trait", "/trait", "/impl", "fn",
                                                    "impl", "/impl"}));
}

// The shapes the edit collector and the leftovers finder read, as `syntax_check --tree` dumps
// them (the "\tnode\t" of each line left out, tabs shown as spaces): a parser change that moves
// a node they look for fails here, not only in what they find.
TEST(Parser, TreeShapesTheCollectorReads) {
  struct Case {
    const char* name;
    std::string source;
    std::string tree;
  };
  // A line gives the kind, start and end, with columns from 0 and the end exclusive: `u8` in the
  // first case is 1:18 1:20. A raw name keeps its prefix, so `r#b` spans 1:22 1:25. A statement
  // includes its semicolon while the expression inside it doesn't, as with 1:43 against 1:42 in
  // the struct literal case.
  const Case cases[] = {
      // The edit collector deletes a record_field's span and reads its name child.
      {.name = "RecordFieldsHoldTheirNames",
       .source = "struct S { pub a: u8, r#b: T }",
       .tree = "source_file 1:0 1:30\n"
               "  item_struct 1:0 1:30\n"
               "    name 1:7 1:8\n"
               "    record_field_list 1:9 1:30\n"
               "      record_field 1:11 1:20\n"
               "        visibility 1:11 1:14\n"
               "        name 1:15 1:16\n"
               "        type_path 1:18 1:20\n"
               "          path 1:18 1:20\n"
               "            path_segment 1:18 1:20\n"
               "              name_ref 1:18 1:20\n"
               "      record_field 1:22 1:28\n"
               "        name 1:22 1:25\n"
               "        type_path 1:27 1:28\n"
               "          path 1:27 1:28\n"
               "            path_segment 1:27 1:28\n"
               "              name_ref 1:27 1:28\n"},
      // Tuple fields have no name child: nothing to match.
      {.name = "TupleFieldsHaveNoName",
       .source = "struct P(u8, pub u16);",
       .tree = "source_file 1:0 1:22\n"
               "  item_struct 1:0 1:22\n"
               "    name 1:7 1:8\n"
               "    tuple_field_list 1:8 1:21\n"
               "      tuple_field 1:9 1:11\n"
               "        type_path 1:9 1:11\n"
               "          path 1:9 1:11\n"
               "            path_segment 1:9 1:11\n"
               "              name_ref 1:9 1:11\n"
               "      tuple_field 1:13 1:20\n"
               "        visibility 1:13 1:16\n"
               "        type_path 1:17 1:20\n"
               "          path 1:17 1:20\n"
               "            path_segment 1:17 1:20\n"
               "              name_ref 1:17 1:20\n"},
      // The literal's type is the name_ref of its path's last segment, generic arguments aside;
      // each field_init starts with its member, and the base is a child of its own.
      {.name = "LiteralPathEndsInTheTypesSegment",
       .source = "fn f() { a::S::<u8> { x: 1, y, 0: z, ..d }; }",
       .tree = "source_file 1:0 1:45\n"
               "  item_fn 1:0 1:45\n"
               "    name 1:3 1:4\n"
               "    param_list 1:4 1:6\n"
               "    block 1:7 1:45\n"
               "      stmt_expr 1:9 1:43\n"
               "        expr_struct 1:9 1:42\n"
               "          path 1:9 1:19\n"
               "            path_segment 1:9 1:10\n"
               "              name_ref 1:9 1:10\n"
               "            path_segment 1:12 1:19\n"
               "              name_ref 1:12 1:13\n"
               "              generic_args 1:15 1:19\n"
               "                generic_arg 1:16 1:18\n"
               "                  type_path 1:16 1:18\n"
               "                    path 1:16 1:18\n"
               "                      path_segment 1:16 1:18\n"
               "                        name_ref 1:16 1:18\n"
               "          field_init 1:22 1:26\n"
               "            name_ref 1:22 1:23\n"
               "            expr_literal 1:25 1:26\n"
               "          field_init 1:28 1:29\n"
               "            name_ref 1:28 1:29\n"
               "          field_init 1:31 1:35\n"
               "            name_ref 1:31 1:32\n"
               "            expr_path 1:34 1:35\n"
               "              path 1:34 1:35\n"
               "                path_segment 1:34 1:35\n"
               "                  name_ref 1:34 1:35\n"
               "          struct_base 1:37 1:40\n"
               "            expr_path 1:39 1:40\n"
               "              path 1:39 1:40\n"
               "                path_segment 1:39 1:40\n"
               "                  name_ref 1:39 1:40\n"},
      // The leftovers finder reads a pat_field's name_ref, or the name its shorthand binding makes.
      {.name = "PatternFieldsNameOrBindTheField",
       .source = "fn f() { let S { a, b: c, .. } = x; }",
       .tree = "source_file 1:0 1:37\n"
               "  item_fn 1:0 1:37\n"
               "    name 1:3 1:4\n"
               "    param_list 1:4 1:6\n"
               "    block 1:7 1:37\n"
               "      stmt_let 1:9 1:35\n"
               "        pat_struct 1:13 1:30\n"
               "          path 1:13 1:14\n"
               "            path_segment 1:13 1:14\n"
               "              name_ref 1:13 1:14\n"
               "          pat_field 1:17 1:18\n"
               "            pat_ident 1:17 1:18\n"
               "              name 1:17 1:18\n"
               "          pat_field 1:20 1:24\n"
               "            name_ref 1:20 1:21\n"
               "            pat_ident 1:23 1:24\n"
               "              name 1:23 1:24\n"
               "          pat_rest 1:26 1:28\n"
               "        expr_path 1:33 1:34\n"
               "          path 1:33 1:34\n"
               "            path_segment 1:33 1:34\n"
               "              name_ref 1:33 1:34\n"},
      // The finder takes the implementing type as the last child before the where clause and the
      // body.
      {.name = "ImplSelfTypeIsTheLastTypeBeforeWhere",
       .source = "impl<T> Tr for S<T> where T: C {}",
       .tree = "source_file 1:0 1:33\n"
               "  item_impl 1:0 1:33\n"
               "    generic_params 1:4 1:7\n"
               "      generic_param 1:5 1:6\n"
               "        name 1:5 1:6\n"
               "    type_path 1:8 1:10\n"
               "      path 1:8 1:10\n"
               "        path_segment 1:8 1:10\n"
               "          name_ref 1:8 1:10\n"
               "    type_path 1:15 1:19\n"
               "      path 1:15 1:19\n"
               "        path_segment 1:15 1:19\n"
               "          name_ref 1:15 1:16\n"
               "          generic_args 1:16 1:19\n"
               "            generic_arg 1:17 1:18\n"
               "              type_path 1:17 1:18\n"
               "                path 1:17 1:18\n"
               "                  path_segment 1:17 1:18\n"
               "                    name_ref 1:17 1:18\n"
               "    where_clause 1:20 1:30\n"
               "      where_predicate 1:26 1:30\n"
               "        type_path 1:26 1:27\n"
               "          path 1:26 1:27\n"
               "            path_segment 1:26 1:27\n"
               "              name_ref 1:26 1:27\n"
               "        type_bounds 1:29 1:30\n"
               "          type_bound 1:29 1:30\n"
               "            path 1:29 1:30\n"
               "              path_segment 1:29 1:30\n"
               "                name_ref 1:29 1:30\n"
               "    assoc_item_list 1:31 1:33\n"},
      // An invocation's arguments are one token_tree after its path; a field access ends in the
      // field's name_ref.
      {.name = "MacroAndFieldAccess",
       .source = "fn f() { m!(S { a: 1 }); r.a; }",
       .tree = "source_file 1:0 1:31\n"
               "  item_fn 1:0 1:31\n"
               "    name 1:3 1:4\n"
               "    param_list 1:4 1:6\n"
               "    block 1:7 1:31\n"
               "      stmt_expr 1:9 1:24\n"
               "        expr_macro 1:9 1:23\n"
               "          path 1:9 1:10\n"
               "            path_segment 1:9 1:10\n"
               "              name_ref 1:9 1:10\n"
               "          token_tree 1:11 1:23\n"
               "      stmt_expr 1:25 1:29\n"
               "        expr_field 1:25 1:28\n"
               "          expr_path 1:25 1:26\n"
               "            path 1:25 1:26\n"
               "              path_segment 1:25 1:26\n"
               "                name_ref 1:25 1:26\n"
               "          name_ref 1:27 1:28\n"},
  };
  for (const Case& c : cases) {
    // Adds the case's name to any failure below, including those from lines that don't print it.
    SCOPED_TRACE(c.name);
    Tree tree;
    ASSERT_FALSE(parse_any_edition(c.source, tree)) << verdict(c.source);
    std::string shown;
    std::istringstream dump(syntax::tree_dump(tree));
    for (std::string line; std::getline(dump, line);) {
      // Asserted before the cut below, which removes a fixed number of characters and would damage
      // a line of another form.
      ASSERT_TRUE(line.starts_with("\tnode\t")) << line;
      std::replace(line.begin(), line.end(), '\t', ' ');
      // Six characters are dropped: a tab, "node" and a tab. By now the tabs are spaces, but the
      // replacement is one for one, so the count holds. The line feed that getline removed is
      // added back.
      shown += line.substr(6) + "\n";
    }
    EXPECT_EQ(shown, c.tree);
  }
}

// Each source is accepted by exactly one of the two editions, so parse_any_edition can succeed on
// all of them only by going on to another edition after a failure.
TEST(Parser, EditionsAreTriedInTurn) {
  struct Case {
    const char* source;
    bool e2015;
    bool e2021;
  };
  // In 2015 `async`, `await` and `try` can still be ordinary names, so they may be bound and
  // `try!` is a macro call. In 2021 they are keywords, which makes async functions and `.await`
  // possible and rules the old uses out.
  const Case cases[] = {
      {.source = "fn f() { let async = 1; let await = 2; let dyn = 3; let try = 4; }",
       .e2015 = true,
       .e2021 = false},
      {.source = "async fn f() { x.await; let y: Box<dyn T>; }", .e2015 = false, .e2021 = true},
      {.source = "fn f() { try!(x); }", .e2015 = true, .e2021 = false},
      {.source = "fn f() { let x = try { 1 }; }", .e2015 = false, .e2021 = true},
  };
  for (const Case& c : cases) {
    Tree tree;
    // The parser returns an error or nothing, so the negation means "accepted". One tree serves
    // all three calls, so a parse must also cope with a tree that an earlier one, possibly a
    // failed one, has already used.
    EXPECT_EQ(!parse(c.source, Edition::e2015, tree), c.e2015) << c.source;
    EXPECT_EQ(!parse(c.source, Edition::e2021, tree), c.e2021) << c.source;
    EXPECT_FALSE(parse_any_edition(c.source, tree)) << c.source;
  }
}

TEST(Parser, DeepNestingIsAnErrorNotACrash) {
  const int depth = 100000;
  auto repeat = [](const std::string& s, int n) {
    std::string r;
    r.reserve(s.size() * n);
    for (int i = 0; i < n; ++i) r += s;
    return r;
  };
  // Each source nests through a different construct: parentheses, arrays, blocks, closures, unary
  // operators, generic arguments, reference types, patterns and modules. A recursive path that
  // doesn't count its depth would run down all 100,000 levels, so a new recursive construct in the
  // parser belongs in this list.
  const std::vector<std::string> sources = {
      "fn f() { " + repeat("(", depth) + "1" + repeat(")", depth) + "; }",
      "fn f() { " + repeat("[", depth) + "1" + repeat("]", depth) + "; }",
      "fn f() " + repeat("{", depth) + repeat("}", depth),
      "fn f() { " + repeat("|| ", depth) + "1; }",
      "fn f() { " + repeat("-", depth) + "1; }",
      "fn f() { " + repeat("&", depth) + "1; }",
      "type T = " + repeat("Vec<", depth) + "u8" + repeat(">", depth) + ";",
      "type T = " + repeat("&", depth) + "u8;",
      "fn f() { let " + repeat("(", depth) + "x" + repeat(")", depth) + " = 1; }",
      repeat("mod m { ", depth) + repeat("}", depth),
  };
  for (const std::string& source : sources) {
    Tree tree;
    auto error = parse_any_edition(source, tree);
    // Must be an assertion, as the next line reads the error. Only the first 40 characters are
    // printed, because the sources run to hundreds of kilobytes.
    ASSERT_TRUE(error) << source.substr(0, 40);
    // Only the start of the message is matched, so this test doesn't fix the limit itself. The
    // exact limits are pinned in the next test.
    EXPECT_NE(error->message.find("nesting deeper than"), std::string::npos)
        << source.substr(0, 40) << ": " << error->message;
  }
}

// Lone names and literals, and plain types, skip the general rules: right at the limit they must
// still count as deep as the general rules count them. Each case fails first at its innermost
// operand; with and without the leading `-`, the levels before it differ by one.
TEST(Parser, NestingLimitIsExactAroundLoneOperandsAndPlainTypes) {
  struct Case {
    std::string before, open, inner, close, after;
    int deepest;  // the most levels of `open` accepted
  };
  // The pairs with and without `-` differ by one, because the operator uses up a level of its own.
  // An empty `close` is for prefix forms such as `&`, and `,)` turns the parentheses into
  // one-element tuple types. A change to how the parser counts depth will move these numbers.
  const std::vector<Case> cases = {
      {"fn f() { let _ = ", "(", "x", ")", "; }", 4998},
      {"fn f() { let _ = -", "(", "x", ")", "; }", 4997},
      {"fn f() { let _ = ", "(", "1", ")", "; }", 4998},
      {"fn f() { let _ = -", "(", "1", ")", "; }", 4997},
      {"fn f() { ", "g(", "x", ")", "; }", 4998},
      {"fn f() { -", "g(", "x", ")", "; }", 4997},
      {"type T = ", "&", "u8", "", ";", 9998},
      {"type T = ", "(", "u8", ",)", ";", 9998},
  };
  // Two levels of the first case give `fn f() { let _ = ((x)); }`.
  auto nested = [](const Case& c, int levels) {
    std::string source = c.before;
    for (int i = 0; i < levels; ++i) source += c.open;
    source += c.inner;
    for (int i = 0; i < levels; ++i) source += c.close;
    return source + c.after;
  };
  for (const Case& c : cases) {
    Tree tree;
    // The deepest accepted source and the one a level deeper are both tried, so a limit that is
    // off by one in either direction fails.
    EXPECT_FALSE(parse_any_edition(nested(c, c.deepest), tree)) << c.before << c.open;
    auto error = parse_any_edition(nested(c, c.deepest + 1), tree);
    ASSERT_TRUE(error) << c.before << c.open;
    EXPECT_NE(error->message.find("nesting deeper than"), std::string::npos) << error->message;
    // The error must point at the innermost operand, right after the last `open`. In the first
    // case `before` has 17 bytes and 4,999 parentheses follow, so the offset is 5016, where the
    // `x` stands.
    EXPECT_EQ(error->offset, c.before.size() + (c.deepest + 1) * c.open.size())
        << c.before << c.open;
  }
}

// Tokens of 65,535 bytes or more keep their end outside the token: spans that end with one,
// and messages that quote one, must still be exact.
TEST(Parser, LongTokensGiveExactSpansAndMessages) {
  // The lengths lie just below, at, just above and well above the point where the way a token's
  // end is kept changes.
  for (const size_t length : {65534u, 65535u, 65536u, 70000u}) {
    // The two quotes count towards the length, so only length - 2 characters go between them.
    const std::string literal = "\"" + std::string(length - 2, 'x') + "\"";
    const std::string source = "fn f() { let x = " + literal + "; g(" + literal + "); }";
    Tree tree;
    ASSERT_FALSE(parse_any_edition(source, tree)) << length;
    std::vector<size_t> literal_columns;
    for (syntax::NodeId id = tree.root(); id < tree.nodes_end(); ++id) {
      if (tree.node(id).kind != syntax::NodeKind::expr_literal) continue;
      const base::Span span = tree.span(id);
      // The literal is ASCII and stays on one line, so the difference in columns is its length in
      // bytes.
      EXPECT_EQ(span.end.column - span.start.column, length);
      literal_columns.push_back(span.start.column);
    }
    // The first literal starts after the 17 characters of `fn f() { let x = `. The second starts
    // after the first and the four characters `; g(`: with length 65534 that is column 65555.
    // Comparing the whole list also proves that exactly two literals were found.
    EXPECT_EQ(literal_columns, (std::vector<size_t>{17, 17 + length + 4})) << length;
    // With only a space between the literals, the second is the unexpected token, at 17 + length +
    // 1. The message quotes just its first 40 characters, the opening quote and 39 times `x`, so
    // the text stays the same for all four lengths.
    EXPECT_EQ(verdict("fn f() { let x = " + literal + " " + literal + "; }"),
              "1:" + std::to_string(18 + length) + " expected `;`, found `\"" +
                  std::string(39, 'x') + "`")
        << length;
  }
}

// The counterpart of the nesting tests: input that is large but must not be refused. A thousand
// parentheses are within the limit. The `else if` and method chains have 100,000 links, far more
// than the accepted nesting depth, so the parser must not count a level for each link.
TEST(Parser, ModerateNestingAndLongChainsParse) {
  std::string parens =
      "fn f() { let x = " + std::string(1000, '(') + "1" + std::string(1000, ')') + "; }";
  std::string else_ifs = "fn f() { if a {}";
  for (int i = 0; i < 100000; ++i) else_ifs += " else if a {}";
  else_ifs += " }";
  std::string methods = "fn f() { x";
  for (int i = 0; i < 100000; ++i) methods += ".f()";
  methods += "; }";
  // Goes through pointers because a braced list of strings would copy these long sources.
  for (const std::string* source : {&parens, &else_ifs, &methods}) {
    Tree tree;
    EXPECT_FALSE(parse_any_edition(*source, tree)) << source->substr(0, 30);
  }
}

}  // namespace
