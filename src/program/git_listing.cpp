// git runs as a child with fixed arguments; its listing is split and unquoted
// here, before any file is looked at.
#include "program/git_listing.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/c_escapes.h"
#include "base/utf8.h"
#include "program/child_process.h"
#include "program/diagnostics.h"

namespace {

std::string_view trim_trailing_space(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.remove_suffix(1);
  }
  return text;
}

// Runs git with `args`: its output, or why it failed (to run, or with a failing status).
std::optional<std::string> git_output(const std::vector<std::string>& args, std::string& failure) {
  std::string command = "git";
  for (const std::string& arg : args) command += " " + arg;
  ChildRun git = run_child("git", args);
  if (git.error != 0) {
    failure = "cannot " + std::string(git.failed_step) + " `" + command +
              "`: " + describe_os_error(git.error);
    if (git.error == ENOENT && git.failed_step == "start") failure += " (git not found on PATH)";
    return std::nullopt;
  }
  if (!git.exited_successfully()) {
    std::string_view output = trim_trailing_space(git.err);
    failure = "`" + command + "` failed with " + git.describe_status() + ": " +
              std::string(output.empty() ? "(no message)" : output);
    return std::nullopt;
  }
  return std::move(git.out);
}

// The same; any failure is fatal.
std::string run_git(const std::vector<std::string>& args) {
  std::string failure;
  std::optional<std::string> output = git_output(args, failure);
  if (!output) die(failure);
  return std::move(*output);
}

}  // namespace

PathList list_rust_sources() {
  std::string listing = run_git({"ls-files", "--", "crates", "device"});
  if (!is_valid_utf8(listing)) die("the output of `git ls-files` is not valid UTF-8");
  return rust_source_paths(std::move(listing));
}

std::vector<std::string> PathList::to_strings() const {
  std::vector<std::string> paths;
  for (size_t i = 0; i < size(); ++i) paths.emplace_back((*this)[i]);
  return paths;
}

ToplevelLookup look_up_toplevel() {
  ToplevelLookup lookup;
  std::optional<std::string> listed = git_output({"rev-parse", "--show-toplevel"}, lookup.failure);
  if (!listed) return lookup;
  if (listed->ends_with('\n')) listed->pop_back();
  char resolved[PATH_MAX];
  if (::realpath(listed->c_str(), resolved) == nullptr) {
    lookup.failure = "cannot resolve the working tree's top directory " + *listed + ": " +
                     describe_os_error(errno);
    return lookup;
  }
  lookup.directory = resolved;
  return lookup;
}

std::string find_toplevel() {
  ToplevelLookup lookup = look_up_toplevel();
  if (!lookup.directory) die(lookup.failure);
  return std::move(*lookup.directory);
}

std::optional<std::string> unquote_git_path(std::string_view line) {
  if (line.size() < 2 || line.front() != '"' || line.back() != '"') return std::nullopt;
  std::string_view quoted = line.substr(1, line.size() - 2);
  std::string path;
  path.reserve(quoted.size());
  for (size_t i = 0; i < quoted.size(); ++i) {
    char c = quoted[i];
    if (c == '"') return std::nullopt;  // git escapes every quote inside
    if (c != '\\') {
      path += c;
      continue;
    }
    if (++i == quoted.size()) return std::nullopt;
    if (std::optional<char> byte = base::c_escaped_byte(quoted[i])) {
      path += *byte;
      continue;
    }
    // Any other byte is three octal digits.
    unsigned value = 0;
    for (size_t end = i + 3; i < end; ++i) {
      if (i == quoted.size() || quoted[i] < '0' || quoted[i] > '7') return std::nullopt;
      value = value * 8 + static_cast<unsigned>(quoted[i] - '0');
    }
    --i;
    if (value > 0xff || value == 0) return std::nullopt;
    path += static_cast<char>(value);
  }
  return path;
}

// Each path is written back over the listing, never past the line it came from:
// unquoting only shortens a name, and its line feed becomes its NUL.
PathList rust_source_paths(std::string listing) {
  PathList paths;
  size_t kept = 0;
  size_t next = 0;
  auto keep = [&](std::string_view path) {
    paths.starts_.push_back(kept);
    std::memmove(listing.data() + kept, path.data(), path.size());
    kept += path.size();
    listing[kept++] = '\0';
  };
  // A final line without a line feed gets one, as room for its NUL; its CR stays.
  const bool ends_in_line_feed = listing.empty() || listing.back() == '\n';
  if (!ends_in_line_feed) listing.push_back('\n');
  while (next < listing.size()) {
    const size_t line_feed = listing.find('\n', next);
    std::string_view line(listing.data() + next, line_feed - next);
    next = line_feed + 1;
    const bool own_line_feed = ends_in_line_feed || next < listing.size();
    if (own_line_feed && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (std::optional<std::string> unquoted = unquote_git_path(line)) {
      if (unquoted->ends_with(".rs")) keep(*unquoted);
    } else if (line.ends_with(".rs")) {
      keep(line);
    }
  }
  paths.used_ = kept;
  paths.bytes_ = std::move(listing);
  return paths;
}
