// Macro arguments as code: a parse of the tokens of one delimited group, on their own.
#include "syntax/macro_arguments.h"

#include <algorithm>
#include <string_view>

#include "syntax/parser_internal.h"

namespace syntax {

// MacroArguments = (Argument (`,` Argument)* `,`?)?
//                | Expression `;` Expression
void Parser::parse_macro_arguments(bool pattern_second) {
  Marker m = start();
  for (uint32_t index = 0; !at_eof(); ++index) {
    if (pattern_second && index == 1) {
      parse_pattern_in_list();
    } else {
      parse_expr();
    }
    if (at_eof()) break;
    if (index == 0 && !pattern_second && at(TokenKind::semi)) {
      advance();
      parse_expr();
      if (!at_eof()) fail_expected("end of macro arguments");
      break;
    }
    expect(TokenKind::comma);
  }
  finish(m, NodeKind::arg_list);
}

// MacroItems = (OuterAttribute* Item)*        what a pass-through wrapper takes
void Parser::parse_macro_items() {
  Marker m = start();
  while (!at_eof()) {
    parse_item();
  }
  finish(m, NodeKind::arg_list);
}

namespace {

// Whether the node `id` is the expression of an expression statement: a braced macro there is
// a statement (or items) of its own, as the compiler reads it.
bool is_statement_expression(const Tree& tree, NodeId id) {
  // The parent is the nearest node before `id` whose subtree holds it; those between are
  // earlier siblings and their descendants.
  for (NodeId j = id; j-- > tree.root();) {
    if (tree.node(j).subtree_end > id) return tree.node(j).kind == NodeKind::stmt_expr;
  }
  return false;
}

}  // namespace

std::optional<Tree> parse_macro_arguments(const Tree& tree, NodeId group, MacroArgumentForm form,
                                          SyntaxError* error) {
  const Node& node = tree.node(group);
  if (node.kind != NodeKind::token_tree || node.token_end - node.token_begin < 2) return {};
  const TokenArray& all = tree.tokens.tokens;
  const Token& open = tree.token(node.token_begin);
  const Token& close = tree.token(node.token_end - 1);
  if (open.kind != TokenKind::open_paren && open.kind != TokenKind::open_bracket &&
      open.kind != TokenKind::open_brace)
    return {};

  TokenList list;
  list.tokens.assign(all.begin() + node.token_begin.index + 1,
                     all.begin() + node.token_end.index - 1);
  const size_t count = list.tokens.size() + 1;
  // The parser looks a few tokens past the end without a bounds check.
  list.tokens.resize(count + Parser::lookahead_padding,
                     Token{close.begin, 0, TokenKind::eof, Keyword::none});
  const auto by_begin = [](const TokenList::LongTokenEnd& entry, uint32_t offset) {
    return entry.begin < offset;
  };
  const auto& long_ends = tree.tokens.long_token_ends;
  list.long_token_ends.assign(
      std::lower_bound(long_ends.begin(), long_ends.end(), open.begin, by_begin),
      std::lower_bound(long_ends.begin(), long_ends.end(), close.begin, by_begin));

  // The tree does not say which edition's rules the file follows; the arguments may follow any.
  for (Edition edition : editions_in_trial_order) {
    Parser parser(tree.source, list, edition, count * 2 + 16);
    try {
      if (form == MacroArgumentForm::items) {
        parser.parse_macro_items();
      } else {
        parser.parse_macro_arguments(form == MacroArgumentForm::expression_then_pattern);
      }
    } catch (const ParseFailure& failure) {
      if (error && edition == editions_in_trial_order[0]) *error = failure.error;
      continue;
    }
    Tree arguments;
    arguments.source = tree.source;
    postorder_to_preorder(parser.nodes(), arguments.nodes);
    list.tokens.resize(count);
    arguments.tokens = std::move(list);
    return arguments;
  }
  return {};
}

std::optional<Tree> parse_invocation_arguments(const Tree& tree, NodeId invocation,
                                               SyntaxError* error, MacroArgumentForm* form) {
  const NodeKind kind = tree.node(invocation).kind;
  if (kind != NodeKind::expr_macro && kind != NodeKind::item_macro_call) return {};
  auto group = tree.first_child(invocation, NodeKind::token_tree);
  if (!group) return {};
  auto read = [&](MacroArgumentForm taken, SyntaxError* failure) {
    std::optional<Tree> arguments = parse_macro_arguments(tree, *group, taken, failure);
    if (arguments && form) *form = taken;
    return arguments;
  };
  // A braced item or statement holds items or statements of its own, never expressions.
  if (tree.token(tree.node(*group).token_begin).kind == TokenKind::open_brace &&
      (kind == NodeKind::item_macro_call || is_statement_expression(tree, invocation)))
    return read(MacroArgumentForm::items, error);
  const LastSegment segment = last_segment(tree, invocation);
  const std::string_view name =
      segment.name ? bare_name(tree.token_text(*segment.name)) : std::string_view();
  const bool pattern_second =
      name == "matches" || name == "assert_matches" || name == "debug_assert_matches";
  std::optional<Tree> arguments = read(
      pattern_second ? MacroArgumentForm::expression_then_pattern : MacroArgumentForm::expressions,
      error);
  // The error stays the one of the expressions, the form most invocations take.
  return arguments ? std::move(arguments) : read(MacroArgumentForm::items, nullptr);
}

}  // namespace syntax
