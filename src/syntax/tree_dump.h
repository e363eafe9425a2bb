// The tree as text, one line a node: what `tools/syntax_check --tree` prints and the tests compare.
#pragma once

#include <string>

#include "syntax/tree.h"

namespace syntax {

// Lines "\tnode\tINDENT KIND\tSTART\tEND" in preorder, indented two spaces per level of nesting,
// START and END as LINE:COLUMN (byte columns); "\tempty" in place of the span of a node with
// no tokens.
std::string tree_dump(const Tree& tree);

}  // namespace syntax
