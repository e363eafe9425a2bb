// Resolves a path only when a link is on it: the final component is checked
// with lstat, the directories once per run of paths that share them.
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

std::string join(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

bool is_within(const std::string& path, const std::string& top) {
  if (top == "/") return true;
  return path.size() >= top.size() && path.compare(0, top.size(), top) == 0 &&
         (path.size() == top.size() || path[top.size()] == '/');
}

}  // namespace

WorkingTreeGuard::WorkingTreeGuard(std::string current_directory,
                                   std::function<std::string()> find_toplevel)
    : current_directory_(std::move(current_directory)), find_toplevel_(std::move(find_toplevel)) {}

const std::string& WorkingTreeGuard::toplevel() {
  if (!toplevel_) toplevel_ = find_toplevel_();
  return *toplevel_;
}

bool WorkingTreeGuard::directory_has_links(std::string_view directory) {
  if (!last_directory_has_links_ || directory != last_directory_) {
    last_directory_.assign(directory);
    std::optional<std::string> resolved = resolve(last_directory_);
    // Unresolvable counts as linked; the full resolution below then reports it.
    last_directory_has_links_ = !resolved || *resolved != join(current_directory_, last_directory_);
  }
  return *last_directory_has_links_;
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
  return is_within(target_, toplevel()) ? Verdict::inside : Verdict::outside;
}
