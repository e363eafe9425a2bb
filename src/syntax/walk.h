// Read-only traversal of a syntax tree with one hook per node kind.
#pragma once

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
    const uint32_t end = tree.nodes[id].subtree_end;
    for (NodeId i = id; i < end; ++i) {
      NodeRef ref{&tree, i};
      switch (tree.nodes[i].kind) {
#define X(kind)         \
  case NodeKind::kind:  \
    self.on_##kind(ref); \
    break;
        SYNTAX_NODE_KINDS(X)
#undef X
      }
      if (tree.nodes[i].kind == NodeKind::item_struct) {
        self.on_struct_definition(StructDefinition{&tree, i});
      } else if (tree.nodes[i].kind == NodeKind::expr_struct) {
        self.on_struct_literal(StructLiteral{&tree, i});
      }
    }
  }

  // Walks a whole file: its inner attributes, then its items, in order.
  void walk_file(const Tree& tree) {
    for (NodeId child : tree.children(0)) walk(tree, child);
  }
};

}  // namespace syntax
