// git's own comparison of the working tree with the index (stat data, then content where that
// is not enough), read-only: unlike `git status` or `git diff`, `git ls-files --modified` takes
// no lock and writes no index while the run works.
#include "program/uncommitted_changes.h"

#include <sys/stat.h>

#include <algorithm>
#include <thread>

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

namespace {

UncommittedChanges::Found ask_git() {
  UncommittedChanges::Found found;
  const ChildRun git = run_child("git", {"ls-files", "--modified", "-z", "--", "crates", "device"});
  if (git.error != 0 || !git.exited_successfully()) return found;
  for (std::string& path : nul_separated_paths(git.out)) {
    struct stat status;
    // A link git lists is itself the change (a new target, or a file become a link); the
    // file the run writes through it is the target, which git lists on its own if at all.
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    if (status.st_nlink == 1) found.files.emplace_back(status.st_dev, status.st_ino);
    found.paths.push_back(std::move(path));
  }
  std::sort(found.paths.begin(), found.paths.end());
  std::sort(found.files.begin(), found.files.end());
  return found;
}

}  // namespace

// The thread is detached and hands its answer over: a run that stops ends the process with
// _exit, and a thread that finished but was never joined would then be a leak (ThreadSanitizer
// reports it). After set_value the thread touches nothing of this object.
UncommittedChanges::UncommittedChanges() {
  std::promise<Found> promise;
  answer_ = promise.get_future();
  std::thread([promise = std::move(promise)]() mutable { promise.set_value(ask_git()); }).detach();
}

UncommittedChanges::~UncommittedChanges() {
  wait();
}

void UncommittedChanges::wait() {
  if (answer_.valid()) found_ = answer_.get();
}

bool UncommittedChanges::held_changes(std::string_view path, Identity identity) {
  wait();
  return std::binary_search(found_.paths.begin(), found_.paths.end(), path) ||
         std::binary_search(found_.files.begin(), found_.files.end(), identity);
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
