// The arguments of a macro invocation read as code, where they have the form most call-like
// macros take: `vec![a, b]`, `assert_eq!(x, y, "{}", z)`, `format!("{x}", x = 1)`.
#pragma once

#include <cstdint>
#include <optional>

#include "syntax/token.h"
#include "syntax/tree.h"

namespace syntax {

enum class MacroArgumentForm : uint8_t {
  // Expr (`,` Expr)* `,`?, or Expr `;` Expr as in `vec![0; n]`.
  expressions,
  // Expr `,` Pattern (`if` Expr)? (`,` Expr)* `,`?, as `matches!` and `assert_matches!` take.
  expression_then_pattern,
};

// Reads the tokens inside `group`, a delimited token tree of `tree`, in `form`. The result's
// root is an `arg_list` node whose children are the arguments (a pattern with a guard is a
// `pat_guard`). Its tokens are a copy of the group's inner tokens; its source, and so every
// offset and span in it, is `tree`'s. Nothing when the tokens do not have that form by any
// edition's rules; then `error`, when given, receives the error by the 2021 rules.
std::optional<Tree> parse_macro_arguments(const Tree& tree, NodeId group, MacroArgumentForm form,
                                          SyntaxError* error = nullptr);

// The same for a macro invocation (`expr_macro` or `item_macro_call`) that is looked into:
// one delimited by `(...)` or `[...]`, or by `{...}` in expression position (not as a
// statement or an item of its own). Macro definitions, and invocations in pattern or type
// position, never are. The form follows the macro's name: `matches!` and `assert_matches!`
// (and `debug_assert_matches!`) take a pattern second.
// `error` as above; it is left alone when the invocation is not one that is looked into.
std::optional<Tree> parse_invocation_arguments(const Tree& tree, NodeId invocation,
                                               SyntaxError* error = nullptr);

}  // namespace syntax
