// Keeps the tool inside the working tree: every listed path gets its verdict
// before it is read, and a path whose links lead out of the tree is neither
// read nor written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "program/git_listing.h"

enum class LinkVerdict : uint8_t {
  // No link on the path when it was looked at: read it without following one
  // (should it have become a link since, the reader says so).
  no_link,
  inside,        // through a link to a file in the working tree: read and write it there
  outside,       // through a link out of the working tree: skipped with a warning
  unresolvable,  // missing, or a dangling link: reading it would fail too
};

// Whether a file with this verdict is read at all.
inline bool may_read(LinkVerdict verdict) {
  return verdict == LinkVerdict::no_link || verdict == LinkVerdict::inside;
}

class LinkGuard {
 public:
  // `find_toplevel` gives the working tree's top directory; it is called once,
  // for the first path that goes through a link (or the first call of toplevel()).
  explicit LinkGuard(std::function<std::string()> find_toplevel);

  struct Checked {
    LinkVerdict verdict = LinkVerdict::unresolvable;
    // What reading it will take: its size as a regular file, else 0.
    size_t size = 0;
  };
  // One lstat of the path, one per directory new to this guard, and where a
  // link is on the way, the resolution of the whole path.
  Checked check(const char* path);
  // Where the path last checked through a link leads.
  const std::string& target() const { return target_; }
  const std::string& toplevel();

 private:
  bool directory_has_links(std::string_view directory);

  std::function<std::string()> find_toplevel_;
  std::optional<std::string> toplevel_;
  std::string target_;
  // Directories looked at so far, and whether a link is on the way to them: a
  // new directory costs one lstat, its parent being known.
  std::unordered_map<std::string, bool> directory_has_links_;
};

// The working tree's top directory, looked up at most once by whichever thread
// asks first; the others wait for it.
class SharedToplevel {
 public:
  explicit SharedToplevel(std::function<ToplevelLookup()> look_up) : look_up_(std::move(look_up)) {}
  // The directory; the run ends with the lookup's message when there is none.
  const std::string& get();
  // The lookup, which ends nothing: for threads that must not end the run.
  const ToplevelLookup& look_up();

 private:
  std::function<ToplevelLookup()> look_up_;
  std::mutex mutex_;
  std::optional<ToplevelLookup> lookup_;
};

// The listed paths with their verdicts, which the run decides part by part, each part before
// any of its files is read, and several parts at once.
struct CheckedPaths {
  explicit CheckedPaths(PathList listed);

  PathList paths;
  std::vector<LinkVerdict> verdicts;
  std::vector<size_t> sizes;  // what reading each will take

  // Where a path that leads outside leads.
  std::string target(size_t path) const;
  void add_target(size_t path, std::string target);

 private:
  mutable std::mutex mutex_;
  std::unordered_map<size_t, std::string> targets_;
};
