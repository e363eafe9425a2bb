// The edit collector: finds the fields to delete in one file's syntax tree.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "syntax/walk.h"

// A pair of byte offsets into one source text: [start, end) is to be deleted.
struct RemovalRange {
  size_t start = 0;
  size_t end = 0;
  bool operator==(const RemovalRange&) const = default;
};

// True when `field` of record type `type` is one the tool deletes.
bool removed(std::string_view type, std::string_view field);

// False when the text holds no record type name of the removal table anywhere:
// then no definition or literal can match, and the file needs no tree.
bool text_names_removal_type(std::string_view text);

// False when no identifier of the file names a record type of the removal table:
// then no definition or literal can match, and the walk can be skipped.
bool mentions_removal_type(const syntax::Tree& tree);

// Collects removal ranges during one walk over one file's tree.
struct Edits : syntax::Visitor<Edits> {
  explicit Edits(std::string_view text);

  std::vector<size_t> line_starts;  // of `source`, once a range is to be removed
  std::vector<RemovalRange> ranges;
  std::string_view source;

  // Turns the span of a field declaration or initializer into a removal range:
  // the span itself, the whitespace after it, and one comma directly after that.
  void remove(const syntax::Span& span);

  void on_struct_definition(syntax::StructDefinition definition);
  void on_struct_literal(syntax::StructLiteral literal);
};
