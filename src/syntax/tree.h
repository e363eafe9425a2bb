// The syntax tree: a flat array of nodes in preorder, each covering a run of tokens.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/line_table.h"
#include "syntax/token.h"

namespace syntax {

// clang-format off
#define SYNTAX_NODE_KINDS(X)                                                                    \
  /* file, attributes, names */                                                                 \
  X(source_file) X(attribute) X(token_tree) X(name) X(name_ref) X(lifetime) X(label)            \
  X(visibility) X(abi)                                                                          \
  /* items */                                                                                   \
  X(item_fn) X(item_struct) X(item_enum) X(item_union) X(item_trait) X(item_trait_alias)        \
  X(item_impl) X(item_mod) X(item_use) X(item_const) X(item_static) X(item_type_alias)          \
  X(item_extern_block) X(item_extern_crate) X(item_macro_call) X(item_macro_rules)              \
  X(item_macro_def) X(item_global_asm) X(item_reuse) X(item_const_block)                        \
  /* item parts */                                                                              \
  X(generic_params) X(generic_param) X(where_clause) X(where_predicate) X(type_bounds)          \
  X(type_bound) X(for_binder) X(record_field_list) X(record_field) X(tuple_field_list)          \
  X(tuple_field) X(variant_list) X(variant) X(param_list) X(param) X(self_param) X(ret_type)    \
  X(use_tree) X(use_tree_list) X(assoc_item_list) X(extern_item_list) X(field_default)          \
  /* paths */                                                                                   \
  X(path) X(path_segment) X(qualified_self) X(generic_args) X(generic_arg) X(assoc_constraint)  \
  X(parenthesized_args) X(return_type_notation)                                                 \
  /* types */                                                                                   \
  X(type_path) X(type_ref) X(type_ptr) X(type_tuple) X(type_array) X(type_slice)                \
  X(type_fn_ptr) X(type_impl_trait) X(type_dyn_trait) X(type_never) X(type_infer)               \
  X(type_paren) X(type_macro) X(type_typeof) X(type_pattern) X(type_unsafe_binder)              \
  /* statements */                                                                              \
  X(block) X(stmt_let) X(let_else) X(stmt_expr) X(stmt_empty)                                   \
  /* expressions */                                                                             \
  X(expr_literal) X(expr_path) X(expr_struct) X(field_init) X(struct_base) X(expr_call)         \
  X(arg_list) X(expr_method_call) X(expr_field) X(expr_index) X(expr_await) X(expr_try)         \
  X(expr_unary) X(expr_ref) X(expr_binary) X(expr_assign) X(expr_compound_assign)              \
  X(expr_cast) X(expr_type_ascription) X(expr_range) X(expr_closure) X(closure_params)          \
  X(expr_block) X(expr_unsafe) X(expr_async) X(expr_gen) X(expr_const_block) X(expr_try_block)  \
  X(expr_if) X(expr_let) X(expr_match) X(match_arm) X(match_guard) X(expr_while) X(expr_loop)   \
  X(expr_for) X(expr_return) X(expr_break) X(expr_continue) X(expr_yield) X(expr_become)        \
  X(expr_yeet) X(expr_tuple) X(expr_array) X(expr_array_repeat) X(expr_paren) X(expr_macro)     \
  X(expr_underscore) X(expr_box) X(expr_builtin) X(expr_postfix_match) X(expr_field_default)    \
  /* patterns */                                                                                \
  X(pat_ident) X(pat_wild) X(pat_rest) X(pat_literal) X(pat_range) X(pat_ref) X(pat_tuple)      \
  X(pat_tuple_struct) X(pat_struct) X(pat_field) X(pat_slice) X(pat_path) X(pat_or)             \
  X(pat_paren) X(pat_macro) X(pat_box) X(pat_deref) X(pat_never) X(pat_guard) X(pat_const_block)
// clang-format on

enum class NodeKind : uint8_t {
#define X(name) name,
  SYNTAX_NODE_KINDS(X)
#undef X
};

std::string_view node_kind_name(NodeKind kind);

struct Node;
// A node's place in its tree's array.
using NodeId = base::Index<Node>;

// A node covers tokens [token_begin, token_end) and is followed in the array by
// its descendants, which end at `subtree_end`.
struct Node {
  TokenIndex token_begin;
  TokenIndex token_end;
  NodeId subtree_end;
  NodeKind kind;
};

// Leaves the elements a vector grows by uninitialized, as `new T[n]` would: the parser writes
// every node of a tree, so zeroing them first would be wasted work. A big file's tree is in
// huge pages.
template <class T>
struct DefaultInitAllocator : base::HugePageAllocator<T> {
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  template <class U>
  void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(place)) U;
  }
  template <class U, class... Args>
  void construct(U* place, Args&&... args) {
    ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
  }
};

class Tree {
 public:
  std::string_view source;  // owned by the caller; must outlive the tree
  TokenList tokens;
  std::vector<Node, DefaultInitAllocator<Node>> nodes;  // preorder; nodes[0] is the source_file

  NodeId root() const { return NodeId(0); }
  NodeId nodes_end() const { return NodeId(static_cast<uint32_t>(nodes.size())); }
  TokenIndex tokens_end() const { return TokenIndex(static_cast<uint32_t>(tokens.tokens.size())); }
  const Node& node(NodeId id) const { return nodes[id.index]; }
  const Token& token(TokenIndex index) const { return tokens.tokens[index.index]; }
  uint32_t token_end(TokenIndex index) const { return tokens.end_of(token(index)); }
  std::string_view token_text(TokenIndex index) const {
    return tokens.text_of(token(index), source);
  }

  // Children of `id`, in source order.
  std::vector<NodeId> children(NodeId id) const;
  std::optional<NodeId> first_child(NodeId id, NodeKind kind) const;

  // The span of a run of tokens, from where the first begins to where the last ends.
  base::Span span(TokenIndex first_token, TokenIndex last_token) const;
  base::Span span(NodeId id) const { return span(node(id).token_begin, node(id).token_end - 1); }

  // The first broken invariant (tokens, preorder, nesting, coverage), or nothing; for tests.
  std::optional<std::string> verify() const;

 private:
  mutable std::optional<base::LineTable> lines_;  // built on first use
};

// The first broken invariant of tokens lexed from `source`, or nothing.
std::optional<std::string> verify_tokens(std::string_view source, const TokenList& tokens);

// The last segment of the path that is a child of `id` (of a struct literal, a struct pattern,
// a type path, a macro invocation): its name token, and whether the path is that segment alone.
struct LastSegment {
  std::optional<TokenIndex> name;  // absent without a path, or a segment with no name
  bool alone = false;              // no other segment, no qualified self, no leading `::`
};
LastSegment last_segment(const Tree& tree, NodeId id);

// One field of a struct definition.
struct StructField {
  const Tree* tree;
  NodeId id;
  std::optional<std::string_view> name() const;       // absent for tuple fields
  base::Span span() const { return tree->span(id); }  // attributes, visibility, name, type
};

// `struct Name { .. }`, `struct Name(..);` or `struct Name;`.
struct StructDefinition {
  const Tree* tree;
  NodeId id;
  std::string_view name() const;
  std::vector<StructField> fields() const;
};

// One `member: value` (or shorthand `member`) of a struct literal.
struct FieldInitializer {
  const Tree* tree;
  NodeId id;
  std::string_view member() const;  // a name or, for `0: x`, a position number
  bool member_is_position() const;
  base::Span span() const { return tree->span(id); }  // attributes, member, colon and value
};

// `Path { field: value, .., ..base }`.
struct StructLiteral {
  const Tree* tree;
  NodeId id;
  // The identifier of the path's last segment, without generic arguments.
  std::string_view type_name() const;
  std::vector<FieldInitializer> fields() const;
};

}  // namespace syntax
