// Resolves a path only when a link is on it: each directory is checked with
// lstat once per run, and the file itself with one lstat.
#include "program/link_guard.h"

#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <thread>
#include <utility>

namespace {

std::optional<std::string> resolve(const char* path) {
  char resolved[PATH_MAX];
  if (::realpath(path, resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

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
  target_ = std::move(*resolved);
  if (!is_within(target_, toplevel())) return {LinkVerdict::outside, 0};
  return {LinkVerdict::inside, regular_size(status)};
}

const std::string& SharedToplevel::get() {
  std::call_once(once_, [this] { toplevel_ = find_(); });
  return toplevel_;
}

namespace {

void check_part(CheckedPaths& checked, size_t begin, size_t end, SharedToplevel& toplevel,
                std::unordered_map<size_t, std::string>& targets) {
  LinkGuard guard([&toplevel] { return toplevel.get(); });
  for (size_t i = begin; i < end; ++i) {
    const LinkGuard::Checked one = guard.check(checked.paths.c_str(i));
    checked.verdicts[i] = one.verdict;
    checked.sizes[i] = one.size;
    if (one.verdict == LinkVerdict::outside) targets.emplace(i, guard.target());
  }
}

}  // namespace

CheckedPaths check_all(PathList paths, SharedToplevel& toplevel, unsigned threads) {
  CheckedPaths checked;
  checked.paths = std::move(paths);
  const size_t count = checked.paths.size();
  checked.verdicts.resize(count);
  checked.sizes.resize(count);
  // Parts of a few hundred paths at least: a thread costs more than that many lstat calls.
  const size_t parts = std::clamp<size_t>(count / 512, 1, std::max(threads, 1u));
  std::vector<std::unordered_map<size_t, std::string>> targets(parts);
  std::vector<std::thread> helpers;
  if (parts == 1) {
    check_part(checked, 0, count, toplevel, targets[0]);
  } else {
    // All parts on helpers: this thread's own time is the run's serial part, and stays small.
    for (size_t part = 0; part < parts; ++part) {
      helpers.emplace_back([&, part] {
        pthread_setname_np(pthread_self(), "prune-checker");
        check_part(checked, count * part / parts, count * (part + 1) / parts, toplevel,
                   targets[part]);
      });
    }
  }
  for (std::thread& helper : helpers) helper.join();
  for (auto& part : targets) checked.targets.merge(part);
  return checked;
}
