// Resolves a path only when a link is on it: each directory is checked with
// lstat once per run; the file itself by whoever opens it (check_directories)
// or with lstat (check).
#include "tree_guard.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <utility>

namespace {

std::optional<std::string> resolve(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

bool is_within(const std::string& path, const std::string& top) {
  if (top == "/") return true;
  return path.size() >= top.size() && path.compare(0, top.size(), top) == 0 &&
         (path.size() == top.size() || path[top.size()] == '/');
}

}  // namespace

WorkingTreeGuard::WorkingTreeGuard(std::function<std::optional<std::string>()> find_toplevel)
    : find_toplevel_(std::move(find_toplevel)) {}

// `directory` is relative to the working directory, as git lists paths: no `.`
// or `..` components.
bool WorkingTreeGuard::directory_has_links(std::string_view directory) {
  std::string key(directory);
  if (auto known = directory_has_links_.find(key); known != directory_has_links_.end()) {
    return known->second;
  }
  const size_t slash = directory.rfind('/');
  bool linked = slash != std::string_view::npos && directory_has_links(directory.substr(0, slash));
  if (!linked) {
    struct stat status;
    // Missing counts as linked; the full resolution of the path then reports it.
    linked = ::lstat(key.c_str(), &status) != 0 || !S_ISDIR(status.st_mode);
  }
  directory_has_links_.emplace(std::move(key), linked);
  return linked;
}

WorkingTreeGuard::Verdict WorkingTreeGuard::check_directories(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && directory_has_links(std::string_view(path).substr(0, slash))) {
    return check(path);
  }
  return Verdict::directories_inside;
}

WorkingTreeGuard::Verdict WorkingTreeGuard::check(const std::string& path) {
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0) return Verdict::unresolvable;
  size_t slash = path.rfind('/');
  bool linked =
      S_ISLNK(status.st_mode) ||
      (slash != std::string::npos && directory_has_links(std::string_view(path).substr(0, slash)));
  if (!linked) return Verdict::inside;
  std::optional<std::string> resolved = resolve(path);
  if (!resolved) return Verdict::unresolvable;
  target_ = std::move(*resolved);
  if (!toplevel_) toplevel_ = find_toplevel_();
  if (!toplevel_) return Verdict::needs_toplevel;
  return is_within(target_, *toplevel_) ? Verdict::inside : Verdict::outside;
}
