// Files are named from the top of the working tree, where git apply takes them
// from, with links resolved: a real run writes what a link points to.
#include "program/dry_run_preview.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <utility>

#include "migration/unified_diff.h"
#include "program/reader_output.h"
#include "program/reporter.h"

DryRunPreview::DryRunPreview(std::string toplevel, UncommittedChanges& changes)
    : toplevel_(std::move(toplevel)), changes_(changes) {
  // The slash keeps name_in_diff from taking /work/tree2/a as lying inside /work/tree.
  if (!toplevel_.ends_with('/')) toplevel_ += '/';
}

bool DryRunPreview::take(const std::string& path, const ProcessedFile& file) {
  const auto* edit = std::get_if<Pruned>(&file.outcome);
  if (edit == nullptr) return false;
  std::string name = name_in_diff(path);
  // Keyed by the resolved name, so two links to one file meet here and the second adds neither a
  // diff nor a count.
  if (!shown_.insert(name).second) return false;
  write_for_reader(unified_diff(name, file.read.text, edit->removed), "the diff");
  ++would_update_;
  // Files that are not regular are still counted above, but closing_warnings never asks about
  // them.
  if (file.read.regular) would_rewrite_.push_back({path, std::move(name), file.read.identity});
  return false;
}

std::vector<Diagnostic> DryRunPreview::closing_warnings() {
  std::vector<std::string> over_changes;
  for (const Rewrite& file : would_rewrite_) {
    // The lookup takes the path as listed and the identity from when the file was read; the
    // warning gets the name the diff showed.
    if (changes_.held_changes(file.path, file.identity)) over_changes.push_back(file.name);
  }
  std::vector<Diagnostic> warnings;
  if (auto warning = uncommitted_changes_warning(over_changes, true))
    warnings.push_back(std::move(*warning));
  return warnings;
}

bool DryRunPreview::finish(const RunTally&) {
  write_for_reader("would update " + std::to_string(would_update_) + " files\n",
                   "the summary line");
  return false;
}

std::string DryRunPreview::name_in_diff(const std::string& path) const {
  char resolved[PATH_MAX];
  std::string_view name = path;
  // When the path cannot be resolved, the listed one is used as it stands. A result outside the
  // tree keeps its full path.
  if (::realpath(path.c_str(), resolved) != nullptr) name = resolved;
  if (name.starts_with(toplevel_)) name.remove_prefix(toplevel_.size());
  // Copied because `name` may view the local buffer.
  return std::string(name);
}
