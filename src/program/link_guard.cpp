// Resolves a path only when a link is on it: each directory is checked with
// lstat once per guard, and the file itself with one lstat.
#include "program/link_guard.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <utility>

#include "program/diagnostics.h"

namespace {

std::optional<std::string> resolve(const char* path) {
  char resolved[PATH_MAX];
  // Fails on a missing component, a dangling link or a loop of links.
  if (::realpath(path, resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

// Both paths are absolute and resolved. The character after the prefix must be a slash: with top
// "/repo", "/repo/x" is within and "/repo-old/x" is not.
bool is_within(const std::string& path, const std::string& top) {
  if (top == "/") return true;
  return path.size() >= top.size() && path.compare(0, top.size(), top) == 0 &&
         (path.size() == top.size() || path[top.size()] == '/');
}

size_t regular_size(const struct stat& status) {
  return S_ISREG(status.st_mode) ? static_cast<size_t>(status.st_size) : 0;
}

}  // namespace

LinkGuard::LinkGuard(std::function<std::string()> find_toplevel)
    : find_toplevel_(std::move(find_toplevel)) {}

const std::string& LinkGuard::toplevel() {
  if (!toplevel_) toplevel_ = find_toplevel_();
  return *toplevel_;
}

// `directory` is relative to the working directory, as git lists paths: no `.`
// or `..` components.
bool LinkGuard::directory_has_links(std::string_view directory) {
  std::string key(directory);
  if (auto known = directory_has_links_.find(key); known != directory_has_links_.end()) {
    return known->second;
  }
  const size_t slash = directory.rfind('/');
  // The parent is asked first because lstat follows links in all but the last component: below a
  // linked parent it would see an ordinary directory. For "a/b/c" this goes down to "a", and each
  // answer is kept, so "a/b/d" later costs one lstat.
  bool linked = slash != std::string_view::npos && directory_has_links(directory.substr(0, slash));
  if (!linked) {
    struct stat status;
    // Missing counts as linked; the full resolution of the path then reports it.
    linked = ::lstat(key.c_str(), &status) != 0 || !S_ISDIR(status.st_mode);
  }
  directory_has_links_.emplace(std::move(key), linked);
  return linked;
}

LinkGuard::Checked LinkGuard::check(const char* path) {
  const std::string_view name(path);
  const size_t slash = name.rfind('/');
  const bool linked_directory =
      slash != std::string_view::npos && directory_has_links(name.substr(0, slash));
  struct stat status;
  if (!linked_directory) {
    if (::lstat(path, &status) != 0) return {LinkVerdict::unresolvable, 0};
    if (!S_ISLNK(status.st_mode)) return {LinkVerdict::no_link, regular_size(status)};
  }
  std::optional<std::string> resolved = resolve(path);
  if (!resolved || ::stat(resolved->c_str(), &status) != 0) {
    return {LinkVerdict::unresolvable, 0};
  }
  // Set before the verdict, so that target() also names a place outside the tree. The other
  // verdicts leave the previous target standing.
  target_ = std::move(*resolved);
  if (!is_within(target_, toplevel())) return {LinkVerdict::outside, 0};
  return {LinkVerdict::inside, regular_size(status)};
}

const std::string& SharedToplevel::get() {
  const ToplevelLookup& lookup = look_up();
  // The lock is already released here; the reference stays good because the lookup, once stored,
  // is never replaced.
  if (!lookup.directory) die(lookup.failure);
  return *lookup.directory;
}

const ToplevelLookup& SharedToplevel::look_up() {
  std::lock_guard lock(mutex_);
  // Runs under the lock, which makes other threads wait for the result. A failed lookup is kept
  // too and not tried again.
  if (!lookup_) lookup_ = look_up_();
  return *lookup_;
}

CheckedPaths::CheckedPaths(PathList listed)
    : paths(std::move(listed)), verdicts(paths.size()), sizes(paths.size()) {}

std::string CheckedPaths::target(size_t path) const {
  std::lock_guard lock(mutex_);
  // Returns a copy, usable while other threads add targets; throws std::out_of_range for a path
  // without one.
  return targets_.at(path);
}

void CheckedPaths::add_target(size_t path, std::string target) {
  std::lock_guard lock(mutex_);
  targets_.emplace(path, std::move(target));
}
