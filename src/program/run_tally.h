// What a run shows besides the files it rewrites: the files --keep-going left alone and the
// places --leftovers found, the summary line and the exit status they give.
#pragma once

#include <cstdint>

#include "program/leftovers_run.h"
#include "program/run.h"

struct RunTally {
  uint64_t left_alone = 0;
  uint64_t leftover_places = 0;

  // Prints a file's leftovers, in listing order.
  void show(const LeftoverListing& listing);

  // Prints the summary line; returns the exit status.
  int finish(const RunOptions& options, int32_t rewritten) const;
};
