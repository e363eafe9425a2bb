// The edit collector: the removal table and the hooks that turn matching fields into ranges.
#include "edits.h"

#include <stdexcept>
#include <string>

namespace {

struct RemovedField {
  std::string_view type;
  std::string_view field;
};

// A row matches as a pair: peak_memory goes from MidRegion, but a field of that name in
// MidOperation stays.
constexpr RemovedField removal_table[] = {
    {"MidRegion", "peak_memory"},
    {"MidRegion", "estimated_cycles"},
    {"MidOperation", "estimated_cycles"},
    {"MidOperation", "estimated_exchange_cycles"},
};

// What every type in the table starts with ("Mid"): one search for it finds every place
// where a type may be named.
constexpr std::string_view common_type_prefix = [] {
  // Starts as the whole first type and is cut by each row to what both share: "MidRegion" survives
  // its own two rows, then "MidOperation" cuts it to "Mid".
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

bool removed(std::string_view type, std::string_view field) {
  for (const RemovedField& row : removal_table)
    if (row.type == type && row.field == field) return true;
  return false;
}

// A text search that needs no lexing and may say true too often: a comment or a longer word such
// as MidRegions counts. mentions_removal_type is stricter, comparing whole identifier tokens.
bool text_names_removal_type(std::string_view text) {
  // An empty prefix would make the search stop at every byte; true is the answer that cannot miss
  // a type.
  if (common_type_prefix.empty()) return true;
  for (size_t at = text.find(common_type_prefix); at != std::string_view::npos;
       at = text.find(common_type_prefix, at + 1)) {
    for (const RemovedField& row : removal_table)
      if (text.substr(at).starts_with(row.type)) return true;
  }
  return false;
}

bool mentions_removal_type(const syntax::Tree& tree) {
  for (const syntax::Token& token : tree.tokens.tokens) {
    if (token.kind != syntax::TokenKind::ident) continue;
    std::string_view name = tree.tokens.text_of(token, tree.source);
    for (const RemovedField& row : removal_table)
      if (row.type == name) return true;
  }
  return false;
}

Edits::Edits(std::string_view text) : source(text) {}

void Edits::remove(const syntax::Span& span) {
  // Built at the first field found: most walks find none.
  if (line_starts.empty()) line_starts = syntax::compute_line_starts(source);
  auto offset = [&](const syntax::Position& position) {
    if (position.line == 0 || position.line > line_starts.size())
      throw std::out_of_range("line " + std::to_string(position.line) + " is outside the text");
    return line_starts[position.line - 1] + position.column;
  };
  size_t start = offset(span.start);
  size_t end = offset(span.end);
  // Takes the separator along with the field: in `peak_memory: 0 , x` the end moves from 14 to 16,
  // just past the comma. Without a comma, as before a closing brace, the whitespace is still
  // taken. A comment in between stops the scan.
  if (end < source.size()) {
    while (end < source.size() && is_whitespace(source[end])) ++end;
    if (end < source.size() && source[end] == ',') ++end;
  }
  ranges.push_back(RemovalRange{start, end});
}

void Edits::on_struct_definition(syntax::StructDefinition definition) {
  std::string_view type = definition.name();
  for (const syntax::StructField& field : definition.fields()) {
    std::optional<std::string_view> name = field.name();
    // A field without a name, as in a tuple struct, cannot match the table and stays.
    if (name && removed(type, *name)) remove(field.span());
  }
}

void Edits::on_struct_literal(syntax::StructLiteral literal) {
  std::string_view type = literal.type_name();
  for (const syntax::FieldInitializer& field : literal.fields()) {
    // Members written as a position, such as `0: x`, are skipped before member() is asked for a
    // name.
    if (field.member_is_position()) continue;
    if (removed(type, field.member())) remove(field.span());
  }
}
