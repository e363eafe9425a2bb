/*
 * Picks the run's one sink from its options: leftovers wins over dry run, and rewriting is the
 * fallback. `changes` may be null only for leftovers.
 */
#include "program/file_sink.h"

#include "program/dry_run_preview.h"
#include "program/in_place_rewrite.h"
#include "program/leftovers_run.h"

std::unique_ptr<FileSink> choose_sink(const RunOptions& options, SharedToplevel& toplevel,
                                      UncommittedChanges* changes) {
  if (options.leftovers) return std::make_unique<LeftoversListing>();
  if (options.dry_run) return std::make_unique<DryRunPreview>(toplevel.get(), *changes);
  return std::make_unique<InPlaceRewrite>(*changes);
}
