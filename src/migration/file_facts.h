// What one file tells about the run as a whole: the (type, field) pairs it loses from struct
// definitions and literals, and what may make those edits break the build elsewhere (another
// type by a table type's name, a definition left in a macro, a generic parameter no field
// names any more), with the places still naming a removed field. Gathered on the worker with
// the file's edits; merged over the listing by RunFacts (run_facts.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "migration/edits.h"
#include "migration/leftovers.h"
#include "migration/macro_definitions.h"
#include "syntax/tree.h"

// Places by kind, indexed by Leftover::Place.
struct LeftoverCounts {
  std::array<uint64_t, 5> by_place{};

  uint64_t& operator[](Leftover::Place place) { return by_place[static_cast<size_t>(place)]; }
  uint64_t operator[](Leftover::Place place) const { return by_place[static_cast<size_t>(place)]; }
  uint64_t total() const;
  LeftoverCounts& operator+=(const LeftoverCounts& other);
  bool operator==(const LeftoverCounts&) const = default;
};

struct FileFacts {
  // Type and field names are the removal table's own strings; offsets are into the file's text.

  // A removed (type, field) pair, from definitions or from literals: how many, the first where.
  struct Removals {
    std::string_view type, field;
    uint32_t count = 0;
    // A definition's first removed field's name; the first literal's start (its path).
    size_t first = 0;
  };
  std::vector<Removals> definitions, literals;
  // (type, field) that a struct definition the edits reached declares no such field: removed
  // before this run, so a literal that loses it builds a definition already without it.
  struct Pair {
    std::string_view type, field;
    bool operator==(const Pair&) const = default;
  };
  std::vector<Pair> defined_without;
  // Literals that lost a field, by type and by the path segment before the type's name (empty
  // for `MidRegion { .. }`, `Kind` for `Kind::MidRegion { .. }`).
  struct LiteralGroup {
    std::string_view type;
    std::string qualifier;
    uint32_t count = 0;
    size_t first = 0;  // the first one's path
  };
  std::vector<LiteralGroup> literal_groups;

  // Something else called by a table type's name, which a literal of that name may build.
  struct OtherType {
    enum class Kind : uint8_t {
      use_rename,    // `use other::Thing as MidRegion;`: origin `other::Thing`
      type_alias,    // `type MidRegion = Stats;`: origin `Stats`
      enum_variant,  // `enum Kind { MidRegion { peak_memory: u64 } }`: origin `Kind`
      union_type,    // `union MidRegion { peak_memory: u64 }`
    };
    Kind kind = Kind::use_rename;
    std::string_view type;
    size_t offset = 0;  // of the name
    std::string origin;
    std::vector<std::string_view> fields;  // a variant's or union's removed fields
  };
  std::vector<OtherType> other_types;

  // A definition inside a macro that the run leaves with its fields.
  struct UneditedDefinition {
    MacroDefinition definition;
    bool in_macros_edits_it = false;  // its macro's arguments read as code
  };
  std::vector<UneditedDefinition> unedited_definitions;

  // A type or lifetime parameter of a pruned definition that only removed fields named.
  struct UnnamedParameter {
    std::string_view type;
    std::string name;  // `T`, `'a`
    size_t offset = 0;
    std::vector<std::string_view> named_by;  // the removed fields that named it
  };
  std::vector<UnnamedParameter> unnamed_parameters;

  // Places that still name a removed field once the edits are made, field accesses aside.
  LeftoverCounts left;

  bool empty() const;
};

// Called by the edit collector (Edits::facts) for each struct definition of a table type, with
// the fields it has already listed, and each literal that loses fields, with the ids of the
// fields it removes, in `definition.tree`.
void record_definition(FileFacts& facts, const syntax::StructDefinition& definition,
                       const std::vector<syntax::StructField>& fields,
                       const std::vector<syntax::NodeId>& removed_fields);
void record_literal(FileFacts& facts, const syntax::StructLiteral& literal,
                    const std::vector<syntax::NodeId>& removed_fields);

// The rest of a file's facts but `left`, from its tree (as read) once its edits are collected:
// `removed` is what the edits delete (sorted and disjoint), `in_macros` whether they looked
// into macros.
void find_file_facts(const syntax::Tree& tree, const std::vector<RemovalRange>& removed,
                     bool in_macros, FileFacts& facts);

// Fills FileFacts::left, after find_file_facts: the places still naming a removed field that
// the edits `removed` (sorted and disjoint) leave in the file `tree` was parsed from, but the
// field accesses, which a run does not count (they are the dearest to find, and the only kind
// a file that names no type of the table can hold).
void count_left(const syntax::Tree& tree, const std::vector<RemovalRange>& removed,
                FileFacts& facts);
