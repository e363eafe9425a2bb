// Files are named from the top of the working tree, where git apply takes them
// from, with links resolved: a real run writes what a link points to.
#include "program/dry_run_preview.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <utility>

#include "migration/unified_diff.h"
#include "program/diagnostics.h"
#include "program/reader_output.h"

DryRunPreview::DryRunPreview(std::string toplevel) : toplevel_(std::move(toplevel)) {
  if (!toplevel_.ends_with('/')) toplevel_ += '/';
}

bool DryRunPreview::show(const std::string& path, std::string_view text, const Pruned& edit) {
  std::string name = name_in_diff(path);
  if (!shown_.insert(name).second) return false;
  write_for_reader(unified_diff(name, text, edit.removed), "the diff");
  return true;
}

std::string DryRunPreview::name_in_diff(const std::string& path) const {
  char resolved[PATH_MAX];
  std::string_view name = path;
  if (::realpath(path.c_str(), resolved) != nullptr) name = resolved;
  if (name.starts_with(toplevel_)) name.remove_prefix(toplevel_.size());
  return std::string(name);
}
