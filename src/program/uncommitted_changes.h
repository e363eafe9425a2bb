// Which of the files a run rewrites held changes of their own that git's index does not: the
// run keeps them, but the undo (`git checkout -- FILE`, which restores the index's copy) would
// drop them with the run's. git is asked once, on a thread of its own while the files are read,
// and has answered before the first write, so the run's own writes are never taken for them.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "program/diagnostics.h"

// `git ls-files -z` output: the paths, NUL-terminated, as bytes.
std::vector<std::string> nul_separated_paths(std::string_view output);

class UncommittedChanges {
 public:
  using Identity = std::pair<dev_t, ino_t>;

  // Starts `git ls-files --modified -z -- crates device` in the working directory, with the
  // listing's pathspec, so its paths are the listing's.
  UncommittedChanges();
  ~UncommittedChanges();
  UncommittedChanges(const UncommittedChanges&) = delete;
  UncommittedChanges& operator=(const UncommittedChanges&) = delete;

  // Waits for git the first time. Whether the file with this identity (device and inode, so that
  // a file reached through a link is found under its own name) is one git lists as changed
  // since the index; false for every file when git failed, which costs only the warning.
  bool held_changes(Identity identity);

  // Waits for git; nothing happens later than this.
  void wait();

 private:
  std::vector<Identity> changed_;  // sorted, once git_ has been joined; before git_, which fills it
  std::thread git_;
};

// The warning for the files (in the order they were rewritten) that held such changes; none when
// there are none. A dry run names those a real run would rewrite.
std::optional<Diagnostic> uncommitted_changes_warning(const std::vector<std::string>& paths,
                                                      bool dry_run);
