// The edit collector: the removal table and the hooks that turn matching fields into ranges.
#include "migration/edits.h"

#include <algorithm>
#include <string>
#include <utility>

#include "migration/file_facts.h"
#include "syntax/macro_arguments.h"

namespace {

// Matches struct definitions and literals against a fixed table of type and field names and
// records the byte range of each matching field. During a walk both struct hooks go through
// remove_field, which appends to `ranges` and, with with_facts, to `facts`, so the two vectors
// stay parallel. Macro arguments are walked with the same Edits object, so their ranges join the
// same vector as offsets into the same source. Once the text is edited, check_edited_macros shifts
// the recorded group offsets into the new text and reads those argument lists again.
struct RemovedField {
  std::string_view type;
  std::string_view field;
};

constexpr RemovedField removal_table[] = {
    {"MidRegion", "peak_memory"},
    {"MidRegion", "estimated_cycles"},
    {"MidOperation", "estimated_cycles"},
    {"MidOperation", "estimated_exchange_cycles"},
};

// What every type in the table starts with ("Mid"): one search for it finds every place
// where a type may be named.
constexpr std::string_view common_type_prefix = [] {
  // Starts from the first type and shortens it against each row. "MidRegion" and "MidOperation"
  // agree on three characters and differ at the fourth, so the length becomes 3. Types with
  // nothing in common would leave an empty prefix, which text_names_removal_type handles.
  std::string_view prefix = removal_table[0].type;
  for (const RemovedField& row : removal_table) {
    size_t length = 0;
    while (length < prefix.size() && length < row.type.size() &&
           prefix[length] == row.type[length]) {
      ++length;
    }
    prefix = prefix.substr(0, length);
  }
  return prefix;
}();

bool is_whitespace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

}  // namespace

// Both names must match within one row: `peak_memory` is removed from MidRegion but stays in
// MidOperation.
bool removed(std::string_view type, std::string_view field) {
  for (const RemovedField& row : removal_table)
    if (row.type == type && row.field == field) return true;
  return false;
}

bool is_removal_type(std::string_view type) {
  for (const RemovedField& row : removal_table)
    if (row.type == type) return true;
  return false;
}

bool is_removed_field_name(std::string_view field) {
  for (const RemovedField& row : removal_table)
    if (row.field == field) return true;
  return false;
}

std::string_view table_type(std::string_view type) {
  for (const RemovedField& row : removal_table)
    if (row.type == type) return row.type;
  return {};
}

std::string_view table_field(std::string_view type, std::string_view field) {
  for (const RemovedField& row : removal_table)
    if (row.type == type && row.field == field) return row.field;
  return {};
}

std::vector<std::string_view> removed_fields_of(std::string_view type) {
  std::vector<std::string_view> fields;
  for (const RemovedField& row : removal_table)
    if (row.type == type) fields.push_back(row.field);
  return fields;
}

bool text_names_removal_type(std::string_view text) {
  // An empty prefix cannot narrow the search, so the answer falls back to true and the file gets
  // parsed.
  if (common_type_prefix.empty()) return true;
  for (size_t at = text.find(common_type_prefix); at != std::string_view::npos;
       at = text.find(common_type_prefix, at + 1)) {
    // A hit may be part of a longer name, such as `MidRegionMap`, or sit in a comment. That costs
    // a parse but never loses an edit, because the hooks compare whole names.
    for (const RemovedField& row : removal_table)
      if (text.substr(at).starts_with(row.type)) return true;
  }
  return false;
}

bool text_names_removed_field(std::string_view text) {
  for (const RemovedField& row : removal_table)
    if (text.find(row.field) != std::string_view::npos) return true;
  return false;
}

bool mentions_removal_type(const syntax::Tree& tree, syntax::TokenIndex begin,
                           syntax::TokenIndex end) {
  for (syntax::TokenIndex i = begin; i < end; ++i) {
    // Only identifier tokens are compared, and as whole names, so `MidRegionMap`, which passes the
    // text search, fails here.
    const syntax::TokenKind kind = tree.token(i).kind;
    if (kind != syntax::TokenKind::ident && kind != syntax::TokenKind::raw_ident) continue;
    if (is_removal_type(bare_name(tree.token_text(i)))) return true;
  }
  return false;
}

bool mentions_removal_type(const syntax::Tree& tree) {
  return mentions_removal_type(tree, syntax::TokenIndex(0), tree.tokens_end());
}

Edits::Edits(std::string_view text) : source(text) {}

void Edits::remove(size_t start, size_t end) {
  // Whitespace goes first, then at most one comma. For `x: 1 , y` with the field at [0, 4), the
  // end moves to 5 past the space and to 6 past the comma. For `x: 1 }` it stops at 5, so the
  // brace stays.
  if (end < source.size()) {
    while (end < source.size() && is_whitespace(source[end])) ++end;
    if (end < source.size() && source[end] == ',') ++end;
  }
  // Ranges are stored in walk order and may nest, when a removed field's value itself holds a
  // literal that loses fields. Code that needs them sorted and disjoint must normalize them first.
  ranges.push_back(RemovalRange{start, end});
}

namespace {

// The bytes a node covers, from its first token to the end of its last.
std::pair<size_t, size_t> bytes_of(const syntax::Tree& tree, syntax::NodeId id) {
  const syntax::Node& node = tree.node(id);
  // Token ends are exclusive, so the last token is token_end - 1; the node must hold at least one
  // token.
  return {tree.token(node.token_begin).begin, tree.token_end(node.token_end - 1)};
}

// `..` with no base after it: in a literal only with default field values, in a pattern always.
bool ends_in_bare_rest(const syntax::StructLiteral& literal) {
  auto base = literal.tree->first_child(literal.id, syntax::NodeKind::struct_base);
  // Each dot is a token of its own, so a bare `..` spans two tokens and `..base` at least three.
  return base && literal.tree->node(*base).token_end - literal.tree->node(*base).token_begin == 2;
}

// The braces of a definition's fields into `facts`.
void braces_of(const syntax::StructDefinition& definition, RemovedFieldFacts& facts) {
  const syntax::Tree& tree = *definition.tree;
  auto list = tree.first_child(definition.id, syntax::NodeKind::record_field_list);
  if (!list) return;
  facts.open_brace = tree.token(tree.node(*list).token_begin).begin;
  facts.close_brace = tree.token(tree.node(*list).token_end - 1).begin;
}

// The braces of a literal's fields into `facts`; true when a `..base` ends them.
bool braces_of(const syntax::StructLiteral& literal, RemovedFieldFacts& facts) {
  const syntax::Tree& tree = *literal.tree;
  auto path = tree.first_child(literal.id, syntax::NodeKind::path);
  const syntax::Node& node = tree.node(literal.id);
  // The path's exclusive end is the index of the next token, which is the opening brace.
  if (path) facts.open_brace = tree.token(tree.node(*path).token_end).begin;
  facts.close_brace = tree.token(node.token_end - 1).begin;
  return tree.first_child(literal.id, syntax::NodeKind::struct_base).has_value();
}

}  // namespace

void Edits::on_struct_definition(syntax::StructDefinition definition) {
  std::string_view type = bare_name(definition.name());
  const std::vector<syntax::StructField> fields = definition.fields();
  // Shared by all fields of the loop, so kept_before_end carries over from one to the next. With
  // `id, peak_memory, estimated_cycles` in MidRegion, both removed fields get the end of `id`, and
  // only the second has `last` set.
  RemovedFieldFacts place;
  if (with_facts && !fields.empty()) braces_of(definition, place);
  std::vector<syntax::NodeId> removed_fields;
  for (size_t i = 0; i < fields.size(); ++i) {
    const syntax::StructField& field = fields[i];
    std::optional<std::string_view> name = field.name();
    auto [start, end] = bytes_of(*field.tree, field.id);
    if (name && removed(type, bare_name(*name))) {
      place.last = i + 1 == fields.size();
      remove_field(start, end, place);
      if (file_facts) removed_fields.push_back(field.id);
    } else {
      place.kept_before_end = end;
    }
  }
  // Runs even when nothing was removed, since record_definition also notes which table fields a
  // definition lacks.
  if (file_facts && is_removal_type(type))
    record_definition(*file_facts, definition, fields, removed_fields);
}

void Edits::on_struct_literal(syntax::StructLiteral literal) {
  std::string_view type = bare_name(literal.type_name());
  if (!is_removal_type(type)) return;
  if (macros_.depth() > 0 && ends_in_bare_rest(literal)) return;
  const std::vector<syntax::FieldInitializer> fields = literal.fields();
  RemovedFieldFacts place;
  const bool has_base = with_facts && braces_of(literal, place);
  std::vector<syntax::NodeId> removed_fields;
  for (size_t i = 0; i < fields.size(); ++i) {
    const syntax::FieldInitializer& field = fields[i];
    auto [start, end] = bytes_of(*field.tree, field.id);
    // A member given by position, as in `0: x`, has no name to look up and counts as kept.
    if (!field.member_is_position() && removed(type, bare_name(field.member()))) {
      // A base after the fields means the removed one is not last. Without with_facts has_base is
      // false whatever the literal holds, but then remove_field drops `place` unread.
      place.last = i + 1 == fields.size() && !has_base;
      remove_field(start, end, place);
      if (file_facts) removed_fields.push_back(field.id);
    } else {
      place.kept_before_end = end;
    }
  }
  if (file_facts && !removed_fields.empty()) record_literal(*file_facts, literal, removed_fields);
}

// remove has to come first, because the range it appends is read back through ranges.back().
// `place` is a copy, so the values set here do not leak into the caller's next field.
void Edits::remove_field(size_t start, size_t end, RemovedFieldFacts place) {
  remove(start, end);
  if (!with_facts) return;
  place.field_end = end;
  const size_t range_end = ranges.back().end;
  place.own_comma = range_end > end && source[range_end - 1] == ',';
  facts.push_back(place);
}

void Edits::look_into(syntax::NodeRef invocation) {
  if (!in_macros) return;
  const syntax::Node& node = invocation.node();
  // A scan over the tokens is enough to skip invocations that name no table type, before their
  // arguments are parsed.
  if (!mentions_removal_type(*invocation.tree, node.token_begin, node.token_end)) return;
  syntax::MacroArgumentForm form{};
  // Growth of `ranges` shows whether this invocation lost a field. Ranges added by a nested
  // invocation count for the outer one too, so both are recorded and both get checked again.
  const size_t before = ranges.size();
  if (macros_.walk_arguments(*this, invocation, &form) && ranges.size() > before) {
    auto group = invocation.tree->first_child(invocation.id, syntax::NodeKind::token_tree);
    edited_macro_groups.push_back(
        invocation.tree->token(invocation.tree->node(*group).token_begin).begin);
    edited_macro_forms.push_back(form);
  }
}

namespace {

// Walks the invocations of an edited file whose groups open at `groups`, and those nested in
// them, keeping the first whose arguments no longer read as code.
struct EditedMacroCheck : syntax::Visitor<EditedMacroCheck> {
  struct Group {
    size_t offset;
    std::optional<syntax::MacroArgumentForm> form;  // any when not known
    bool operator<(const Group& other) const { return offset < other.offset; }
  };
  std::vector<Group> groups;  // sorted
  std::optional<syntax::SyntaxError> error;

  void on_expr_macro(syntax::NodeRef invocation) { check(invocation); }
  void on_item_macro_call(syntax::NodeRef invocation) { check(invocation); }

  void check(syntax::NodeRef invocation) {
    // The first failure is kept; once it is set, the rest of the walk does nothing.
    if (error) return;
    const syntax::Tree& tree = *invocation.tree;
    auto group = tree.first_child(invocation.id, syntax::NodeKind::token_tree);
    if (!group) return;
    const size_t offset = tree.token(tree.node(*group).token_begin).begin;
    // Groups compare by offset alone, so the probe can leave its form empty.
    auto found = std::lower_bound(groups.begin(), groups.end(), Group{offset, std::nullopt});
    if (found == groups.end() || found->offset != offset) return;
    const bool items = found->form == syntax::MacroArgumentForm::items;
    syntax::SyntaxError failure{static_cast<uint32_t>(offset),
                                items ? "the macro's arguments no longer read as a list of items"
                                      : "the macro's arguments no longer read as a list of "
                                        "expressions"};
    std::optional<syntax::Tree> arguments =
        found->form ? syntax::parse_macro_arguments(tree, *group, *found->form, &failure)
                    : syntax::parse_invocation_arguments(tree, invocation.id, &failure);
    if (!arguments) {
      error = std::move(failure);
      return;
    }
    // Nested invocations become visible only in the parsed arguments, so they are walked with this
    // same visitor and looked up in the same list of offsets.
    walk_file(*arguments);
  }
};

}  // namespace

std::optional<syntax::SyntaxError> check_edited_macros(
    const syntax::Tree& edited, const std::vector<RemovalRange>& removed,
    const std::vector<size_t>& edited_macro_groups,
    const std::vector<syntax::MacroArgumentForm>* forms) {
  EditedMacroCheck check;
  std::vector<EditedMacroCheck::Group> groups;
  for (size_t i = 0; i < edited_macro_groups.size(); ++i) {
    groups.push_back({edited_macro_groups[i],
                      forms && i < forms->size() ? std::optional((*forms)[i]) : std::nullopt});
  }
  // Nested invocations can be recorded before the ones around them, while both the single pass
  // over `removed` below and the binary search in check need ascending offsets.
  std::sort(groups.begin(), groups.end());
  // Where each byte went: back by what was deleted before it; nowhere if it was deleted.
  size_t shift = 0;
  auto range = removed.begin();
  // With [10, 20) and [30, 35) deleted, a group at 25 moves back by 10 to 15, one at 32 is dropped
  // with its range, and one at 40 moves back by 15 to 25. `range` only advances, which is why both
  // lists must be sorted.
  for (const EditedMacroCheck::Group& group : groups) {
    while (range != removed.end() && range->end <= group.offset) {
      shift += range->end - range->start;
      ++range;
    }
    if (range != removed.end() && range->start <= group.offset) continue;
    check.groups.push_back({group.offset - shift, group.form});
  }
  if (check.groups.empty()) return std::nullopt;
  check.walk_file(edited);
  return std::move(check.error);
}

const RemovalRange* range_holding(const std::vector<RemovalRange>& sorted, size_t offset) {
  // Finds the first range that starts after `offset`; only the one before it can hold the offset.
  // With [10, 20) and [30, 35), offset 20 leads to the first range, whose end is exclusive, so the
  // result is null. The pointer refers into `sorted` and lasts only as long as its elements stay
  // in place.
  auto after = std::upper_bound(sorted.begin(), sorted.end(), offset,
                                [](size_t at, const RemovalRange& r) { return at < r.start; });
  return after != sorted.begin() && offset < std::prev(after)->end ? &*std::prev(after) : nullptr;
}
