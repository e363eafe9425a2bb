// The facts of every file of a run, merged in listing order into warnings about what the run
// may break, as data for the program to render; and the summary's note on what is left.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "migration/file_facts.h"

// A place in one of the run's files: its index in the listing and a byte offset in its text.
struct FactPlace {
  size_t file = 0;
  size_t offset = 0;
  bool operator==(const FactPlace&) const = default;
};

struct FactWarning {
  std::string message;
  FactPlace at;
  std::string label;  // beside the place, when not empty
  struct Other {
    size_t offset = 0;  // in the same file
    std::string label;
    bool operator==(const Other&) const = default;
  };
  std::vector<Other> others;
  // The closing note, in pieces: text, and places anywhere in the run, each to be shown as
  // PATH:LINE:COLUMN.
  struct Piece {
    std::string text;
    std::optional<FactPlace> place;
    bool operator==(const Piece&) const = default;
  };
  std::vector<Piece> note;

  bool operator==(const FactWarning&) const = default;
};

struct RunFactsOptions {
  bool in_macros = false;  // the run looked into macros
  bool leftovers = false;  // --leftovers: definitions in macros are listed there, not warned of
};

class RunFacts {
 public:
  explicit RunFacts(RunFactsOptions options = {}) : options_(options) {}

  // The facts of the file at `file` in the listing; files come in listing order, each once.
  void add(size_t file, FileFacts facts);

  // Every warning, ordered by its place in the listing.
  std::vector<FactWarning> warnings() const;

  // The places still naming a removed field, over every file added.
  const LeftoverCounts& left() const { return left_; }

 private:
  struct Row {  // one (type, field) of the removal table, over the run
    std::string_view type, field;
    bool definition_loses_it = false;
    bool defined_without_it = false;
    uint64_t literals = 0;
    FactPlace first_literal;
  };
  Row& row(std::string_view type, std::string_view field);

  RunFactsOptions options_;
  std::vector<Row> rows_;
  struct Qualified {
    std::string_view type;
    std::string qualifier;
    uint64_t count = 0;
    FactPlace first;
  };
  std::vector<Qualified> qualified_;
  struct Located {
    size_t file;
    FileFacts::OtherType other;
  };
  std::vector<Located> variants_;  // enum variants and unions
  struct InMacro {
    size_t file;
    FileFacts::UneditedDefinition definition;
  };
  std::vector<InMacro> in_macros_;
  std::vector<FactWarning> file_warnings_;  // those one file decides alone
  LeftoverCounts left_;
};

// The note after a run, without "prune_fields: note: ", or empty when there is nothing to say:
// "2 warnings above; 3 places still name a removed field: 1 in a struct literal in a macro
// (--in-macros edits those whose arguments read as code), 2 in patterns; --leftovers lists
// them, and the field accesses that may name one". Field accesses in `left` are not shown.
std::string summary_note(size_t warnings, const LeftoverCounts& left, bool in_macros);
