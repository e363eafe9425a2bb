// git's own comparison of the working tree with the index (stat data, then content where that
// is not enough), read-only: unlike `git status` or `git diff`, `git ls-files --modified` takes
// no lock and writes no index while the run works.
#include "program/uncommitted_changes.h"

#include <sys/stat.h>

#include <algorithm>

#include "program/child_process.h"

std::vector<std::string> nul_separated_paths(std::string_view output) {
  std::vector<std::string> paths;
  while (!output.empty()) {
    const size_t end = std::min(output.find('\0'), output.size());
    if (end > 0) paths.emplace_back(output.substr(0, end));
    output.remove_prefix(std::min(end + 1, output.size()));
  }
  return paths;
}

UncommittedChanges::UncommittedChanges()
    : git_([this] {
        const ChildRun git =
            run_child("git", {"ls-files", "--modified", "-z", "--", "crates", "device"});
        if (git.error != 0 || !git.exited_successfully()) return;
        for (std::string& path : nul_separated_paths(git.out)) {
          struct stat status;
          // A link git lists is itself the change (a new target, or a file become a link); the
          // file the run writes through it is the target, which git lists on its own if at all.
          if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
          if (status.st_nlink == 1) changed_files_.emplace_back(status.st_dev, status.st_ino);
          changed_paths_.push_back(std::move(path));
        }
        std::sort(changed_paths_.begin(), changed_paths_.end());
        std::sort(changed_files_.begin(), changed_files_.end());
      }) {}

UncommittedChanges::~UncommittedChanges() {
  wait();
}

void UncommittedChanges::wait() {
  if (git_.joinable()) git_.join();
}

bool UncommittedChanges::held_changes(std::string_view path, Identity identity) {
  wait();
  return std::binary_search(changed_paths_.begin(), changed_paths_.end(), path) ||
         std::binary_search(changed_files_.begin(), changed_files_.end(), identity);
}

std::optional<Diagnostic> uncommitted_changes_warning(const std::vector<std::string>& paths,
                                                      bool dry_run) {
  if (paths.empty()) return std::nullopt;
  constexpr size_t most_named = 10;
  const bool one = paths.size() == 1;
  std::string message = std::to_string(paths.size());
  if (dry_run) {
    message += one ? " file a real run would rewrite has" : " files a real run would rewrite have";
  } else {
    message += one ? " rewritten file had" : " rewritten files had";
  }
  message += " uncommitted changes: ";
  for (size_t i = 0; i < std::min(paths.size(), most_named); ++i) {
    if (i > 0) message += ", ";
    message += paths[i];
  }
  if (paths.size() > most_named)
    message += " and " + std::to_string(paths.size() - most_named) + " more";
  Diagnostic warning{message, std::nullopt, ""};
  warning.note = dry_run ? "a real run keeps those changes, but undoing it with `git checkout --` "
                           "would then drop them too; commit or stash them first"
                         : "the run kept those changes, but undoing it with `git checkout --` "
                           "would now drop them too; `git diff` shows both";
  return warning;
}
