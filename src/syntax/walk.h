// Read-only traversal of a syntax tree with one hook per node kind.
#pragma once

#include <array>
#include <type_traits>
#include <vector>

#include "syntax/tree.h"

namespace syntax {

struct NodeRef {
  const Tree* tree;
  NodeId id;
  const Node& node() const { return tree->node(id); }
};

// Derive as `struct MyHooks : Visitor<MyHooks>` and hide the hooks of interest.
// Every `on_` hook is called once per node of its kind, in source (pre)order; the walk
// then always continues into the node's children. A `leave_` hook is called once the walk
// has passed the node's subtree, before any hook of a node after it, innermost node first:
// state kept for a scope (an impl, a trait) ends where the scope ends. The walk is
// iterative, so nesting depth never matters.
template <class Derived>
struct Visitor {
#define X(kind)              \
  void on_##kind(NodeRef) {} \
  void leave_##kind(NodeRef) {}
  SYNTAX_NODE_KINDS(X)
#undef X
  void on_struct_definition(StructDefinition) {}
  void on_struct_literal(StructLiteral) {}

  // Walks `id` and its descendants.
  void walk(const Tree& tree, NodeId id) {
    Derived& self = static_cast<Derived&>(*this);
    const Node* const nodes = tree.nodes.data();
    const NodeId end = tree.node(id).subtree_end;
    // Most kinds have no hook: one look-up in this table skips them.
    static constexpr std::array<bool, 256> hooked = hooked_kinds();
    // The nodes entered whose leave hook is still to come, innermost last; nothing at all
    // when Derived has no leave hook.
    [[maybe_unused]] std::conditional_t<any_leave_hook, std::vector<NodeId>, NoNodes> open;
    for (NodeId i = id; i < end; ++i) {
      const NodeKind node_kind = nodes[i.index].kind;
      if (!hooked[static_cast<size_t>(node_kind)]) continue;
      if constexpr (any_leave_hook) leave_until(tree, open, i);
      NodeRef ref{&tree, i};
      switch (node_kind) {
#define X(kind)          \
  case NodeKind::kind:   \
    self.on_##kind(ref); \
    break;
        SYNTAX_NODE_KINDS(X)
#undef X
      }
      if (node_kind == NodeKind::item_struct) {
        self.on_struct_definition(StructDefinition{&tree, i});
      } else if (node_kind == NodeKind::expr_struct) {
        self.on_struct_literal(StructLiteral{&tree, i});
      }
      if constexpr (any_leave_hook) {
        if (leave_hooked[static_cast<size_t>(node_kind)]) open.push_back(i);
      }
    }
    if constexpr (any_leave_hook) leave_until(tree, open, end);
  }

  // Walks a whole file: its inner attributes, then its items, in order.
  void walk_file(const Tree& tree) {
    for (NodeId child : tree.children(tree.root())) walk(tree, child);
  }

 private:
  struct NoNodes {};

  // Calls the leave hooks of the open nodes whose subtrees end at or before `next`.
  void leave_until(const Tree& tree, std::vector<NodeId>& open, NodeId next) {
    Derived& self = static_cast<Derived&>(*this);
    while (!open.empty() && tree.node(open.back()).subtree_end <= next) {
      const NodeRef ref{&tree, open.back()};
      open.pop_back();
      switch (ref.node().kind) {
#define X(kind)             \
  case NodeKind::kind:      \
    self.leave_##kind(ref); \
    break;
        SYNTAX_NODE_KINDS(X)
#undef X
      }
    }
  }

  // Which node kinds have a leave hook that Derived hides.
  static constexpr std::array<bool, 256> leave_hooked_kinds() {
    std::array<bool, 256> hooked{};
#define X(kind)                                 \
  hooked[static_cast<size_t>(NodeKind::kind)] = \
      !std::is_same_v<decltype(&Derived::leave_##kind), decltype(&Visitor::leave_##kind)>;
    SYNTAX_NODE_KINDS(X)
#undef X
    return hooked;
  }
  static constexpr std::array<bool, 256> leave_hooked = leave_hooked_kinds();
  static constexpr bool any_leave_hook = [] {
    for (bool hooked : leave_hooked)
      if (hooked) return true;
    return false;
  }();

  // Which node kinds have a hook that Derived hides, known at compile time: a kind with a
  // leave hook is met on the way in too.
  static constexpr std::array<bool, 256> hooked_kinds() {
    std::array<bool, 256> hooked = leave_hooked_kinds();
#define X(kind)                                  \
  hooked[static_cast<size_t>(NodeKind::kind)] |= \
      !std::is_same_v<decltype(&Derived::on_##kind), decltype(&Visitor::on_##kind)>;
    SYNTAX_NODE_KINDS(X)
#undef X
    hooked[static_cast<size_t>(NodeKind::item_struct)] |=
        !std::is_same_v<decltype(&Derived::on_struct_definition),
                        decltype(&Visitor::on_struct_definition)>;
    hooked[static_cast<size_t>(NodeKind::expr_struct)] |=
        !std::is_same_v<decltype(&Derived::on_struct_literal),
                        decltype(&Visitor::on_struct_literal)>;
    return hooked;
  }
};

}  // namespace syntax
