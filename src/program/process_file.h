// What a worker does with one listed path: read it, then prune its text or list its
// leftovers. It writes nothing and says nothing; the run decides what follows, in order.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "migration/file_facts.h"
#include "migration/file_outcome.h"
#include "program/fact_warnings.h"
#include "program/file_io.h"

// The per-file step of the run's mode.
struct FileWork {
  bool in_macros = false;  // prune in macro arguments too
  bool tidy = false;       // widen the removals by what they would leave behind
  bool leftovers = false;  // list the leftovers instead of pruning
  bool rewrites = false;   // a pruned text is written over its file

  // With `facts`, what the file tells about the run as a whole is left there too.
  FileOutcome apply(std::string_view text, FileFacts* facts = nullptr) const;
};

// What reading a listed path found.
struct FileRead {
  // Not read: the path's last component is a link, and links were not to be followed.
  bool final_link = false;
  bool regular = false;  // opened as a regular file
  std::pair<dev_t, ino_t> identity{};
  bool readable = false;  // read whole, and its text is valid UTF-8
  FileText text;          // as read; kept only when its outcome is not Unchanged
};

// Reads `path` (a link as its last component only with `follow_links`); a text that is
// not UTF-8 is not readable.
FileRead read_listed_file(const std::string& path, bool follow_links);

// A listed file after its step: what reading found, and the outcome of a readable one
// (Unchanged otherwise). It stays where it is made: a Leftovers outcome views its text.
struct ProcessedFile {
  FileRead read;
  FileOutcome outcome;
  // What the file tells about the run as a whole, and where the places it may cite are: the
  // text is gone by the time the run's warnings are made.
  FileFacts facts;
  FactLocations located;

  ProcessedFile() = default;
  ProcessedFile(const ProcessedFile&) = delete;
  ProcessedFile& operator=(const ProcessedFile&) = delete;

  // Reads `path` and applies `work` to its text, replacing what this held.
  void process(const std::string& path, bool follow_links, const FileWork& work);

  // What it holds until the run is done with it.
  size_t held_bytes() const;
};
