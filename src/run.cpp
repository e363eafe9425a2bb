// The run driver's control flow. Every failure here is fatal and ends the
// process via die(); only unreadable and out-of-tree paths are skipped.
#include "run.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "child_process.h"
#include "diagnostics.h"
#include "file_io.h"
#include "pruning.h"
#include "tree_guard.h"
#include "utf8.h"

namespace {

std::string_view trim_trailing_space(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.remove_suffix(1);
  }
  return text;
}

// Runs git with `args`; any failure to run it, or a failing status, is fatal.
std::string run_git(const std::vector<std::string>& args) {
  std::string command = "git";
  for (const std::string& arg : args) command += " " + arg;
  ChildRun git = run_child("git", args);
  if (git.error != 0) {
    std::string message = "cannot " + std::string(git.failed_step) + " `" + command +
                          "`: " + describe_os_error(git.error);
    if (git.error == ENOENT && git.failed_step == "start") message += " (git not found on PATH)";
    die(message);
  }
  if (!git.exited_successfully()) {
    std::string_view output = trim_trailing_space(git.err);
    die("`" + command + "` failed with " + git.describe_status() + ": " +
        std::string(output.empty() ? "(no message)" : output));
  }
  return std::move(git.out);
}

std::string current_directory() {
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr) {
    die("cannot get the working directory: " + describe_os_error(errno));
  }
  return buffer;
}

std::string find_toplevel() {
  std::string listed = run_git({"rev-parse", "--show-toplevel"});
  if (listed.ends_with('\n')) listed.pop_back();
  char resolved[PATH_MAX];
  if (::realpath(listed.c_str(), resolved) == nullptr) {
    die("cannot resolve the working tree's top directory " + listed + ": " +
        describe_os_error(errno));
  }
  return resolved;
}

std::string at_position(const std::string& path, const syntax::Position& position) {
  return path + ":" + std::to_string(position.line) + ":" + std::to_string(position.column);
}

[[noreturn]] void die_unwritten(const std::string& path, const PruneResult& result) {
  using Outcome = PruneResult::Outcome;
  switch (result.outcome) {
    case Outcome::parse_failed:
      die(at_position(path, result.position) + ": cannot parse: " + result.message);
    case Outcome::edited_parse_failed:
      die(at_position(path, result.position) +
          ": the edit produced text that does not parse (position in the edited text): " +
          result.message + "; the file was not written");
    default:
      die(path + ": cannot apply the removals: " + result.message + "; the file was not written");
  }
}

[[noreturn]] void die_rewrite(const std::string& path, const RewriteFailure& failure) {
  std::string message =
      path + ": cannot " + std::string(failure.step) + ": " + describe_os_error(failure.error);
  if (!failure.touched) {
    message += "; the file is unchanged";
  } else if (failure.restore_error == 0) {
    message += "; its original content was written back";
  } else {
    message += "; writing back its original content failed too (" +
               describe_os_error(failure.restore_error) +
               "), so it may be truncated or partly written";
  }
  die(message);
}

// Takes one listed path through the pipeline. Returns true when it was rewritten.
bool prune_file(const std::string& path, WorkingTreeGuard& guard) {
  switch (guard.check(path)) {
    case WorkingTreeGuard::Verdict::unresolvable:
      return false;
    case WorkingTreeGuard::Verdict::outside:
      warn(path + ": skipped: it leads to " + guard.target() + ", outside the working tree " +
           guard.toplevel());
      return false;
    case WorkingTreeGuard::Verdict::inside:
      break;
  }
  std::string text;
  if (!read_regular_file(path, text) || !is_valid_utf8(text)) return false;
  PruneResult result = prune_source(text);
  if (result.outcome == PruneResult::Outcome::unchanged) return false;
  if (result.outcome != PruneResult::Outcome::pruned) die_unwritten(path, result);
  if (auto failure = rewrite_in_place(path, result.edited, text)) die_rewrite(path, *failure);
  return true;
}

}  // namespace

std::vector<std::string_view> rust_source_paths(std::string_view listing) {
  std::vector<std::string_view> paths;
  while (!listing.empty()) {
    size_t line_feed = listing.find('\n');
    std::string_view line = listing.substr(0, line_feed);
    if (line_feed == std::string_view::npos) {
      listing = {};
    } else {
      listing.remove_prefix(line_feed + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    if (line.ends_with(".rs")) paths.push_back(line);
  }
  return paths;
}

int run_prune_fields() {
  std::string listing = run_git({"ls-files", "--", "crates", "device"});
  if (!is_valid_utf8(listing)) die("the output of `git ls-files` is not valid UTF-8");
  WorkingTreeGuard guard(current_directory(), find_toplevel);
  int32_t rewritten = 0;
  std::string path;
  for (std::string_view listed : rust_source_paths(listing)) {
    path.assign(listed);
    if (prune_file(path, guard)) ++rewritten;
  }
  std::string summary = "updated " + std::to_string(rewritten) + " files\n";
  if (int error = write_fully(STDOUT_FILENO, summary)) {
    die("cannot write the summary line to standard output: " + describe_os_error(error));
  }
  return 0;
}
