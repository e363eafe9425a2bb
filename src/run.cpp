// The run driver's control flow. Every failure here is fatal and ends the
// process via die(); only unreadable and out-of-tree paths are skipped. A dry
// run takes the same path up to the write.
#include "run.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <unordered_set>

#include "child_process.h"
#include "diagnostics.h"
#include "file_io.h"
#include "pruning.h"
#include "tree_guard.h"
#include "unified_diff.h"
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

// Where an edit left text that does not parse: the line as the edit left it,
// but numbered as in the file on disk, which is still the original.
SourceLocation locate_edited(const std::string& path, std::string_view original,
                             const PruneResult& result) {
  SourceLocation shown = locate(path, result.edited, result.offset);
  SourceLocation in_file = locate(path, original, original_offset(result.removed, result.offset));
  shown.line = in_file.line;
  shown.column = in_file.column;
  return shown;
}

[[noreturn]] void die_unwritten(const std::string& path, std::string_view text,
                                const PruneResult& result) {
  using Outcome = PruneResult::Outcome;
  switch (result.outcome) {
    case Outcome::parse_failed:
      die({"cannot parse " + path + ": " + result.message, locate(path, text, result.offset), ""});
    case Outcome::edited_parse_failed: {
      SourceLocation location = locate_edited(path, text, result);
      std::string note = "line " + std::to_string(location.line) +
                         " is shown as removing the fields would leave it; " + path +
                         " was left unchanged";
      die({"removing the fields from " + path +
               " would leave text that does not parse: " + result.message,
           std::move(location), std::move(note)});
    }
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

// The dry run's stand-in for writing: the diff of each file a real run would
// rewrite goes to standard output.
class Preview {
 public:
  explicit Preview(WorkingTreeGuard& guard) : guard_(guard) {}

  // Prints the diff; false when the file was shown before under another listed
  // name (a link to it), where a real run would find nothing left to remove.
  bool show(const std::string& path, std::string_view text, const PruneResult& result) {
    std::string name = name_in_diff(path);
    if (!shown_.insert(name).second) return false;
    if (int error = write_fully(STDOUT_FILENO, unified_diff(name, text, result.removed))) {
      die("cannot write the diff to standard output: " + describe_os_error(error));
    }
    return true;
  }

 private:
  // The file's path from the top of the working tree, where git apply takes
  // it from, with links resolved: a real run writes what a link points to.
  std::string name_in_diff(const std::string& path) {
    char resolved[PATH_MAX];
    std::string_view name = path;
    if (::realpath(path.c_str(), resolved) != nullptr) name = resolved;
    std::string top = guard_.toplevel();
    if (!top.ends_with('/')) top += '/';
    if (name.starts_with(top)) name.remove_prefix(top.size());
    return std::string(name);
  }

  WorkingTreeGuard& guard_;
  std::unordered_set<std::string> shown_;
};

// Takes one listed path through the pipeline. Returns true when it was
// rewritten, or in a dry run, when it would be.
bool prune_file(const std::string& path, WorkingTreeGuard& guard, Preview* preview) {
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
  if (result.outcome != PruneResult::Outcome::pruned) die_unwritten(path, text, result);
  if (preview != nullptr) return preview->show(path, text, result);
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

int run_prune_fields(const RunOptions& options) {
  std::string listing = run_git({"ls-files", "--", "crates", "device"});
  if (!is_valid_utf8(listing)) die("the output of `git ls-files` is not valid UTF-8");
  WorkingTreeGuard guard(current_directory(), find_toplevel);
  std::optional<Preview> preview;
  if (options.dry_run) preview.emplace(guard);
  int32_t rewritten = 0;
  std::string path;
  for (std::string_view listed : rust_source_paths(listing)) {
    path.assign(listed);
    if (prune_file(path, guard, preview ? &*preview : nullptr)) ++rewritten;
  }
  std::string summary = std::string(options.dry_run ? "would update " : "updated ") +
                        std::to_string(rewritten) + " files\n";
  if (int error = write_fully(STDOUT_FILENO, summary)) {
    die("cannot write the summary line to standard output: " + describe_os_error(error));
  }
  return 0;
}
