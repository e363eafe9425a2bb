// A scan of tokens, not a parse: what a macro makes of its tokens is up to it, so a definition
// there is found by its shape alone, and only where it names a type and a field of the table.
#include "migration/macro_definitions.h"

#include <optional>
#include <utility>

#include "migration/edits.h"

namespace {

using syntax::Keyword;
using syntax::NodeId;
using syntax::NodeKind;
using syntax::TokenIndex;
using syntax::TokenKind;
using syntax::Tree;

bool is_name(const Tree& tree, TokenIndex i) {
  const TokenKind kind = tree.token(i).kind;
  return kind == TokenKind::ident || kind == TokenKind::raw_ident;
}

bool is_open(TokenKind kind) {
  return kind == TokenKind::open_paren || kind == TokenKind::open_bracket ||
         kind == TokenKind::open_brace;
}

bool is_close(TokenKind kind) {
  return kind == TokenKind::close_paren || kind == TokenKind::close_bracket ||
         kind == TokenKind::close_brace;
}

bool joint(const Tree& tree, TokenIndex i) {
  return tree.token_end(i) == tree.token(i + 1).begin;
}

// The index just past the group that opens at `open`, or `end` when it does not close before.
TokenIndex past_group(const Tree& tree, TokenIndex open, TokenIndex end) {
  int depth = 0;
  for (TokenIndex i = open; i < end; ++i) {
    const TokenKind kind = tree.token(i).kind;
    if (is_open(kind)) ++depth;
    if (is_close(kind) && --depth == 0) return i + 1;
  }
  return end;
}

// Between a struct's name and its braces: generics and a where clause, or a crate's own tokens.
// Gives up at what ends a unit or tuple struct, or after more tokens than a header takes.
std::optional<TokenIndex> brace_after(const Tree& tree, TokenIndex i, TokenIndex end) {
  constexpr uint32_t longest_header = 256;
  int angles = 0;
  bool in_where = false;  // where `Fn()` bounds may stand outside angle brackets
  for (TokenIndex k = i; k < end && k < i + longest_header; ++k) {
    const syntax::Token& token = tree.token(k);
    if (token.kind == TokenKind::open_brace) return k;
    if (token.kind == TokenKind::semi || token.kind == TokenKind::eq || is_close(token.kind) ||
        (token.kind == TokenKind::open_paren && angles == 0 && !in_where))
      return std::nullopt;
    if (token.kind == TokenKind::ident && token.keyword == Keyword::where_) in_where = true;
    if (token.kind == TokenKind::lt) ++angles;
    if (token.kind == TokenKind::gt && angles > 0 &&
        !(tree.token(k - 1).kind == TokenKind::minus && joint(tree, k - 1)))
      --angles;
    if (is_open(token.kind)) k = past_group(tree, k, end) - 1;
  }
  return std::nullopt;
}

// Reads the fields in the braces [open, close]: each the grammar's `attributes visibility name
// : type`, where the type runs to a comma outside brackets and angle brackets.
void read_fields(const Tree& tree, TokenIndex open, TokenIndex close, std::string_view type,
                 std::vector<MacroDefinition::Field>& fields) {
  TokenIndex i = open + 1;
  while (i < close) {
    // The start of a field: attributes and doc comments, then a visibility.
    while (i < close) {
      if (tree.token(i).kind == TokenKind::outer_doc) {
        ++i;
      } else if (tree.token(i).kind == TokenKind::pound && i + 1 < close &&
                 tree.token(i + 1).kind == TokenKind::open_bracket) {
        i = past_group(tree, i + 1, close);
      } else {
        break;
      }
    }
    if (i < close && tree.token(i).kind == TokenKind::ident &&
        (tree.token(i).keyword == Keyword::pub_ || tree.token(i).keyword == Keyword::unsafe_)) {
      ++i;
      if (i < close && tree.token(i).kind == TokenKind::open_paren &&
          tree.token(i - 1).keyword == Keyword::pub_)
        i = past_group(tree, i, close);
    }
    if (i + 1 < close && is_name(tree, i) && tree.token(i + 1).kind == TokenKind::colon &&
        !(tree.token(i + 2).kind == TokenKind::colon && joint(tree, i + 1))) {
      const std::string_view field = table_field(type, bare_name(tree.token_text(i)));
      if (!field.empty()) fields.push_back({field, tree.token(i).begin});
    }
    // On to the comma that ends this field.
    int angles = 0;
    while (i < close) {
      const TokenKind kind = tree.token(i).kind;
      if (is_open(kind)) {
        i = past_group(tree, i, close);
        continue;
      }
      ++i;
      if (kind == TokenKind::lt) ++angles;
      if (kind == TokenKind::gt && angles > 0 &&
          !(tree.token(i - 2).kind == TokenKind::minus && joint(tree, i - 2)))
        --angles;
      if (kind == TokenKind::comma && angles == 0) break;
    }
  }
}

void scan(const Tree& tree, TokenIndex begin, TokenIndex end, bool in_macro_rules,
          std::vector<MacroDefinition>& found) {
  for (TokenIndex i = begin; i + 1 < end; ++i) {
    if (tree.token(i).kind != TokenKind::ident || tree.token(i).keyword != Keyword::struct_ ||
        !is_name(tree, i + 1))
      continue;
    const std::string_view type = table_type(bare_name(tree.token_text(i + 1)));
    if (type.empty()) continue;
    std::optional<TokenIndex> open = brace_after(tree, i + 2, end);
    if (!open) continue;
    const TokenIndex past = past_group(tree, *open, end);
    MacroDefinition definition{type, tree.token(i + 1).begin, in_macro_rules, {}};
    read_fields(tree, *open, past - 1, type, definition.fields);
    if (!definition.fields.empty()) found.push_back(std::move(definition));
  }
}

}  // namespace

void find_macro_definitions(const Tree& tree, NodeId macro, std::vector<MacroDefinition>& found) {
  const NodeKind kind = tree.node(macro).kind;
  const bool rules = kind == NodeKind::item_macro_rules || kind == NodeKind::item_macro_def;
  // The children, without a list made of them: each follows the subtree of the one before.
  for (NodeId child = macro + 1; child < tree.node(macro).subtree_end;
       child = tree.node(child).subtree_end) {
    const syntax::Node& group = tree.node(child);
    if (group.kind != NodeKind::token_tree) continue;
    if (!mentions_removal_type(tree, group.token_begin, group.token_end)) continue;
    scan(tree, group.token_begin + 1, group.token_end - 1, rules, found);
  }
}

namespace {

struct MacroDefinitionFinder : MacroDefinitionHooks<MacroDefinitionFinder> {};

}  // namespace

std::vector<MacroDefinition> find_macro_definitions(const Tree& tree) {
  MacroDefinitionFinder finder;
  finder.walk_file(tree);
  return std::move(finder.macro_definitions);
}
