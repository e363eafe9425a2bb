// Read-only traversal of a syntax tree with one hook per node kind.
#pragma once

#include <array>
#include <type_traits>

#include "syntax/tree.h"

namespace syntax {

struct NodeRef {
  const Tree* tree;
  NodeId id;
  const Node& node() const { return tree->node(id); }
};

// Derive as `struct MyHooks : Visitor<MyHooks>` and hide the hooks of interest.
// Every hook is called once per node of its kind, in source (pre)order; the walk
// then always continues into the node's children. The walk is iterative, so
// nesting depth never matters.
template <class Derived>
struct Visitor {
#define X(kind) \
  void on_##kind(NodeRef) {}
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
    for (NodeId i = id; i < end; ++i) {
      const NodeKind node_kind = nodes[i.index].kind;
      if (!hooked[static_cast<size_t>(node_kind)]) continue;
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
    }
  }

  // Walks a whole file: its inner attributes, then its items, in order.
  void walk_file(const Tree& tree) {
    for (NodeId child : tree.children(tree.root())) walk(tree, child);
  }

 private:
  // Which node kinds have a hook that Derived hides, known at compile time.
  static constexpr std::array<bool, 256> hooked_kinds() {
    std::array<bool, 256> hooked{};
#define X(kind)                                 \
  hooked[static_cast<size_t>(NodeKind::kind)] = \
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
