// The invariants of a token list and of a tree, checked by the tests and the fuzz targets.
#include <string>
#include <vector>

#include "syntax/tree.h"

namespace syntax {
namespace {

// Checks a token list and a tree in one forward pass each, returning a description of the first
// broken rule or nothing. `Tree::verify` runs `verify_tokens` first, so its node checks compare
// token ranges with an array already found sound. It then walks the nodes with a stack of open
// ones: once the finished ones are popped, the top is the current node's parent. Each entry also
// remembers where its last child's tokens ended, which exposes overlapping siblings without a
// second pass.
constexpr size_t node_kind_count = 0
#define X(name) +1
    SYNTAX_NODE_KINDS(X)
#undef X
    ;

// The kind itself may be what is broken, and `node_kind_name` indexes its table unchecked, so a
// kind out of range is printed as a number.
std::string at_node(const Tree& tree, NodeId id, std::string_view what) {
  const size_t kind = static_cast<size_t>(tree.node(id).kind);
  return "node " + std::to_string(id.index) + " (" +
         (kind < node_kind_count ? std::string(node_kind_name(tree.node(id).kind))
                                 : "kind " + std::to_string(kind)) +
         "): " + std::string(what);
}

// A node still open while the array is walked, and where its last child's tokens ended.
struct OpenNode {
  NodeId id;
  TokenIndex last_child_token_end;
};

}  // namespace

std::optional<std::string> verify_tokens(std::string_view source, const TokenList& list) {
  const TokenArray& tokens = list.tokens;
  if (tokens.empty() || tokens.back().kind != TokenKind::eof)
    return "token list does not end with eof";
  if (tokens.back().begin != source.size()) return "eof not at the end of the text";
  uint32_t previous_end = 0;
  size_t long_tokens = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& token = tokens[i];
    const std::string where = "token " + std::to_string(i);
    const uint32_t end = list.end_of(token);
    if (token.begin > end || end > source.size()) return where + " outside the text";
    // The test above has ruled out `begin > end`, so the unsigned subtraction cannot wrap. A token
    // of 65534 bytes must hold its length itself; one of 65535 must be marked long.
    if (token.is_long() != (end - token.begin >= Token::long_length))
      return where + ": length and long-token table disagree";
    if (token.is_long()) ++long_tokens;
    // Only overlap is an error: a gap between two tokens is accepted.
    if (token.begin < previous_end) return where + " begins before the previous one ends";
    const bool is_eof = token.kind == TokenKind::eof;
    if (is_eof != (i + 1 == tokens.size())) return where + ": eof not exactly at the end";
    if (!is_eof && token.begin == end) return where + " is empty";
    previous_end = end;
  }
  // The loop starts from tokens, so a table entry that belongs to none shows up only in this
  // count.
  if (long_tokens != list.long_token_ends.size()) return "stray entries in the long-token table";
  return std::nullopt;
}

std::optional<std::string> Tree::verify() const {
  if (std::optional<std::string> fault = verify_tokens(source, tokens)) return fault;
  const TokenIndex token_count = tokens_end();
  const NodeId node_count = nodes_end();
  if (nodes.empty() || nodes[0].kind != NodeKind::source_file) return "no source_file root";
  const Node& file = nodes[0];
  if (file.subtree_end != node_count) return "root subtree does not cover every node";
  // Every token but eof belongs to the file.
  if (file.token_begin != TokenIndex(0) || file.token_end + 1 != token_count)
    return "root does not cover every token but eof";
  std::vector<OpenNode> open{{root(), TokenIndex(0)}};
  for (NodeId id = root() + 1; id < node_count; ++id) {
    const Node& node = nodes[id.index];
    if (static_cast<size_t>(node.kind) >= node_kind_count) return at_node(*this, id, "no kind");
    // Preorder: the open node whose subtree still holds `id` is its parent.
    while (!open.empty() && nodes[open.back().id.index].subtree_end <= id) open.pop_back();
    if (open.empty()) return at_node(*this, id, "outside the root");
    OpenNode& parent = open.back();
    const Node& parent_node = nodes[parent.id.index];
    // A leaf ends at `id + 1`, the least value allowed. `Tree::children` steps by `subtree_end`
    // and would never finish on a node that ended at itself.
    if (node.subtree_end <= id || node.subtree_end > parent_node.subtree_end)
      return at_node(*this, id, "subtree not nested in its parent's");
    // `token_end` is exclusive, so it may equal the index of `eof` but not pass it. An empty range
    // is allowed here.
    if (node.token_begin > node.token_end || node.token_end >= token_count)
      return at_node(*this, id, "token range outside the token array");
    if (node.token_begin < parent_node.token_begin || node.token_end > parent_node.token_end)
      return at_node(*this, id, "tokens outside the parent's");
    if (node.token_begin < parent.last_child_token_end)
      return at_node(*this, id, "tokens overlap the previous sibling's");
    // The edit collector takes the span of these, which needs a token.
    const bool needs_tokens = node.kind == NodeKind::record_field ||
                              node.kind == NodeKind::tuple_field ||
                              node.kind == NodeKind::field_init;
    // `Tree::span` reads the token at `token_end - 1`, which for an empty range lies before
    // `token_begin`.
    if (needs_tokens && node.token_begin == node.token_end)
      return at_node(*this, id, "field without tokens");
    parent.last_child_token_end = node.token_end;
    // Starting at the node's own `token_begin` lets its first child pass the same overlap test as
    // later ones.
    open.push_back({id, node.token_begin});
  }
  return std::nullopt;
}

}  // namespace syntax
