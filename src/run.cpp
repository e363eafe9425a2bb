// The run driver's control flow. Every failure here is fatal and ends the
// process via die(); only unreadable and out-of-tree paths are skipped. A dry
// run takes the same path up to the write. Files are read and pruned ahead of
// the one being written, but all a user sees happens on one thread, in order.
#include "run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>

#include "child_process.h"
#include "diagnostics.h"
#include "file_io.h"
#include "pipeline.h"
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

// Guard verdicts for paths ahead of the run's cursor. The top directory is
// looked up with git, which may fail and end the run, only once the cursor
// reaches the first path that needs it, just as when files go one at a time.
class GuardAhead {
 public:
  GuardAhead()
      : guard_([this]() -> std::optional<std::string> {
          if (!toplevel_ && !in_order_) return std::nullopt;
          return toplevel();
        }) {}
  GuardAhead(const GuardAhead&) = delete;
  GuardAhead& operator=(const GuardAhead&) = delete;

  // The verdict on the directories of `path`, with the warning to give when it
  // is outside; none when it needs the top directory before it is known and
  // `in_order` is false.
  std::optional<WorkingTreeGuard::Verdict> check_directories(const std::string& path, bool in_order,
                                                             std::string& warning) {
    in_order_ = in_order;
    return with_warning(path, guard_.check_directories(path), warning);
  }

  // The verdict on the whole of `path`, the file itself included, for the main
  // thread in order only.
  WorkingTreeGuard::Verdict check_in_order(const std::string& path, std::string& warning) {
    in_order_ = true;
    return *with_warning(path, guard_.check(path), warning);
  }

  // For the main thread in order only.
  const std::string& toplevel() {
    if (!toplevel_) toplevel_ = find_toplevel();
    return *toplevel_;
  }

 private:
  std::optional<WorkingTreeGuard::Verdict> with_warning(const std::string& path,
                                                        WorkingTreeGuard::Verdict verdict,
                                                        std::string& warning) {
    if (verdict == WorkingTreeGuard::Verdict::needs_toplevel) return std::nullopt;
    if (verdict == WorkingTreeGuard::Verdict::outside) {
      warning = path + ": skipped: it leads to " + guard_.target() + ", outside the working tree " +
                toplevel();
    }
    return verdict;
  }

  std::optional<std::string> toplevel_;
  bool in_order_ = false;
  WorkingTreeGuard guard_;  // after what its lookup uses
};

// The dry run's stand-in for writing: the diff of each file a real run would
// rewrite goes to standard output.
class Preview {
 public:
  explicit Preview(GuardAhead& guard) : guard_(guard) {}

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

  GuardAhead& guard_;
  std::unordered_set<std::string> shown_;
};

using FileIdentity = std::pair<dev_t, ino_t>;

// One listed path on its way through the run: the main thread gives the
// guard's verdict, a worker (or the main thread) reads and prunes it.
struct ListedFile {
  std::string path;
  WorkingTreeGuard::Verdict verdict = WorkingTreeGuard::Verdict::unresolvable;
  std::string warning;      // when outside
  bool final_link = false;  // not read: a link, where the verdict did not look
  bool regular = false;     // opened as a regular file, links followed
  FileIdentity identity{};
  bool readable = false;  // read whole and valid UTF-8
  std::string text;       // as read; dropped when there is nothing to show or write
  PruneResult result;
};

// Whether the guard lets the file be read: wholly inside, or its directories
// inside and the file read without following a link.
bool may_read(WorkingTreeGuard::Verdict verdict) {
  return verdict == WorkingTreeGuard::Verdict::inside ||
         verdict == WorkingTreeGuard::Verdict::directories_inside;
}

// A large file's tokens and nodes take several times its size: two of them are
// never in memory at once, whichever threads take them.
constexpr size_t large_file_bytes = size_t{1} << 20;
std::mutex large_file_turn;

// Returns the bytes kept for the main thread.
size_t read_and_prune(ListedFile& file) {
  std::unique_lock<std::mutex> turn(large_file_turn, std::defer_lock);
  file.result = {};
  file.regular = false;
  // The identity tells when a write under another name (a link) changed the file.
  auto opened = [&](const RegularFile& regular) {
    file.regular = true;
    file.identity = {regular.device, regular.inode};
    if (regular.size >= large_file_bytes) turn.lock();
  };
  const bool unchecked_file = file.verdict == WorkingTreeGuard::Verdict::directories_inside;
  file.final_link = false;
  file.readable = may_read(file.verdict) &&
                  read_regular_file(file.path, file.text, opened,
                                    unchecked_file ? &file.final_link : nullptr) &&
                  is_valid_utf8(file.text);
  if (file.readable) file.result = prune_source(file.text);
  if (!file.readable || file.result.outcome == PruneResult::Outcome::unchanged) {
    std::string().swap(file.text);
    return 0;
  }
  return file.text.size() + file.result.edited.size();
}

// The listed paths in order: guard checks, writes, warnings and diagnostics on
// this thread, one file at a time; reading and pruning ahead, here and on a
// worker.
class FileRun {
 public:
  FileRun(std::vector<std::string> paths, GuardAhead& guard, Preview* preview)
      : paths_(std::move(paths)),
        guard_(guard),
        preview_(preview),
        lookahead_(lookahead_worker_count(), LookaheadLimits{},
                   [this](size_t item) { return read_and_prune(slot(item)); }) {}

  // Returns how many files were rewritten, or in a dry run, would be.
  int32_t run() {
    int32_t rewritten = 0;
    for (size_t cursor = 0; cursor < paths_.size(); ++cursor) {
      admit_ahead(cursor);
      ListedFile& file = slot(lookahead_.take());
      if (finish(file)) ++rewritten;
      // Its text and results go now, not when the slot comes round again a window later; an
      // assignment would keep the strings' buffers.
      std::exchange(file, ListedFile{});
    }
    return rewritten;
  }

 private:
  ListedFile& slot(size_t item) { return slots_[item % slots_.size()]; }

  // Gives verdicts and hands files to the workers as far as the window allows.
  void admit_ahead(size_t cursor) {
    while (admitted_ < paths_.size() && lookahead_.has_room()) {
      const bool in_order = admitted_ == cursor;
      if (!in_order && admitted_ == deferred_) return;
      ListedFile& file = slot(admitted_);  // empty: run() clears each slot once it is finished
      file.path.assign(paths_[admitted_]);
      std::optional<WorkingTreeGuard::Verdict> verdict =
          guard_.check_directories(file.path, in_order, file.warning);
      if (!verdict) {
        deferred_ = admitted_;
        return;
      }
      file.verdict = *verdict;
      lookahead_.submit(admitted_++);
    }
  }

  // Returns true when the file was rewritten, or in a dry run, would be.
  bool finish(ListedFile& file) {
    if (file.final_link) {
      // Where the link leads is judged before anything is read through it.
      file.verdict = guard_.check_in_order(file.path, file.warning);
      if (file.verdict == WorkingTreeGuard::Verdict::inside) read_and_prune(file);
    }
    if (file.verdict == WorkingTreeGuard::Verdict::outside) warn(file.warning);
    if (!may_read(file.verdict)) return false;
    if (file.regular && written_.contains(file.identity)) {
      // Read before a write under another name (a link) changed it.
      read_and_prune(file);
    }
    if (!file.readable || file.result.outcome == PruneResult::Outcome::unchanged) return false;
    if (file.result.outcome != PruneResult::Outcome::pruned) {
      die_unwritten(file.path, file.text, file.result);
    }
    if (preview_ != nullptr) return preview_->show(file.path, file.text, file.result);
    if (auto failure = rewrite_in_place(file.path, file.result.edited, file.text)) {
      die_rewrite(file.path, *failure);
    }
    written_.insert(file.identity);
    return true;
  }

  const std::vector<std::string> paths_;
  GuardAhead& guard_;
  Preview* const preview_;
  std::vector<ListedFile> slots_ = std::vector<ListedFile>(LookaheadLimits{}.items);
  // After slots_, so its workers stop before the slots go.
  Lookahead lookahead_;
  std::set<FileIdentity> written_;
  size_t admitted_ = 0;
  size_t deferred_ = SIZE_MAX;
};

}  // namespace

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
    switch (quoted[i]) {
      case 'a':
        path += '\a';
        break;
      case 'b':
        path += '\b';
        break;
      case 't':
        path += '\t';
        break;
      case 'n':
        path += '\n';
        break;
      case 'v':
        path += '\v';
        break;
      case 'f':
        path += '\f';
        break;
      case 'r':
        path += '\r';
        break;
      case '"':
        path += '"';
        break;
      case '\\':
        path += '\\';
        break;
      default: {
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
    }
  }
  return path;
}

std::vector<std::string> rust_source_paths(std::string_view listing) {
  std::vector<std::string> paths;
  while (!listing.empty()) {
    size_t line_feed = listing.find('\n');
    std::string_view line = listing.substr(0, line_feed);
    if (line_feed == std::string_view::npos) {
      listing = {};
    } else {
      listing.remove_prefix(line_feed + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    if (std::optional<std::string> unquoted = unquote_git_path(line)) {
      if (unquoted->ends_with(".rs")) paths.push_back(std::move(*unquoted));
    } else if (line.ends_with(".rs")) {
      paths.emplace_back(line);
    }
  }
  return paths;
}

int run_prune_fields(const RunOptions& options) {
  std::string listing = run_git({"ls-files", "--", "crates", "device"});
  if (!is_valid_utf8(listing)) die("the output of `git ls-files` is not valid UTF-8");
  GuardAhead guard;
  std::optional<Preview> preview;
  if (options.dry_run) preview.emplace(guard);
  int32_t rewritten =
      FileRun(rust_source_paths(listing), guard, preview ? &*preview : nullptr).run();
  std::string summary = std::string(options.dry_run ? "would update " : "updated ") +
                        std::to_string(rewritten) + " files\n";
  if (int error = write_fully(STDOUT_FILENO, summary)) {
    die("cannot write the summary line to standard output: " + describe_os_error(error));
  }
  return 0;
}
