// The arguments of a macro invocation read as code, where they have the form most call-like
// macros take: `vec![a, b]`, `assert_eq!(x, y, "{}", z)`, `format!("{x}", x = 1)`.
#pragma once

#include <cstdint>
#include <optional>

#include "syntax/token.h"
#include "syntax/tree.h"
#include "syntax/walk.h"

namespace syntax {

enum class MacroArgumentForm : uint8_t {
  // Expr (`,` Expr)* `,`?, or Expr `;` Expr as in `vec![0; n]`.
  expressions,
  // Expr `,` Pattern (`if` Expr)? (`,` Expr)* `,`?, as `matches!` and `assert_matches!` take.
  expression_then_pattern,
  // (OuterAttribute* Item)*, as `pin_project! { .. }` and pass-through wrappers take.
  items,
};

// Reads the tokens inside `group`, a delimited token tree of `tree`, in `form`. The result's
// root is an `arg_list` node whose children are the arguments (a pattern with a guard is a
// `pat_guard`). Its tokens are a copy of the group's inner tokens; its source, and so every
// offset and span in it, is `tree`'s. Nothing when the tokens do not have that form by any
// edition's rules; then `error`, when given, receives the error by the 2021 rules.
std::optional<Tree> parse_macro_arguments(const Tree& tree, NodeId group, MacroArgumentForm form,
                                          SyntaxError* error = nullptr);

// The same for a macro invocation (`expr_macro` or `item_macro_call`). One delimited by
// `{...}` as a statement or an item of its own is read as items; any other as expressions, in
// the form its name asks for (`matches!` and `assert_matches!`, and `debug_assert_matches!`,
// take a pattern second), or failing that as items. Macro definitions, and invocations in
// pattern or type position, never are. `error` as above, from the expressions where they were
// tried; `form`, when given, receives the form that was read.
std::optional<Tree> parse_invocation_arguments(const Tree& tree, NodeId invocation,
                                               SyntaxError* error = nullptr,
                                               MacroArgumentForm* form = nullptr);

// Invocations nested deeper than this in one another are not looked into: each level is a
// parse of its own on the stack.
inline constexpr int max_macro_depth = 64;

// Takes a walk into the arguments of the invocations it meets, nested ones included, as far as
// max_macro_depth: a visitor holds one and calls walk_arguments from its invocation hooks.
class MacroDescent {
 public:
  // How many invocations the walk is inside: 0 in the file's own code.
  int depth() const { return depth_; }

  // Walks `visitor` over the arguments of `invocation` (an `expr_macro` or `item_macro_call`)
  // when parse_invocation_arguments reads them as code and the nesting allows. Returns whether
  // it did; `form`, when given, receives the form that was read.
  template <class Hooks>
  bool walk_arguments(Visitor<Hooks>& visitor, NodeRef invocation,
                      MacroArgumentForm* form = nullptr) {
    if (depth_ >= max_macro_depth) return false;
    std::optional<Tree> arguments =
        parse_invocation_arguments(*invocation.tree, invocation.id, nullptr, form);
    if (!arguments) return false;
    ++depth_;
    visitor.walk_file(*arguments);
    --depth_;
    return true;
  }

 private:
  int depth_ = 0;
};

}  // namespace syntax
