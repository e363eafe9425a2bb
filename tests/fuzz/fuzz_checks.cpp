// Invariants the fuzz targets check; see fuzz_checks.h.
#include "fuzz_checks.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "big_stack.h"
#include "edits.h"
#include "leftovers.h"
#include "pruning.h"
#include "syntax/lexer.h"
#include "syntax/parser.h"
#include "utf8.h"

namespace fuzz {
namespace {

using syntax::Edition;
using syntax::NodeKind;
using Outcome = PruneResult::Outcome;

constexpr Edition all_editions[] = {Edition::e2015, Edition::e2018, Edition::e2021, Edition::e2024};

std::string at_node(const syntax::Tree& tree, syntax::NodeId id, std::string_view what) {
  return std::string(what) + " (node " + std::to_string(id) + ", " +
         std::string(syntax::node_kind_name(tree.node(id).kind)) + ")";
}

// The typed views the edit collector uses must not read past their nodes.
void check_views(const syntax::Tree& tree, syntax::NodeId id) {
  const syntax::Node& node = tree.node(id);
  if (node.kind == NodeKind::item_struct) {
    syntax::StructDefinition definition{&tree, id};
    (void)definition.name();
    for (const syntax::StructField& field : definition.fields()) {
      (void)field.name();
      require(tree.node(field.id).token_begin < tree.node(field.id).token_end,
              at_node(tree, field.id, "struct field without tokens"));
      (void)field.span();
    }
  } else if (node.kind == NodeKind::expr_struct) {
    syntax::StructLiteral literal{&tree, id};
    (void)literal.type_name();
    for (const syntax::FieldInitializer& field : literal.fields()) {
      (void)field.member();
      (void)field.member_is_position();
      require(tree.node(field.id).token_begin < tree.node(field.id).token_end,
              at_node(tree, field.id, "field initializer without tokens"));
      (void)field.span();
    }
  }
}

// With FUZZ_STATS set, how the pipeline's inputs ended is printed at exit, to
// show how much of a corpus gets past the parser.
struct OutcomeCounts {
  size_t counts[5] = {};
  ~OutcomeCounts() {
    if (std::getenv("FUZZ_STATS") == nullptr) return;
    std::fprintf(stderr,
                 "outcomes: unchanged %zu, pruned %zu, parse_failed %zu, bad_ranges %zu, "
                 "edited_parse_failed %zu\n",
                 counts[0], counts[1], counts[2], counts[3], counts[4]);
  }
};
OutcomeCounts outcome_counts;

struct OpenNode {
  syntax::NodeId id;
  uint32_t last_child_token_end;  // where the previous child's tokens ended
};

}  // namespace

void fail(std::string_view what) {
  std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

void on_big_stack(const std::function<void()>& body) {
  require(run_with_big_stack(body) == 0, "cannot start the big-stack thread");
}

void check_tokens(std::string_view source, const syntax::TokenList& list) {
  const std::vector<syntax::Token>& tokens = list.tokens;
  require(!tokens.empty() && tokens.back().kind == syntax::TokenKind::eof,
          "token list does not end with eof");
  uint32_t previous_end = 0;
  size_t long_tokens = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const syntax::Token& token = tokens[i];
    const std::string where = "token " + std::to_string(i);
    const uint32_t end = list.end_of(token);
    require(token.begin <= end && end <= source.size(), where + " outside the text");
    require(token.is_long() == (end - token.begin >= syntax::Token::long_length),
            where + ": length and long-token table disagree");
    if (token.is_long()) ++long_tokens;
    require(token.begin >= previous_end, where + " begins before the previous one ends");
    bool is_eof = token.kind == syntax::TokenKind::eof;
    require(is_eof == (i + 1 == tokens.size()), where + ": eof not exactly at the end");
    require(is_eof || token.begin < end, where + " is empty");
    previous_end = end;
  }
  require(long_tokens == list.long_token_ends.size(), "stray entries in the long-token table");
}

void check_tree(const syntax::Tree& tree) {
  const uint32_t token_count = static_cast<uint32_t>(tree.tokens.tokens.size());
  const uint32_t node_count = static_cast<uint32_t>(tree.nodes.size());
  check_tokens(tree.source, tree.tokens);
  require(node_count > 0 && tree.nodes[0].kind == NodeKind::source_file, "no source_file root");
  require(tree.nodes[0].subtree_end == node_count, "root subtree does not cover every node");
  require(tree.nodes[0].token_begin == 0 && tree.nodes[0].token_end + 1 == token_count,
          "root does not cover every token but eof");
  std::vector<OpenNode> open{{0, 0}};
  for (syntax::NodeId id = 1; id < node_count; ++id) {
    const syntax::Node& node = tree.node(id);
    while (tree.node(open.back().id).subtree_end <= id) open.pop_back();
    require(!open.empty(), at_node(tree, id, "node outside the root"));
    OpenNode& parent = open.back();
    const syntax::Node& parent_node = tree.node(parent.id);
    require(id < node.subtree_end && node.subtree_end <= parent_node.subtree_end,
            at_node(tree, id, "subtree not nested in its parent's"));
    require(node.token_begin <= node.token_end && node.token_end < token_count,
            at_node(tree, id, "token range outside the token array"));
    require(parent_node.token_begin <= node.token_begin && node.token_end <= parent_node.token_end,
            at_node(tree, id, "tokens outside the parent's"));
    require(node.token_begin >= parent.last_child_token_end,
            at_node(tree, id, "tokens overlap the previous sibling's"));
    parent.last_child_token_end = node.token_end;
    check_views(tree, id);
    open.push_back({id, node.token_begin});
  }
}

void check_front_end(std::string_view source) {
  std::optional<syntax::SyntaxError> error_2021;
  bool any_accepts = false;
  for (Edition edition : all_editions) {
    syntax::TokenList tokens;
    std::optional<syntax::SyntaxError> lex_error = syntax::lex(source, edition, tokens);
    if (lex_error) {
      require(lex_error->offset <= source.size(), "lex error offset past the end");
    } else {
      check_tokens(source, tokens);
    }
    syntax::Tree tree;
    std::optional<syntax::SyntaxError> error = syntax::parse(source, edition, tree);
    if (error) {
      require(error->offset <= source.size(), "parse error offset past the end");
      require(!error->message.empty(), "parse error without a message");
    } else {
      require(!lex_error, "parse accepts text the lexer rejects");
      require(tree.tokens.tokens.size() == tokens.tokens.size(),
              "parse and lex disagree on tokens");
      check_tree(tree);
      any_accepts = true;
    }
    if (edition == Edition::e2021) error_2021 = error;
  }
  syntax::Tree tree;
  std::optional<syntax::SyntaxError> any_error = syntax::parse_any_edition(source, tree);
  require(any_accepts == !any_error, "parse_any_edition disagrees with the editions");
  std::optional<syntax::SyntaxError> checked = syntax::check_any_edition(source);
  require(checked.has_value() == any_error.has_value() &&
              (!checked ||
               (checked->offset == any_error->offset && checked->message == any_error->message)),
          "check_any_edition disagrees with parse_any_edition");
  if (any_error) {
    require(any_error->offset == error_2021->offset && any_error->message == error_2021->message,
            "parse_any_edition does not report the 2021 error");
  } else {
    require(tree.source.data() == source.data(), "tree does not refer to the source");
  }
}

// Pruning in macros: ranges within the text on character boundaries, at least those found
// outside macros; once the edit parses and its argument lists read, pruning again finds nothing.
// Leftovers lie within the text, in order.
void check_in_macros(std::string_view source, const syntax::Tree& tree) {
  std::vector<Leftover> leftovers = find_leftovers(tree);
  for (size_t i = 0; i < leftovers.size(); ++i) {
    require(leftovers[i].offset < source.size(), "leftover past the end of the text");
    require(i == 0 || leftovers[i - 1].offset <= leftovers[i].offset, "leftovers out of order");
  }
  Edits outside(source);
  outside.walk_file(tree);
  Edits edits(source);
  edits.in_macros = true;
  edits.walk_file(tree);
  require(edits.ranges.size() >= outside.ranges.size(), "pruning in macros finds fewer ranges");
  const bool utf8 = is_valid_utf8(source);
  for (const RemovalRange& range : edits.ranges) {
    require(range.start < range.end && range.end <= source.size(),
            "range in macros outside the text");
    require(!utf8 || (is_char_boundary(source, range.start) && is_char_boundary(source, range.end)),
            "range in macros splits a character");
  }
  std::vector<RemovalRange> removed = edits.ranges;
  if (std::optional<std::string> fault = normalize_removals(source, removed))
    fail("ranges in macros cannot be applied: " + *fault);
  std::string edited;
  if (apply_removals(source, removed, edited)) fail("ranges in macros cannot be applied");
  syntax::Tree edited_tree;
  if (syntax::parse_any_edition(edited, edited_tree)) return;  // the file would be left alone
  if (check_edited_macros(edited_tree, removed, edits.edited_macro_groups)) return;
  Edits again(edited);
  again.in_macros = true;
  again.walk_file(edited_tree);
  require(again.ranges.empty(), "pruning in macros again finds more to remove");
}

void check_pipeline(std::string_view source) {
  PruneResult result = prune_source(source);
  ++outcome_counts.counts[static_cast<size_t>(result.outcome)];
  syntax::Tree tree;
  std::optional<syntax::SyntaxError> error = syntax::parse_any_edition(source, tree);
  require((result.outcome == Outcome::parse_failed) == error.has_value(),
          "prune_source and the parser disagree on whether the text parses");
  if (error) return;
  check_tree(tree);
  check_in_macros(source, tree);

  Edits edits(source);
  edits.walk_file(tree);
  const bool utf8 = is_valid_utf8(source);
  for (const RemovalRange& range : edits.ranges) {
    const std::string where =
        "[" + std::to_string(range.start) + ", " + std::to_string(range.end) + ")";
    require(range.start < range.end && range.end <= source.size(),
            "range " + where + " outside the text");
    require(!utf8 || (is_char_boundary(source, range.start) && is_char_boundary(source, range.end)),
            "range " + where + " splits a character");
  }
  if (edits.ranges.empty()) {
    require(result.outcome == Outcome::unchanged,
            "nothing collected but the outcome is not unchanged");
    return;
  }
  std::string expected;
  if (std::optional<std::string> fault = apply_removals(source, edits.ranges, expected)) {
    fail("collected ranges cannot be applied: " + *fault);
  }
  syntax::Tree edited_tree;
  const bool edited_parses = !syntax::parse_any_edition(expected, edited_tree);
  require(result.outcome == (edited_parses ? Outcome::pruned : Outcome::edited_parse_failed),
          "outcome does not say whether the edited text parses");
  if (!edited_parses) return;
  require(result.edited == expected, "prune_source's text differs from the collected ranges'");
  require(prune_source(expected).outcome == Outcome::unchanged,
          "pruning the pruned text finds more to remove");
}

}  // namespace fuzz
