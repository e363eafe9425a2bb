// What a worker does with one listed path: read it and prune its text. It
// writes nothing and says nothing; the run decides what follows, in order.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <utility>

#include "pruning.h"

struct FileRead {
  // Not read: the path's last component is a link, and links were not to be followed.
  bool final_link = false;
  bool regular = false;  // opened as a regular file
  std::pair<dev_t, ino_t> identity{};
  bool readable = false;  // read whole, and its text is valid UTF-8
  std::string text;       // as read; kept only when there is something to show or write
  PruneResult result;

  // What it holds until the run is done with it.
  size_t held_bytes() const { return text.capacity() + result.edited.capacity(); }
};

FileRead read_and_prune(const std::string& path, bool follow_links);
