// What a worker does with one listed path: read it and prune its text. It
// writes nothing and says nothing; the run decides what follows, in order.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <utility>

#include "migration/pruning.h"
#include "program/file_io.h"
#include "program/leftovers_run.h"

// What a worker does with a file's text.
struct FileWork {
  bool in_macros = false;  // prune in macro arguments too
  bool tidy = false;       // widen the removals by what they would leave behind
  bool leftovers = false;  // list the leftovers instead of pruning
};

struct FileRead {
  // Not read: the path's last component is a link, and links were not to be followed.
  bool final_link = false;
  bool regular = false;  // opened as a regular file
  std::pair<dev_t, ino_t> identity{};
  bool readable = false;  // read whole, and its text is valid UTF-8
  FileText text;          // as read; kept only when there is something to show or write
  PruneResult result;
  LeftoverListing leftovers;  // with FileWork::leftovers

  // What it holds until the run is done with it.
  size_t held_bytes() const {
    return text.capacity() + result.edited.capacity() + leftovers.shown.capacity();
  }
};

FileRead read_and_prune(const std::string& path, bool follow_links, const FileWork& work = {});
