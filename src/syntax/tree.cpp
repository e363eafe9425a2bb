// Tree navigation and the typed views the edit collector uses.
#include "syntax/tree.h"

namespace syntax {

// Navigation rests on the preorder array: a node's first child, if it has one, sits at the next
// index, and a child's `subtree_end` is the index of its next sibling. `children` and
// `first_child` step that way. The typed views hold just a tree pointer and a node id, and look
// their parts up through these two on each call. The names they return are views into the tree's
// `source`, so they last only as long as that text.
std::string_view node_kind_name(NodeKind kind) {
  static constexpr std::string_view names[] = {
#define X(name) #name,
      SYNTAX_NODE_KINDS(X)
#undef X
  };
  return names[static_cast<size_t>(kind)];
}

// If node 3 has `subtree_end` 9 and its child 4 has `subtree_end` 7, the loop takes 4, then 7, and
// stops at 9. A leaf's `subtree_end` is its own index plus one, so it gives an empty vector.
std::vector<NodeId> Tree::children(NodeId id) const {
  std::vector<NodeId> result;
  for (NodeId child = id + 1; child < node(id).subtree_end; child = node(child).subtree_end)
    result.push_back(child);
  return result;
}

std::optional<NodeId> Tree::first_child(NodeId id, NodeKind kind) const {
  for (NodeId child = id + 1; child < node(id).subtree_end; child = node(child).subtree_end)
    if (node(child).kind == kind) return child;
  return std::nullopt;
}

base::Span Tree::span(TokenIndex first_token, TokenIndex last_token) const {
  // The first call writes `lines_` although the method is const, so threads sharing a tree must
  // not make it at the same time. The table is kept, so a later change of `source` would not reach
  // it.
  if (!lines_) lines_.emplace(source);
  return base::Span{lines_->position(token(first_token).begin),
                    lines_->position(token_end(last_token))};
}

std::optional<std::string_view> StructField::name() const {
  if (auto name = tree->first_child(id, NodeKind::name))
    return tree->token_text(tree->node(*name).token_begin);
  return std::nullopt;
}

std::string_view StructDefinition::name() const {
  auto name = tree->first_child(id, NodeKind::name);
  return name ? tree->token_text(tree->node(*name).token_begin) : std::string_view();
}

std::vector<StructField> StructDefinition::fields() const {
  std::vector<StructField> result;
  auto list = tree->first_child(id, NodeKind::record_field_list);
  if (!list) list = tree->first_child(id, NodeKind::tuple_field_list);
  // A unit struct has neither list and so yields no fields.
  if (!list) return result;
  for (NodeId field : tree->children(*list)) {
    NodeKind kind = tree->node(field).kind;
    if (kind == NodeKind::record_field || kind == NodeKind::tuple_field)
      result.push_back(StructField{tree, field});
  }
  return result;
}

std::string_view FieldInitializer::member() const {
  auto member = tree->first_child(id, NodeKind::name_ref);
  return member ? tree->token_text(tree->node(*member).token_begin) : std::string_view();
}

bool FieldInitializer::member_is_position() const {
  auto member = tree->first_child(id, NodeKind::name_ref);
  return member && tree->token(tree->node(*member).token_begin).kind == TokenKind::lit_int;
}

LastSegment last_segment(const Tree& tree, NodeId id) {
  LastSegment result;
  auto path = tree.first_child(id, NodeKind::path);
  if (!path) return result;
  // The last segment is the last path_segment child; its first child is the identifier.
  std::optional<NodeId> last;
  size_t segments = 0;
  for (NodeId child : tree.children(*path)) {
    if (tree.node(child).kind != NodeKind::path_segment) continue;
    last = child;
    ++segments;
  }
  if (!last) return result;
  auto name = tree.first_child(*last, NodeKind::name_ref);
  if (!name) return result;
  result.name = tree.node(*name).token_begin;
  // `::Self` cannot be; a qualified path has a qualified_self child ahead of its segments.
  result.alone = segments == 1 && tree.node(*path).token_begin == *result.name;
  return result;
}

std::string_view StructLiteral::type_name() const {
  const LastSegment segment = last_segment(*tree, id);
  return segment.name ? tree->token_text(*segment.name) : std::string_view();
}

std::vector<FieldInitializer> StructLiteral::fields() const {
  std::vector<FieldInitializer> result;
  for (NodeId child : tree->children(id))
    if (tree->node(child).kind == NodeKind::field_init)
      result.push_back(FieldInitializer{tree, child});
  return result;
}

}  // namespace syntax
