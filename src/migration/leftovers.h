// What a run leaves behind: the places in a file that still name a removed field where the tool
// does not edit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/tree.h"

struct Leftover {
  enum class Place : uint8_t {
    // A struct pattern: `let MidRegion { peak_memory, .. } = r;`, match arms, parameters,
    // `if let`, and patterns in macro arguments read as code (`matches!(r, MidRegion { .. })`).
    pattern,
    // A struct literal in the arguments of a macro invocation read as code:
    // `vec![MidRegion { peak_memory: 0 }]`; or one found by its shape in a macro's tokens that
    // do not read as code (`lazy_static!`, a `macro_rules!` body), where a pattern looks alike.
    macro_literal,
    // `Self { peak_memory: 0 }` in an `impl MidRegion`: the tool edits literals by their path.
    self_literal,
    // A struct definition inside a macro, found in its tokens (migration/macro_definitions.h):
    // `pin_project! { struct MidRegion { peak_memory: u64 } }`.
    macro_definition,
    // `r.peak_memory`, not a method call, in code or in the tokens of a macro invocation or
    // definition. Without types it may be a field of another struct: "possibly".
    field_access,
  };

  size_t offset = 0;       // of the field's name in the file's text
  std::string_view field;  // as the compiler reads it: `r#peak_memory` is `peak_memory`
  std::optional<std::string_view> type;  // absent for field accesses
  Place place = Place::pattern;

  bool operator==(const Leftover&) const = default;
};

// The leftovers in the file `tree` was parsed from (tree.source), in source order. Macro
// invocations are looked into as Edits::in_macros does (syntax/macro_arguments.h). A text for
// which text_names_removed_field (edits.h) is false has none, and needs no tree. A caller that
// counts the places rather than listing them may leave out the field accesses (the dearest to
// find, and the only kind a file that names no type of the table can hold) and the definitions
// in macros (which it has found already).
struct LeftoverKinds {
  bool field_accesses = true;
  bool macro_definitions = true;
};
std::vector<Leftover> find_leftovers(const syntax::Tree& tree, LeftoverKinds kinds = {});

// "field `peak_memory` of `MidRegion` is still named in a pattern", and the like.
std::string describe(const Leftover& leftover);
