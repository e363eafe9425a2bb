// What a run shows besides the files it rewrites: the files --keep-going left alone and the
// places --leftovers found, the summary line and the exit status they give.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "program/leftovers_run.h"
#include "program/run.h"

struct RunTally {
  uint64_t left_alone = 0;
  uint64_t leftover_places = 0;

  // Prints the leftovers of the file at `path`, whose text is `text`, in listing order.
  void show(const std::string& path, std::string_view text, const Leftovers& leftovers);

  // Prints the summary line; returns the exit status.
  int finish(const RunOptions& options, int32_t rewritten) const;
};
