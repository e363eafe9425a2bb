// The tree as text, for the developer tools and the tests.
#include "syntax/tree_dump.h"

#include <vector>

namespace syntax {
namespace {

void append_position(std::string& out, const base::Position& position) {
  out += std::to_string(position.line);
  out += ':';
  out += std::to_string(position.column);
}

}  // namespace

std::string tree_dump(const Tree& tree) {
  std::string out;
  std::vector<NodeId> open_ends;  // subtree_end of every node enclosing the current one
  for (NodeId id = tree.root(); id < tree.nodes_end(); ++id) {
    while (!open_ends.empty() && id >= open_ends.back()) open_ends.pop_back();
    const Node& node = tree.node(id);
    out += "\tnode\t";
    out.append(2 * open_ends.size(), ' ');
    out += node_kind_name(node.kind);
    if (node.token_end > node.token_begin) {
      const base::Span span = tree.span(id);
      out += '\t';
      append_position(out, span.start);
      out += '\t';
      append_position(out, span.end);
    } else {
      out += "\tempty";
    }
    out += '\n';
    open_ends.push_back(node.subtree_end);
  }
  return out;
}

}  // namespace syntax
