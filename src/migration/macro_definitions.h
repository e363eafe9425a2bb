// Struct definitions of the removal table's types written inside macros, found in the macros'
// tokens: the edit collector reads a macro's arguments only when they read as code, and then
// only with --in-macros, so these may keep fields the run removed elsewhere.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "syntax/tree.h"
#include "syntax/walk.h"

struct MacroDefinition {
  std::string_view type;  // the removal table's own string
  size_t offset = 0;      // of the type's name in the file's text
  // In the tokens of a `macro_rules!` or `macro` definition, not of an invocation.
  bool in_macro_rules = false;
  struct Field {
    std::string_view name;  // a removed field's, the table's own string
    size_t offset = 0;      // of its name
    bool operator==(const Field&) const = default;
  };
  std::vector<Field> fields;  // the removed ones it declares, in order; never empty

  bool operator==(const MacroDefinition&) const = default;
};

// `struct MidRegion .. { .. peak_memory: .. }` in the tokens of every macro of `tree` (nested
// ones included, as they lie in the tokens of those around them), in source order, where the
// braces declare at least one removed field of that type. Fields are read as the grammar
// writes them (attributes, visibility, name, `:`, type up to a `,` outside any brackets), so a
// crate's own syntax between the name and the braces (`struct MidRegion #full { .. }`) does not
// hide one, and tokens in the fields that no struct takes (`$field: $ty`) do not make one.
std::vector<MacroDefinition> find_macro_definitions(const syntax::Tree& tree);

// The same in the tokens of one macro node (`expr_macro`, `item_macro_call`, `pat_macro`,
// `type_macro`, `item_macro_rules` or `item_macro_def`), appended to `found`: for a walk that
// meets the macros itself.
void find_macro_definitions(const syntax::Tree& tree, syntax::NodeId macro,
                            std::vector<MacroDefinition>& found);

// The walk's hooks for every macro node, each appending its definitions to `macro_definitions`:
// a walk that looks for more than these derives from this rather than from syntax::Visitor.
template <class Derived>
struct MacroDefinitionHooks : syntax::Visitor<Derived> {
  std::vector<MacroDefinition> macro_definitions;

  void on_expr_macro(syntax::NodeRef ref) { find(ref); }
  void on_item_macro_call(syntax::NodeRef ref) { find(ref); }
  void on_pat_macro(syntax::NodeRef ref) { find(ref); }
  void on_type_macro(syntax::NodeRef ref) { find(ref); }
  void on_item_macro_rules(syntax::NodeRef ref) { find(ref); }
  void on_item_macro_def(syntax::NodeRef ref) { find(ref); }

 private:
  void find(syntax::NodeRef ref) { find_macro_definitions(*ref.tree, ref.id, macro_definitions); }
};
