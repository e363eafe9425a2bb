// Which of the files a run rewrites held changes of their own that git's index does not: the
// run keeps them, but the undo (`git checkout -- FILE`, which restores the index's copy) would
// drop them with the run's. git is asked once, on a thread of its own while the files are read,
// and has answered before the first write, so the run's own writes are never taken for them.
#pragma once

#include <sys/types.h>

#include <future>
#include <optional>
#include <string>
#include <string_view>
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

  // Waits for git the first time. Whether git lists the regular file at `path` (as listed) as
  // changed since the index; a file git lists under another name (a link leads to it) is found
  // by its identity, unless it has more than one hard link, whose other names may differ from
  // the index while it does not. False for every file when git failed: that costs only the
  // warning.
  bool held_changes(std::string_view path, Identity identity);

  // Waits for git; nothing happens later than this.
  void wait();

  // What git listed, sorted.
  struct Found {
    std::vector<std::string> paths;
    std::vector<Identity> files;  // of the paths with one hard link
  };

 private:
  std::future<Found> answer_;  // from git's thread, until wait() takes it
  Found found_;
};

// The warning for the files (in the order they were rewritten) that held such changes; none when
// there are none. A dry run names those a real run would rewrite.
std::optional<Diagnostic> uncommitted_changes_warning(const std::vector<std::string>& paths,
                                                      bool dry_run);
