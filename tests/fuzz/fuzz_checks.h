// Invariants the fuzz targets check on every input: the lexer's tokens, the
// parser's tree, and the edit pipeline from text to pruned text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "syntax/token.h"
#include "syntax/tree.h"

namespace fuzz {

// Prints `what` and aborts, so libFuzzer records the input as a crash.
[[noreturn]] void fail(std::string_view what);
inline void require(bool condition, std::string_view what) {
  if (!condition) fail(what);
}

// Runs `body` on a thread with the tool's own big stack, as the tool does.
void on_big_stack(const std::function<void()>& body);

// syntax::verify_tokens and Tree::verify, failing on the first broken invariant; the tree's
// typed views are read on every node they apply to.
void check_tokens(std::string_view source, const syntax::TokenList& tokens);
void check_tree(const syntax::Tree& tree);

// Lexes and parses `source` in every edition, checking tokens and trees, and
// checks that parse_any_edition agrees with the editions one by one.
void check_front_end(std::string_view source);

// prune_source must agree with a parse, a collection of ranges and their
// application done here step by step; ranges must lie within the text on
// character boundaries; edited text must parse exactly when the outcome says
// so; and pruning the pruned text must find nothing more. The same, as far as it goes, with
// macros looked into, with --tidy (the plain edit's tokens but for commas), and the leftovers
// finder.
void check_pipeline(std::string_view source);

}  // namespace fuzz
