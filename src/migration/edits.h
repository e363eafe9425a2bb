// The edit collector: finds the fields to delete in one file's syntax tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "syntax/macro_arguments.h"
#include "syntax/walk.h"

struct FileFacts;  // migration/file_facts.h

// A pair of byte offsets into one source text: [start, end) is to be deleted.
struct RemovalRange {
  size_t start = 0;
  size_t end = 0;
  bool operator==(const RemovalRange&) const = default;
};

// The range of `sorted` (by start, disjoint) that holds `offset`, or none.
const RemovalRange* range_holding(const std::vector<RemovalRange>& sorted, size_t offset);

// What tidying a removal (migration/tidy.h) needs to know of its field beyond its range.
struct RemovedFieldFacts {
  size_t field_end = 0;    // where the field's own bytes end, before whitespace and comma
  bool own_comma = false;  // the range ends with the comma after the field
  bool last = false;       // no other field, nor a `..base`, follows it in its braces
  std::optional<size_t> kept_before_end;  // where the nearest field before it that stays ends
  size_t open_brace = 0;                  // its braces: the `{`
  size_t close_brace = 0;                 // and the `}`
  bool operator==(const RemovedFieldFacts&) const = default;
};

// True when `field` of record type `type` is one the tool deletes. Both are names as the
// compiler reads them (see bare_name).
bool removed(std::string_view type, std::string_view field);

// The name an identifier stands for: `r#peak_memory` is the field `peak_memory`.
using syntax::bare_name;

// True when `type` is a record type of the removal table.
bool is_removal_type(std::string_view type);

// True when some record type of the table loses a field called `field`.
bool is_removed_field_name(std::string_view field);

// The removal table's own strings, which outlive any text: for a type of the table, and for a
// removed (type, field) pair's field; empty otherwise.
std::string_view table_type(std::string_view type);
std::string_view table_field(std::string_view type, std::string_view field);

// The fields the table removes from `type`, in its order.
std::vector<std::string_view> removed_fields_of(std::string_view type);

// False when the text holds no record type name of the removal table anywhere:
// then no definition or literal can match, and the file needs no tree.
bool text_names_removal_type(std::string_view text);

// False when the text holds no removed field's name anywhere: then nothing in it names one.
bool text_names_removed_field(std::string_view text);

// False when no identifier of the file names a record type of the removal table:
// then no definition or literal can match, and the walk can be skipped.
bool mentions_removal_type(const syntax::Tree& tree);

// The same for the tokens [begin, end) of `tree`.
bool mentions_removal_type(const syntax::Tree& tree, syntax::TokenIndex begin,
                           syntax::TokenIndex end);

// Collects removal ranges during one walk over one file's tree.
struct Edits : syntax::Visitor<Edits> {
  explicit Edits(std::string_view text);

  // Also prune struct literals in the arguments of macro invocations that read as code
  // (syntax/macro_arguments.h), nested invocations included. A literal there that ends in a
  // bare `..` is left alone: it is most likely a pattern (`my_matches!(r, MidRegion { .. })`).
  bool in_macros = false;

  // When set, what the edits remove is recorded there too, with what it may break
  // (record_definition and record_literal in migration/file_facts.h).
  FileFacts* file_facts = nullptr;

  std::vector<RemovalRange> ranges;
  std::string_view source;
  // With in_macros: where the delimited group of each invocation whose arguments lost a field
  // opens, in `source` (nested ones too), for check_edited_macros.
  std::vector<size_t> edited_macro_groups;
  // The form each of those was read in (as expressions, or as items), in the same order.
  std::vector<syntax::MacroArgumentForm> edited_macro_forms;
  // Also fill `facts`, one for each range and in the same order, for tidy_removals.
  bool with_facts = false;
  std::vector<RemovedFieldFacts> facts;

  // Turns the bytes [start, end) of `source`, a field declaration or initializer, into a
  // removal range: those bytes, the whitespace after them, and one comma directly after that.
  void remove(size_t start, size_t end);

  void on_struct_definition(syntax::StructDefinition definition);
  void on_struct_literal(syntax::StructLiteral literal);
  void on_expr_macro(syntax::NodeRef invocation) { look_into(invocation); }
  void on_item_macro_call(syntax::NodeRef invocation) { look_into(invocation); }

 private:
  void look_into(syntax::NodeRef invocation);
  // remove(start, end) for a field, with its facts when asked for.
  void remove_field(size_t start, size_t end, RemovedFieldFacts place);
  syntax::MacroDescent macros_;
};

// Checks a pruning in macros as parsing the whole edited file checks the rest: every argument
// list that lost a field must still read as code. `edited` is the text after deleting
// `removed` (sorted and disjoint, as normalize_removals leaves them), parsed;
// `edited_macro_groups` is Edits::edited_macro_groups, offsets in the text as read, and
// `forms` Edits::edited_macro_forms: each list must read in its form again (without them, in
// any form an invocation is read in). Returns the first argument list that no longer reads, as
// a syntax error in the edited text.
std::optional<syntax::SyntaxError> check_edited_macros(
    const syntax::Tree& edited, const std::vector<RemovalRange>& removed,
    const std::vector<size_t>& edited_macro_groups,
    const std::vector<syntax::MacroArgumentForm>* forms = nullptr);
