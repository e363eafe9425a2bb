// The leftovers finder: one walk over a file's tree, into the macro arguments that read as code,
// and scans of the tokens of every macro for field accesses and struct literals.
#include "migration/leftovers.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "migration/edits.h"
#include "migration/macro_definitions.h"
#include "syntax/macro_arguments.h"
#include "syntax/walk.h"

namespace {

using syntax::NodeId;
using syntax::NodeKind;
using syntax::NodeRef;
using syntax::TokenIndex;
using syntax::TokenKind;
using syntax::Tree;

bool is_name_token(TokenKind kind) {
  return kind == TokenKind::ident || kind == TokenKind::raw_ident;
}

using syntax::last_segment;
using syntax::LastSegment;

// Node kinds whose token tree holds a macro's tokens (not an attribute's).
bool owns_macro_tokens(NodeKind kind) {
  return kind == NodeKind::expr_macro || kind == NodeKind::item_macro_call ||
         kind == NodeKind::pat_macro || kind == NodeKind::type_macro ||
         kind == NodeKind::item_macro_rules || kind == NodeKind::item_macro_def;
}

struct Finder : syntax::Visitor<Finder> {
  std::vector<Leftover> found;
  bool field_accesses = true;

  void on_pat_struct(NodeRef ref) {
    const Tree& tree = *ref.tree;
    std::optional<std::string_view> type = type_of(ref);
    if (!type) return;
    for (NodeId field : tree.children(ref.id)) {
      if (tree.node(field).kind != NodeKind::pat_field) continue;
      std::optional<NodeId> name = tree.first_child(field, NodeKind::name_ref);
      if (!name) {
        if (auto binding = tree.first_child(field, NodeKind::pat_ident))
          name = tree.first_child(*binding, NodeKind::name);
      }
      if (name) add(tree, tree.node(*name).token_begin, *type, Leftover::Place::pattern);
    }
  }

  void on_struct_literal(syntax::StructLiteral literal) {
    NodeRef ref{literal.tree, literal.id};
    const bool is_self = last_segment(*ref.tree, ref.id).alone && self_named(ref);
    // In code the tool edits every literal but `Self { .. }`.
    if (macros_.depth() == 0 && !is_self) return;
    std::optional<std::string_view> type = type_of(ref);
    if (!type) return;
    const Leftover::Place place =
        macros_.depth() > 0 ? Leftover::Place::macro_literal : Leftover::Place::self_literal;
    for (const syntax::FieldInitializer& field : literal.fields()) {
      if (field.member_is_position()) continue;
      auto name = literal.tree->first_child(field.id, NodeKind::name_ref);
      if (name) add(*literal.tree, literal.tree->node(*name).token_begin, *type, place);
    }
  }

  // In macros, field accesses are found in their tokens (scan_macro_tokens) instead.
  void on_expr_field(NodeRef ref) {
    if (!field_accesses || macros_.depth() > 0) return;
    const TokenIndex name = ref.node().token_end - 1;
    if (is_name_token(ref.tree->token(name).kind)) add_access(*ref.tree, name);
  }

  void on_expr_macro(NodeRef ref) {
    look_into(ref);
    scan_literals_in(ref);
  }
  void on_item_macro_call(NodeRef ref) {
    look_into(ref);
    scan_literals_in(ref);
  }
  void on_pat_macro(NodeRef ref) { scan_literals_in(ref); }
  void on_type_macro(NodeRef ref) { scan_literals_in(ref); }
  void on_item_macro_rules(NodeRef ref) { scan_literals_in(ref); }
  void on_item_macro_def(NodeRef ref) { scan_literals_in(ref); }

  void on_item_impl(NodeRef ref) {
    const Tree& tree = *ref.tree;
    // The implementing type is the last type before the where clause and body (the item list,
    // or the block of a `reuse impl`).
    std::optional<NodeId> self_type;
    for (NodeId child : tree.children(ref.id)) {
      NodeKind kind = tree.node(child).kind;
      if (kind != NodeKind::attribute && kind != NodeKind::generic_params &&
          kind != NodeKind::where_clause && kind != NodeKind::assoc_item_list &&
          kind != NodeKind::expr_block)
        self_type = child;
    }
    std::string_view name;
    if (self_type && tree.node(*self_type).kind == NodeKind::type_path) {
      LastSegment segment = last_segment(tree, *self_type);
      if (segment.name) name = bare_name(tree.token_text(*segment.name));
      if (!is_removal_type(name)) name = {};
    }
    self_scopes_.push_back(name);
  }
  void leave_item_impl(NodeRef) { self_scopes_.pop_back(); }
  // In a trait, `Self` is whatever implements it.
  void on_item_trait(NodeRef) { self_scopes_.push_back({}); }
  void leave_item_trait(NodeRef) { self_scopes_.pop_back(); }

  // The tokens of every macro at the top of the file (nested ones lie inside them).
  void scan_macro_tokens(const Tree& tree) {
    for (NodeId id = tree.root(); id < tree.nodes_end(); ++id) {
      if (!owns_macro_tokens(tree.node(id).kind)) continue;
      for (NodeId child : tree.children(id)) {
        const syntax::Node& group = tree.node(child);
        if (group.kind != NodeKind::token_tree) continue;
        for (TokenIndex i = group.token_begin + 1; i + 1 < group.token_end; ++i) {
          if (tree.token(i).kind != TokenKind::dot || !is_name_token(tree.token(i + 1).kind))
            continue;
          // `a..peak_memory` is a range; `.peak_memory(` and `.peak_memory::<T>(` are calls.
          if (tree.token(i - 1).kind == TokenKind::dot &&
              tree.token_end(i - 1) == tree.token(i).begin)
            continue;
          const TokenIndex after = i + 2;
          if (tree.token(after).kind == TokenKind::open_paren) continue;
          if (tree.token(after).kind == TokenKind::colon && after + 1 < group.token_end &&
              tree.token(after + 1).kind == TokenKind::colon &&
              tree.token_end(after) == tree.token(after + 1).begin)
            continue;
          add_access(tree, i + 1);
        }
      }
    }
  }

 private:
  // What `Self` is in each impl and trait the walk is in, innermost last: a type of the removal
  // table, or empty.
  std::vector<std::string_view> self_scopes_;
  syntax::MacroDescent macros_;

  bool in_removal_type_impl() const {
    return !self_scopes_.empty() && !self_scopes_.back().empty();
  }
  static bool mentions_self(const Tree& tree, const syntax::Node& node) {
    for (TokenIndex i = node.token_begin; i < node.token_end; ++i)
      if (tree.token(i).kind == TokenKind::ident &&
          tree.token(i).keyword == syntax::Keyword::self_type)
        return true;
    return false;
  }
  bool self_named(NodeRef ref) {
    LastSegment segment = last_segment(*ref.tree, ref.id);
    return segment.name && ref.tree->token(*segment.name).kind == TokenKind::ident &&
           ref.tree->token(*segment.name).keyword == syntax::Keyword::self_type;
  }

  // The removal type a struct pattern or literal names, if any: by its path, or for a lone
  // `Self` by the impl it is in.
  std::optional<std::string_view> type_of(NodeRef ref) {
    LastSegment segment = last_segment(*ref.tree, ref.id);
    if (!segment.name) return std::nullopt;
    if (segment.alone && self_named(ref)) {
      if (!in_removal_type_impl()) return std::nullopt;
      return self_scopes_.back();
    }
    std::string_view type = bare_name(ref.tree->token_text(*segment.name));
    if (!is_removal_type(type)) return std::nullopt;
    return type;
  }

  void add(const Tree& tree, TokenIndex name_token, std::string_view type, Leftover::Place place) {
    if (!is_name_token(tree.token(name_token).kind)) return;  // `0: x`
    std::string_view field = bare_name(tree.token_text(name_token));
    if (!removed(type, field)) return;
    found.push_back(Leftover{tree.token(name_token).begin, field, type, place});
  }
  void add_access(const Tree& tree, TokenIndex name_token) {
    std::string_view field = bare_name(tree.token_text(name_token));
    if (!is_removed_field_name(field)) return;
    found.push_back(
        Leftover{tree.token(name_token).begin, field, std::nullopt, Leftover::Place::field_access});
  }

  // Struct literals (or patterns) of a table type in a macro's tokens, read by their shape:
  // those in arguments that do not read as code (`lazy_static! { static ref R: MidRegion =
  // MidRegion { .. }; }`) or in a macro definition's body are no less left over than those the
  // walk finds in arguments that do, and the build breaks at them just the same. find_leftovers
  // drops the places found both ways.
  void scan_literals_in(NodeRef macro) {
    if (macros_.depth() > 0) return;  // its tokens lie in those of the macro around it
    const Tree& tree = *macro.tree;
    for (NodeId child : tree.children(macro.id)) {
      const syntax::Node& group = tree.node(child);
      if (group.kind != NodeKind::token_tree ||
          !(mentions_removal_type(tree, group.token_begin, group.token_end) ||
            (in_removal_type_impl() && mentions_self(tree, group))))
        continue;
      MacroTokens tokens(tree, group.token_begin, group.token_end);
      scan_literals(tokens);
    }
  }

  // A macro's delimited group, with where each delimiter inside it closes: nested literals are
  // read in one pass, not once for each literal around them.
  struct MacroTokens {
    const Tree& tree;
    TokenIndex begin, end;           // the group's delimiters
    std::vector<uint32_t> close_of;  // for an opening delimiter, its close's distance from begin

    MacroTokens(const Tree& in, TokenIndex group_begin, TokenIndex group_end)
        : tree(in),
          begin(group_begin),
          end(group_end),
          close_of(group_end - group_begin, group_end - group_begin - 1) {
      std::vector<uint32_t> open;
      for (TokenIndex i = begin + 1; i + 1 < end; ++i) {
        const TokenKind kind = tree.token(i).kind;
        if (syntax::is_open_delimiter(kind)) open.push_back(i - begin);
        if (syntax::is_close_delimiter(kind) && !open.empty()) {
          close_of[open.back()] = i - begin;
          open.pop_back();
        }
      }
    }
    // Just past the group that opens at `open` (the end of the macro's tokens if unclosed).
    TokenIndex past(TokenIndex open) const { return begin + close_of[open - begin] + 1; }
  };

  // Every `MidRegion {` in a macro's tokens that is not a definition's header.
  void scan_literals(const MacroTokens& tokens) {
    const Tree& tree = tokens.tree;
    const TokenIndex first = tokens.begin + 1, last = tokens.end - 1;
    for (TokenIndex i = first; i + 1 < last; ++i) {
      const syntax::Token& token = tree.token(i);
      if (token.kind == TokenKind::ident &&
          (token.keyword == syntax::Keyword::struct_ || token.keyword == syntax::Keyword::enum_ ||
           token.keyword == syntax::Keyword::union_)) {
        // A definition's braces hold field types and variants, never a literal: skip them.
        if (std::optional<TokenIndex> open = definition_body(tree, i + 1, last))
          i = tokens.past(*open) - 1;
        continue;
      }
      if (!is_name_token(token.kind) || tree.token(i + 1).kind != TokenKind::open_brace) continue;
      // `Self { .. }` in an `impl MidRegion`, as the walk reads it in code.
      const bool is_self = token.kind == TokenKind::ident &&
                           token.keyword == syntax::Keyword::self_type && in_removal_type_impl();
      const std::string_view type =
          is_self ? self_scopes_.back() : table_type(bare_name(tree.token_text(i)));
      if (type.empty() || (i > first && opens_a_body(tree, i - 1))) continue;
      read_literal_fields(tokens, i + 1, type);
    }
  }

  // Whether a `{` after the name just after `before` opens a body rather than a literal:
  // `impl MidRegion {`, `for MidRegion {`, `-> MidRegion {`, `impl<T> MidRegion {`; but
  // `=> MidRegion {` is a match arm's value. (`before` is inside the macro's group.)
  static bool opens_a_body(const Tree& tree, TokenIndex before) {
    const syntax::Token& token = tree.token(before);
    if (token.kind == TokenKind::gt) {
      return !(tree.token(before - 1).kind == TokenKind::eq &&
               tree.token_end(before - 1) == token.begin);
    }
    return token.kind == TokenKind::ident &&
           (token.keyword == syntax::Keyword::impl_ || token.keyword == syntax::Keyword::for_ ||
            token.keyword == syntax::Keyword::trait_ || token.keyword == syntax::Keyword::mod_);
  }

  // After `struct`, `enum` or `union`: the `{` of the definition whose name is at `at`, unless
  // it ends first (a unit or tuple struct), or it is no definition at all and runs on longer
  // than a header does.
  static std::optional<TokenIndex> definition_body(const Tree& tree, TokenIndex at,
                                                   TokenIndex end) {
    constexpr uint32_t longest_header = 256;
    if (at >= end || !is_name_token(tree.token(at).kind)) return std::nullopt;
    for (TokenIndex k = at + 1; k < end && k - at < longest_header; ++k) {
      const TokenKind kind = tree.token(k).kind;
      if (kind == TokenKind::open_brace) return k;
      if (kind == TokenKind::semi || kind == TokenKind::open_paren ||
          syntax::is_close_delimiter(kind))
        return std::nullopt;
    }
    return std::nullopt;
  }

  // The fields of the braces that open at `open`: `name: value` or a lone `name`, each after its
  // attributes; a removed one is a place.
  void read_literal_fields(const MacroTokens& tokens, TokenIndex open, std::string_view type) {
    const Tree& tree = tokens.tree;
    const TokenIndex close = tokens.past(open) - 1;
    TokenIndex i = open + 1;
    while (i < close) {
      while (i + 1 < close && tree.token(i).kind == TokenKind::pound &&
             tree.token(i + 1).kind == TokenKind::open_bracket)
        i = tokens.past(i + 1);
      if (i < close && is_name_token(tree.token(i).kind)) {
        const TokenKind next = i + 1 < close ? tree.token(i + 1).kind : TokenKind::close_brace;
        const bool path = next == TokenKind::colon && i + 2 < close &&
                          tree.token(i + 2).kind == TokenKind::colon &&
                          tree.token_end(i + 1) == tree.token(i + 2).begin;
        if ((next == TokenKind::colon && !path) || next == TokenKind::comma ||
            next == TokenKind::close_brace)
          add(tree, i, type, Leftover::Place::macro_literal);
      }
      // On past the comma that ends this field.
      while (i < close) {
        const TokenKind kind = tree.token(i).kind;
        if (syntax::is_open_delimiter(kind)) {
          i = tokens.past(i);
          continue;
        }
        ++i;
        if (kind == TokenKind::comma) break;
      }
    }
  }

  void look_into(NodeRef invocation) {
    const syntax::Node& node = invocation.node();
    if (!mentions_removal_type(*invocation.tree, node.token_begin, node.token_end) &&
        !(in_removal_type_impl() && mentions_self(*invocation.tree, node)))
      return;
    macros_.walk_arguments(*this, invocation);
  }
};

}  // namespace

std::vector<Leftover> find_leftovers(const syntax::Tree& tree, LeftoverKinds kinds) {
  Finder finder;
  finder.field_accesses = kinds.field_accesses;
  finder.walk_file(tree);
  if (kinds.field_accesses) finder.scan_macro_tokens(tree);
  if (kinds.macro_definitions) {
    for (const MacroDefinition& definition : find_macro_definitions(tree)) {
      for (const MacroDefinition::Field& field : definition.fields) {
        finder.found.push_back(
            Leftover{field.offset, field.name, definition.type, Leftover::Place::macro_definition});
      }
    }
  }
  std::stable_sort(finder.found.begin(), finder.found.end(),
                   [](const Leftover& a, const Leftover& b) { return a.offset < b.offset; });
  // A name in a macro's arguments read as code: found by the walk, then by the token scan, whose
  // place says less (a pattern there is only a literal's shape to it).
  finder.found.erase(
      std::unique(finder.found.begin(), finder.found.end(),
                  [](const Leftover& a, const Leftover& b) { return a.offset == b.offset; }),
      finder.found.end());
  return std::move(finder.found);
}

std::string describe(const Leftover& leftover) {
  const std::string field = "`" + std::string(leftover.field) + "`";
  const std::string of_type = leftover.type ? " of `" + std::string(*leftover.type) + "`" : "";
  switch (leftover.place) {
    case Leftover::Place::pattern:
      return "field " + field + of_type + " is still named in a pattern";
    case Leftover::Place::macro_literal:
      return "field " + field + of_type + " is still named in a struct literal in a macro";
    case Leftover::Place::self_literal:
      return "field " + field + of_type + " is still named in a `Self` struct literal";
    case Leftover::Place::macro_definition:
      return "field " + field + of_type + " is still named in a definition inside a macro";
    case Leftover::Place::field_access:
      break;
  }
  return "field " + field + " is possibly still named in a field access (its type is not known)";
}
