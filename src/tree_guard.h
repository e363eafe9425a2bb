// Keeps the tool inside the working tree: a listed path whose symbolic links
// lead out of it is neither read nor written.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

class WorkingTreeGuard {
 public:
  enum class Verdict {
    inside,  // read and write it (links followed)
    // No link on the way to the file; the file itself is not looked at: read it
    // without following a link, and if it is one, check the whole path.
    directories_inside,
    outside,         // skip with a warning; `target` says where it leads
    unresolvable,    // missing or a dangling link: reading it would fail too
    needs_toplevel,  // through a link, and the top directory may not be looked up yet
  };

  // `find_toplevel` gives the working tree's top directory, or none when it may
  // not be looked up yet; it is called on paths that go through a link until it
  // gives one, which is kept.
  explicit WorkingTreeGuard(std::function<std::optional<std::string>()> find_toplevel);

  // The whole path, the file itself included.
  Verdict check(const std::string& path);
  // The directories on the path only: one lstat per new directory, none per file.
  Verdict check_directories(const std::string& path);
  const std::string& target() const { return target_; }

 private:
  bool directory_has_links(std::string_view directory);

  std::function<std::optional<std::string>()> find_toplevel_;
  std::optional<std::string> toplevel_;
  std::string target_;
  // Directories looked at so far, and whether a link is on the way to them: a
  // new directory costs one lstat, its parent being known.
  std::unordered_map<std::string, bool> directory_has_links_;
};
