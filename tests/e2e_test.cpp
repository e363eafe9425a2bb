// End-to-end tests: the built prune_fields binary run in scratch git working
// trees, with its standard streams, PATH and privileges arranged per test.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "case_tables.h"
#include "program/child_process.h"
#include "temporary_directory.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// What the tool finds on descriptor 1. Only `captured` leads to text in `RunResult::out`; with the
// other three that string stays empty, so those tests judge by status, standard error and the
// tree.
enum class Output { captured, closed, reader_gone, device_full };

// The defaults describe a plain run at the top of the tree. Tests fill this with designated
// initializers, which C++ accepts only in declaration order, so a field added or moved here must
// keep the order used by callers such as `{.args = ..., .directory = ...}`.
struct RunOptions {
  std::vector<std::string> args = {};
  std::optional<fs::path> directory = std::nullopt;      // default: the working tree
  std::optional<std::string> path_value = std::nullopt;  // replaces PATH
  Output stdout_mode = Output::captured;
  bool close_stdin = false;
  bool close_stderr = false;
  bool unprivileged = false;  // as nobody when run by root, so file modes bind
  std::optional<rlim_t> file_size_limit = std::nullopt;  // ulimit -f, in bytes
};

// `run` fills this after the child has been waited for. A fork that fails and a run that passes
// the time limit both give a status of -1, which no test expects.
struct RunResult {
  int status = -1;  // exit status, 128 + the signal that killed the tool (as a shell says), or -1
  std::string out;
  std::string err;
};

// A small file with a MidRegion definition and literal, before and after the run.
constexpr std::string_view region_source =
    "struct MidRegion {\n    id: u32,\n    peak_memory: u64,\n}\n"
    "fn r() -> MidRegion { MidRegion { id: 1, peak_memory: 2 } }\n";
// Shows the two removal shapes. In the definition the field and its comma go, but the four spaces
// before it and the line feed stay, leaving a line of blanks. In the literal `peak_memory: 2 `
// goes with the blank after it, so `id: 1, peak_memory: 2 }` becomes `id: 1, }`.
constexpr std::string_view region_pruned =
    "struct MidRegion {\n    id: u32,\n    \n}\n"
    "fn r() -> MidRegion { MidRegion { id: 1, } }\n";
// Valid Rust that names no removed field: a run must neither count it nor write it.
constexpr std::string_view nothing_to_prune = "pub fn unrelated() -> u32 {\n    7\n}\n";
constexpr std::string_view does_not_parse = "fn broken() { let = 1; }\n";

// Serves as user, group and sole supplementary group when the child gives up root.
constexpr uid_t nobody = 65534;

// googletest makes a new fixture object for each test, so no tree is carried from one test to the
// next. The tree is a subdirectory of the scratch directory, not the scratch directory itself,
// which keeps captured output and helper files out of what git and the tool see as the working
// tree.
class EndToEnd : public testing::Test {
 protected:
  // The tree directory must exist before `git` is called, since that helper passes it with `-C`.
  // The branch name is given on the command line so that git need not take a default or print a
  // hint about it.
  void SetUp() override {
    tree_ = scratch_.path() / "tree";
    fs::create_directories(tree_);
    // The tool runs with HOME here, keeping the host's git configuration out;
    // safe.directory lets git read the tree when the tool runs as another user.
    write_file(scratch_.path() / ".gitconfig", "[safe]\n\tdirectory = *\n");
    git({"-c", "init.defaultBranch=main", "init", "-q"});
  }

  void git(const std::vector<std::string>& args) {
    std::vector<std::string> full = {"-C", tree_.string()};
    full.insert(full.end(), args.begin(), args.end());
    ChildRun run = run_child("git", full);
    ASSERT_TRUE(run.exited_successfully()) << "git failed: " << run.err;
  }

  // Writes a file under the working tree and tracks it.
  void track(const std::string& path, std::string_view content) {
    write_file(tree_ / path, content);
    // The tool takes its files from git's index, so an untracked file would not be listed.
    // Tracking a path again stages its present text, which leaves no uncommitted difference for
    // the tool to warn about. The `--` keeps a path from being read as an option.
    git({"add", "--", path});
  }

  std::string content(const std::string& path) const { return file_content(tree_ / path); }

  // Writes an executable `git` into a directory of its own and returns that directory.
  fs::path fake_git(std::string_view script) {
    // One fixed location, so a second call in the same test replaces the script of the first.
    fs::path bin = scratch_.path() / "fake-bin";
    // The tool is started with PATH naming only this directory. The script therefore sets PATH
    // again for itself: without that line `cat` and `readlink` would not be found, and `exec git`
    // would look for git in this directory and start the script again.
    write_file(bin / "git", "#!/bin/sh\nPATH=/usr/bin:/bin\n" + std::string(script));
    // The kernel needs execute permission to start the script, and the shell that runs it needs
    // read permission to load it. The call replaces the mode as a whole, so it does not depend on
    // the umask.
    fs::permissions(bin / "git", fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
    return bin;
  }

  // Defined further down, after the helpers it uses. Calling it with no argument means a captured
  // run of the tool at the top of the tree.
  RunResult run(const RunOptions& options = {});

  TemporaryDirectory scratch_;
  // Not fixed for the whole test: one that needs many trees assigns a new path here, and `git`,
  // `track`, `content` and the default directory of `run` then all work on that tree.
  fs::path tree_;
};

// Builds the child's environment in the parent, before the fork, as copied strings. Variables
// about to be set are filtered out first, so a name such as HOME occurs once and the result does
// not depend on which duplicate a program would pick.
std::vector<std::string> child_environment(const fs::path& home, const RunOptions& options) {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view variable = *entry;
    // Every `GIT_` variable is dropped, not just the two set again below: one such as GIT_DIR,
    // inherited when the tests are started from a git hook, would send git to another repository.
    // PATH is dropped only when a replacement is given, and is otherwise passed on as it is.
    bool replaced = variable.starts_with("HOME=") || variable.starts_with("GIT_") ||
                    variable.starts_with("XDG_CONFIG_HOME=") ||
                    (options.path_value && variable.starts_with("PATH="));
    if (!replaced) variables.emplace_back(variable);
  }
  variables.push_back("HOME=" + home.string());
  // Turns off the system-wide git configuration, as the scratch HOME does for the user's own.
  variables.push_back("GIT_CONFIG_NOSYSTEM=1");
  // Stops git's upward search for a repository at the scratch directory. A run in a directory
  // beside the tree then fails with "not a git repository" even when the scratch directory itself
  // lies somewhere below a repository.
  variables.push_back("GIT_CEILING_DIRECTORIES=" + home.string());
  if (options.path_value) variables.push_back("PATH=" + *options.path_value);
  return variables;
}

// Makes the array form that execve takes. The pointers lead into the strings' own buffers, so the
// vector passed in must outlive the result and must not be changed meanwhile; the closing null
// pointer marks the end of the array.
std::vector<char*> pointers_to(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Only async-signal-safe calls here: the test process has more than one thread.
[[noreturn]] void become_tool(const RunOptions& options, const char* directory, int out_fd,
                              int err_fd, char** argv, char** envp) {
  // Leaves descriptor 0 unused instead of pointing it at /dev/null. The next file the tool opens
  // is then given number 0, which is the condition a test with closed input wants to create.
  if (options.close_stdin) ::close(STDIN_FILENO);
  // A negative descriptor stands for closed output. `dup2` makes a copy without the close-on-exec
  // flag, so descriptor 1 lives through the exec while the descriptor it was copied from, opened
  // with that flag, disappears.
  if (out_fd >= 0) {
    ::dup2(out_fd, STDOUT_FILENO);
  } else {
    ::close(STDOUT_FILENO);
  }
  // When standard error is closed, the capture file still exists but stays empty, so
  // `RunResult::err` is an empty string and such tests rely on the status.
  if (options.close_stderr) {
    ::close(STDERR_FILENO);
  } else {
    ::dup2(err_fd, STDERR_FILENO);
  }
  // When the tests are not run by root this step is skipped: the user already has file modes
  // applied to them, and could not change identity anyway.
  if (options.unprivileged && ::geteuid() == 0) {
    gid_t group = nobody;
    // The order is binding: supplementary groups, then group, then user. Once the user is no
    // longer root the process may not change its groups. Status 125 tells the caller that the
    // change was refused, which the job-count suite takes as a reason to skip.
    if (::setgroups(1, &group) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
      ::_exit(125);
    }
  }
  // The tool inherits this limit through the exec. Only the soft value is lowered, so the present
  // limits are read first and the hard one is handed back unchanged; this needs no privilege and
  // works after the change of user too.
  if (options.file_size_limit) {
    struct rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(123);
    limit.rlim_cur = *options.file_size_limit;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(123);
  }
  // Done after the change of user, so the directory must be reachable for that user. The exec then
  // takes `argv[0]` as a path and does not search PATH, which lets a test replace PATH freely.
  // Each failure has its own status: 123 for the limit, 124 for the directory, 125 for the user,
  // 126 for the exec. `_exit` ends the child without running the exit handlers or flushing the
  // buffers it shares by copy with the test process.
  if (::chdir(directory) != 0) ::_exit(124);
  ::execve(argv[0], argv, envp);
  ::_exit(126);
}

// Returns the descriptor that the child will place on its standard output, or -1 to have it
// closed. The caller owns the descriptor and closes it after the fork.
int open_output(const RunOptions& options, const fs::path& captured) {
  switch (options.stdout_mode) {
    case Output::captured:
      // Truncation matters because every run of a test captures into the same file; without it a
      // short output would be followed by the tail of a longer earlier one.
      return ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    case Output::closed:
      return -1;
    case Output::device_full:
      // Opening this device succeeds and each write to it fails with ENOSPC, so the tool meets the
      // error only when it prints.
      return ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    // Makes a pipe and closes its read end before the fork, so no process can read from it. The
    // first write is then certain to raise SIGPIPE or, when that signal is ignored, to fail with
    // EPIPE, without any race against a real reader.
    case Output::reader_gone: {
      int ends[2];
      if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
      ::close(ends[0]);
      return ends[1];
    }
  }
  return -1;
}

// Returns the exit status of the child in the shell's form and leaves no zombie behind. A hang,
// for instance on opening a FIFO, becomes a test failure after 60 seconds and does not block the
// whole suite.
int wait_with_timeout(pid_t pid) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  // With WNOHANG a result of 0 means that the child is still running. Past the deadline it is
  // killed and then waited for once more without WNOHANG, because a killed child stays in the
  // process table until it is reaped.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "prune_fields did not finish within 60 seconds";
      return -1;
    }
    // The short sleep keeps the loop from using a core that the tool's workers could use, at a
    // cost of about 2 milliseconds a run.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // A signal is told apart from a normal exit by adding 128: a tool killed by SIGPIPE, number 13,
  // is reported as 141.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Lets another user reach everything under `root` and run a copy of the tool
// from there (the build directory may be closed to others). Adds permissions
// only, so a file made read-only stays read-only.
fs::path share_with_others(const fs::path& root) {
  const fs::perms readable = fs::perms::group_read | fs::perms::others_read;
  const fs::perms searchable = fs::perms::group_exec | fs::perms::others_exec;
  // The iterator below yields what lies under the root but not the root itself, so the root is
  // opened up separately.
  fs::permissions(root, readable | searchable, fs::perm_options::add);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    // Changing permissions through a link would change its target, which may lie elsewhere, so
    // links are passed over.
    if (entry.is_symlink()) continue;
    // Directories also get the execute bits, without which another user cannot reach the names in
    // them. Plain files get read permission only, and no write permission is given to anything: a
    // file the other user is to rewrite must have been made writable by the test.
    fs::permissions(entry.path(), entry.is_directory() ? readable | searchable : readable,
                    fs::perm_options::add);
  }
  const fs::path copy = root / "prune_fields";
  // A new file renamed over the last copy: the kernel may keep the copy just run busy
  // (ETXTBSY) for a moment after its process is reaped.
  const fs::path fresh = root / "prune_fields.new";
  fs::copy_file(PRUNE_FIELDS_BINARY, fresh, fs::copy_options::overwrite_existing);
  fs::permissions(fresh, readable | searchable, fs::perm_options::add);
  // The rename swaps the directory entry in one step. A process still using the last copy keeps
  // its old inode, and the name now leads to a file that nobody is executing.
  fs::rename(fresh, copy);
  return copy;
}

// All strings, vectors and paths are made before the fork, and the child is handed only finished
// pointers, because allocating memory between fork and exec could block on a lock held by another
// thread at the moment of the fork.
RunResult EndToEnd::run(const RunOptions& options) {
  const fs::path out_path = scratch_.path() / "stdout.txt";
  const fs::path err_path = scratch_.path() / "stderr.txt";
  // Permissions are opened up again on every unprivileged run, so files written since the last one
  // are reachable too. Other runs use the built binary where it is.
  std::vector<std::string> arguments = {
      options.unprivileged ? share_with_others(scratch_.path()).string() : PRUNE_FIELDS_BINARY};
  arguments.insert(arguments.end(), options.args.begin(), options.args.end());
  std::vector<std::string> environment = child_environment(scratch_.path(), options);
  // These arrays point into `arguments` and `environment`, so neither vector may be changed from
  // here until the child has been started.
  std::vector<char*> argv = pointers_to(arguments);
  std::vector<char*> envp = pointers_to(environment);
  const std::string directory = options.directory.value_or(tree_).string();

  // Both files are opened before the child gives up its privileges. The tool can thus write to
  // them as nobody, though it could not open them for writing itself.
  int out_fd = open_output(options, out_path);
  int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  pid_t pid = ::fork();
  if (pid == 0) become_tool(options, directory.c_str(), out_fd, err_fd, argv.data(), envp.data());
  // The child has its own copies by now. Closing the parent's keeps descriptors from piling up
  // over the hundreds of runs and lets go of the write end of the pipe.
  if (out_fd >= 0) ::close(out_fd);
  ::close(err_fd);
  RunResult result;
  result.status = pid < 0 ? -1 : wait_with_timeout(pid);
  // In the other modes the capture file is not opened for this run and may hold the output of an
  // earlier one, so it must not be read.
  if (options.stdout_mode == Output::captured) result.out = file_content(out_path);
  result.err = file_content(err_path);
  return result;
}

// An empty part is found in every text. Tables use this: a case with no expected message passes
// the check without a branch of its own.
bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// Reads one of the stored sources; the expected outputs are stored as files beside the inputs, so
// whole files can be compared.
std::string fixture(const std::string& name) {
  return file_content(fs::path(PRUNE_TEST_DATA) / name);
}

// Gives the file an access and modification time far in the past. Any later write moves it to the
// present, so the test needs no pause to make a write visible.
void set_old_mtime(const fs::path& path) {
  const timespec times[2] = {{978307200, 0}, {978307200, 0}};  // 2001-01-01
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// When the file cannot be examined the zeroed structure is used and the result is 0, which differs
// from the old time set above and so fails the comparison.
time_t mtime_of(const fs::path& path) {
  struct stat status = {};
  ::stat(path.c_str(), &status);
  return status.st_mtim.tv_sec;
}

// Compares whole files, blanks and line ends included. It also fixes that places the tool leaves
// alone are no failure in a plain run: the status is 0 and the two of them appear in a note on
// standard error.
TEST_F(EndToEnd, RemovesTheFieldsByteForByte) {
  track("crates/ir/src/region.rs", fixture("region.rs"));
  RunResult result = run();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "updated 1 files\n");
  // The fixture keeps places for a person: the note says so.
  EXPECT_EQ(result.err,
            "prune_fields: note: 2 places still name a removed field: 1 in a struct literal in a "
            "macro (--in-macros edits those whose arguments read as code), 1 in a pattern; "
            "--leftovers lists them, and the field accesses that may name one\n");
  EXPECT_EQ(content("crates/ir/src/region.rs"), fixture("region.pruned.rs"));
}

// The count is of files written, not files looked at: three are tracked and two are updated. The
// second run starts from the output of the first, so it shows that pruned text holds nothing more
// to prune.
TEST_F(EndToEnd, CountsRewrittenFilesAndASecondRunFindsNothing) {
  track("crates/a/src/lib.rs", region_source);
  track("device/b.rs", region_source);
  track("crates/c.rs", nothing_to_prune);
  RunResult first = run();
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "updated 2 files\n");
  EXPECT_EQ(content("crates/a/src/lib.rs"), region_pruned);
  EXPECT_EQ(content("device/b.rs"), region_pruned);

  RunResult second = run();
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, "updated 0 files\n");
}

TEST_F(EndToEnd, LooksOnlyAtRustFilesUnderCratesAndDevice) {
  // Near misses for the selection rule: another extension, the extension in capitals, `.rs` not at
  // the end, a different directory, and a directory whose name merely begins with `crates`. All
  // hold text that would be pruned, so taking up any of them would change both the count and that
  // file.
  for (const char* path : {"crates/README.md", "crates/build.RS", "crates/lib.rs.orig",
                           "src/lib.rs", "cratesx/lib.rs"}) {
    track(path, region_source);
  }
  track("crates/build.rs", region_source);
  RunResult result = run();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "updated 1 files\n");
  EXPECT_EQ(content("crates/build.rs"), region_pruned);
  for (const char* path : {"crates/README.md", "crates/build.RS", "crates/lib.rs.orig",
                           "src/lib.rs", "cratesx/lib.rs"}) {
    EXPECT_EQ(content(path), region_source) << path;
  }
}

TEST_F(EndToEnd, FindsFilesWhoseNamesGitPrintsQuoted) {
  // By default git prints such names in double quotes with C-style escapes: octal for the two
  // bytes of the accented letter, `\t`, `\"`, `\\` and `\n`. The tool has to undo this to reach
  // the file, and the line feed in the last name must not split it into two entries.
  const std::vector<std::string> names = {"crates/caf\xC3\xA9.rs", "crates/tab\tname.rs",
                                          "device/\"quoted\" \\.rs", "crates/line\nfeed.rs"};
  for (const std::string& name : names) track(name, region_source);
  RunResult result = run();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "updated 4 files\n");
  for (const std::string& name : names) EXPECT_EQ(content(name), region_pruned) << name;
}

// A tracked file outside the two directories leaves the listing empty. That counts as success,
// with the usual summary line on standard output; what standard error says then is checked in a
// test of its own.
TEST_F(EndToEnd, EmptyListingPrintsZero) {
  track("src/lib.rs", region_source);
  RunResult result = run();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "updated 0 files\n");
}

TEST_F(EndToEnd, KeepsCrlfLineEnds) {
  // The literal's last field has no comma, so the removal runs from the field up to the closing
  // brace, taking the carriage return, the line feed and the four blanks before the brace. The
  // brace then stands behind the field's own eight blanks. In the definition the carriage return
  // and line feed stay.
  track("crates/a.rs",
        "struct MidRegion {\r\n    id: u32,\r\n    peak_memory: u64,\r\n}\r\n"
        "fn r() -> MidRegion {\r\n    MidRegion {\r\n        id: 1,\r\n        peak_memory: 2\r\n"
        "    }\r\n}\r\n");
  RunResult result = run();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(content("crates/a.rs"),
            "struct MidRegion {\r\n    id: u32,\r\n    \r\n}\r\n"
            "fn r() -> MidRegion {\r\n    MidRegion {\r\n        id: 1,\r\n        }\r\n}\r\n");
}

TEST_F(EndToEnd, LeavesAFileWithNothingToRemoveUntouched) {
  track("crates/a.rs", nothing_to_prune);
  // The text alone could not show a file written back with the same bytes; the old time does.
  set_old_mtime(tree_ / "crates/a.rs");
  RunResult result = run();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "updated 0 files\n");
  EXPECT_EQ(content("crates/a.rs"), nothing_to_prune);
  EXPECT_EQ(mtime_of(tree_ / "crates/a.rs"), 978307200);
}

TEST_F(EndToEnd, SkipsPathsThatCannotBeReadAsText) {
  // Everything is tracked first and replaced afterwards, so the index goes on listing paths that
  // are by then deleted, a directory or a FIFO. Only the last of the five can be pruned.
  track("crates/a_deleted.rs", region_source);
  // The byte E9 on its own is not valid UTF-8, so the file is no text to the tool, though its
  // struct would otherwise lose the field.
  track("crates/b_latin1.rs", "struct MidRegion { peak_memory: u64 } // caf\xE9\n");
  track("crates/c_dir.rs", region_source);
  track("crates/d_fifo.rs", region_source);
  track("crates/e.rs", region_source);
  fs::remove(tree_ / "crates/a_deleted.rs");
  fs::remove(tree_ / "crates/c_dir.rs");
  fs::create_directory(tree_ / "crates/c_dir.rs");
  fs::remove(tree_ / "crates/d_fifo.rs");
  // Opening a FIFO for reading waits until a writer turns up, and none does here. The tool must
  // recognise it beforehand, or the run would end at the time limit.
  ASSERT_EQ(::mkfifo((tree_ / "crates/d_fifo.rs").c_str(), 0644), 0);
  RunResult result = run();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "updated 1 files\n");
  // These skips are silent, unlike the warning given for a link that leads out of the tree.
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(content("crates/b_latin1.rs"), "struct MidRegion { peak_memory: u64 } // caf\xE9\n");
  EXPECT_EQ(content("crates/e.rs"), region_pruned);
}

TEST_F(EndToEnd, FollowsLinksInsideTheTreeOnly) {
  // The target is neither tracked nor under `crates/`, so it can be reached only through the
  // tracked link. The run must rewrite the target and leave the link a link; the second link, to a
  // file beside the tree, must leave its target alone and cost exactly one line of warning.
  write_file(tree_ / "shared/real.rs", region_source);
  fs::create_directories(tree_ / "crates");
  fs::create_symlink("../shared/real.rs", tree_ / "crates/inside.rs");
  write_file(scratch_.path() / "away/lib.rs", region_source);
  fs::create_symlink(scratch_.path() / "away/lib.rs", tree_ / "crates/outside.rs");
  git({"add", "--", "crates/inside.rs", "crates/outside.rs"});

  RunResult result = run();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "updated 1 files\n");
  EXPECT_EQ(content("shared/real.rs"), region_pruned);
  EXPECT_TRUE(fs::is_symlink(tree_ / "crates/inside.rs"));
  EXPECT_EQ(file_content(scratch_.path() / "away/lib.rs"), region_source);
  EXPECT_TRUE(contains(result.err, "warning: crates/outside.rs: skipped")) << result.err;
  EXPECT_TRUE(contains(result.err, "outside the working tree")) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

// Written up to a file size limit (ulimit -f) below its new size, a file would be left half new,
// half old, by a process the kernel then kills: the tool stops before touching it, and says so.
TEST_F(EndToEnd, AFileSizeLimitBelowANewTextStopsTheRunWithTheFileUnchanged) {
  // The added line feeds keep the pruned text above 4000 bytes, well over the limit of 2048, so
  // the new text cannot be written in full. The limit covers the captured streams as well, since
  // they are files too.
  const std::string big = std::string(region_source) + std::string(4000, '\n');
  track("crates/a.rs", big);
  const RunResult result = run({.file_size_limit = 2048});
  EXPECT_EQ(result.status, 101) << result.err;
  EXPECT_TRUE(contains(result.err,
                       "prune_fields: error: crates/a.rs: cannot write: EFBIG (errno "
                       "27): File too large; the file is unchanged\n"))
      << result.err;
  EXPECT_EQ(content("crates/a.rs"), big);
}

TEST_F(EndToEnd, StandardStreamsClosedOrFailing) {
  struct Case {
    const char* name;
    RunOptions options = {};
    int status;
    // Empty when the run should succeed; otherwise the errno name that standard error must
    // contain.
    std::string_view diagnostic = {};
  };
  const Case cases[] = {
      {.name = "stdout closed", .options = {.stdout_mode = Output::closed}, .status = 0},
      {.name = "stdin closed", .options = {.close_stdin = true}, .status = 0},
      {.name = "stderr closed", .options = {.close_stderr = true}, .status = 0},
      {.name = "reader gone",
       .options = {.stdout_mode = Output::reader_gone},
       .status = 101,
       .diagnostic = "EPIPE"},
      {.name = "device full",
       .options = {.stdout_mode = Output::device_full},
       .status = 101,
       .diagnostic = "ENOSPC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The run before this one pruned the file, so each pass writes and stages the source again.
    track("crates/a.rs", region_source);
    RunResult result = run(c.options);
    EXPECT_EQ(result.status, c.status) << result.err;
    // Holds for the failing streams too: the files are written before the summary line is printed,
    // so a status of 101 here does not mean that nothing was changed.
    EXPECT_EQ(content("crates/a.rs"), region_pruned);
    if (!c.diagnostic.empty()) {
      EXPECT_TRUE(contains(result.err, "cannot write the summary line")) << result.err;
      EXPECT_TRUE(contains(result.err, c.diagnostic)) << result.err;
    }
  }
}

// With nowhere to print the message, the exit status alone must still tell the failure.
TEST_F(EndToEnd, FatalFailureWithStderrClosedStillExits101) {
  track("crates/a.rs", does_not_parse);
  RunResult result = run({.close_stderr = true});
  EXPECT_EQ(result.status, 101);
}

TEST_F(EndToEnd, NoGitOnPathIsFatal) {
  track("crates/a.rs", region_source);
  // A directory that exists but is empty separates "no git in PATH" from a PATH that leads
  // nowhere. Only the tool gets this PATH; the setup above has already used the real git.
  fs::create_directories(scratch_.path() / "empty-bin");
  RunResult result = run({.path_value = (scratch_.path() / "empty-bin").string()});
  EXPECT_EQ(result.status, 101);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(contains(result.err, "ENOENT")) << result.err;
  EXPECT_TRUE(contains(result.err, "not found")) << result.err;
  EXPECT_EQ(content("crates/a.rs"), region_source);
}

TEST_F(EndToEnd, GitFailureIsFatalWithGitsOwnMessage) {
  // Lies beside the tree, not in it. The ceiling set in the child's environment keeps git from
  // finding a repository further up.
  fs::create_directories(scratch_.path() / "not-a-tree");
  RunResult outside = run({.directory = scratch_.path() / "not-a-tree"});
  EXPECT_EQ(outside.status, 101);
  EXPECT_EQ(outside.out, "");
  EXPECT_TRUE(contains(outside.err, "not a git repository")) << outside.err;

  // Prints a path that does exist and then fails. The listing must count for nothing until git has
  // ended well, so the file stays as it was although it was named.
  fs::path bin = fake_git("echo 'crates/a.rs'; echo 'fatal: index file corrupt' >&2; exit 128\n");
  track("crates/a.rs", region_source);
  RunResult failing = run({.path_value = bin.string()});
  EXPECT_EQ(failing.status, 101);
  EXPECT_TRUE(contains(failing.err, "exit status 128: fatal: index file corrupt")) << failing.err;
  EXPECT_EQ(content("crates/a.rs"), region_source);
}

TEST_F(EndToEnd, RunsGitWithFixedArgumentsAndFollowsItsListing) {
  // The script appends each call here: its arguments, one to a line, and then the target of its
  // standard input, which appears as `/dev/null`. Its own file name with the process id keeps two
  // calls made at once from mixing their lines before `cat` appends them.
  const fs::path record = scratch_.path() / "git-call.txt";
  // Order as listed, CRLF line ends, a quoted name, a final line without LF.
  // Each call's record in one write: the question about uncommitted changes runs beside the
  // listing.
  fs::path bin = fake_git(
      "{ printf '%s\\n' \"$@\"; readlink /proc/self/fd/0; } > \"$0.$$\"\n"
      "cat \"$0.$$\" >> '" +
      record.string() +
      "'\nprintf 'crates/z.rs\\r\\n\"crates/q\\\\303\\\\251.rs\"\\r\\n"
      "crates/m.rs\\r\\ncrates/a.rs'\n");
  // None of these is tracked: the printed listing alone decides what the tool reads. It names z, a
  // quoted name that is not on disk, m and then a. So z is rewritten, the second is passed over, m
  // stops the run, and a stays untouched although it sorts first.
  write_file(tree_ / "crates/z.rs", region_source);
  write_file(tree_ / "crates/m.rs", does_not_parse);
  write_file(tree_ / "crates/a.rs", region_source);
  RunResult result = run({.path_value = bin.string()});
  EXPECT_EQ(result.status, 101);
  EXPECT_TRUE(contains(result.err, "crates/m.rs:1:")) << result.err;
  // The listing, and the question about uncommitted changes (which finds no path in that), in
  // either order.
  const std::string listing = "ls-files\n--\ncrates\ndevice\n/dev/null\n";
  const std::string changes = "ls-files\n--modified\n-z\n--\ncrates\ndevice\n/dev/null\n";
  const std::string calls = file_content(record);
  EXPECT_TRUE(calls == listing + changes || calls == changes + listing) << calls;
  EXPECT_EQ(content("crates/z.rs"), region_pruned);
  EXPECT_EQ(content("crates/a.rs"), region_source);
}

TEST_F(EndToEnd, ListingThatIsNotUtf8IsFatal) {
  track("crates/a.rs", region_source);
  // `\377` makes printf emit the byte FF, which cannot occur in UTF-8. The good name ahead of it
  // is not acted on either: the whole listing is checked before any file is touched.
  fs::path bin = fake_git("printf 'crates/a.rs\\n\\377.rs\\n'\n");
  RunResult result = run({.path_value = bin.string()});
  EXPECT_EQ(result.status, 101);
  EXPECT_TRUE(contains(result.err, "not valid UTF-8")) << result.err;
  EXPECT_EQ(content("crates/a.rs"), region_source);
}

TEST_F(EndToEnd, Arguments) {
  track("crates/a.rs", region_source);
  RunResult help = run({.args = {"--help"}});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("usage: prune_fields")) << help.out;
  // The short form is held to the same text as the long one by comparing the two outputs.
  EXPECT_EQ(run({.args = {"-h"}}).out, help.out);

  RunResult version = run({.args = {"--version"}});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "prune_fields " PRUNE_FIELDS_VERSION "\n");

  // Each entry must be refused with status 2, with the error and the usage on standard error and
  // nothing on standard output. The job values lie just outside the accepted range (0 and 1025),
  // beyond a 32-bit integer, or carry a sign, a blank or trailing letters. The rest are options
  // given twice, without their value, or together with one they exclude.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--dry-run=yes"},
                                               {"crates"},
                                               {"--help", "--version"},
                                               {"--dry-run", "--dry-run"},
                                               {""},
                                               {"-j", "0"},
                                               {"-j", "-1"},
                                               {"-j", "1025"},
                                               {"-j", "99999999999"},
                                               {"-j", "+2"},
                                               {"-j", " 2"},
                                               {"--jobs=x"},
                                               {"--jobs="},
                                               {"-j2x"},
                                               {"-j"},
                                               {"--dry-run", "--jobs"},
                                               {"-j", "2", "--jobs=2"},
                                               {"-j", "2", "--help"},
                                               {"--keep-going", "--keep-going"},
                                               {"--leftovers", "--dry-run"},
                                               {"--in-macros", "--leftovers"},
                                               {"--leftovers", "--tidy"},
                                               {"--tidy", "--tidy"}}) {
    RunResult bad = run({.args = args});
    EXPECT_EQ(bad.status, 2) << testing::PrintToString(args);
    EXPECT_EQ(bad.out, "");
    EXPECT_TRUE(bad.err.starts_with("prune_fields: error: ")) << bad.err;
    EXPECT_TRUE(contains(bad.err, "usage: prune_fields")) << bad.err;
  }
  // One check after the loop is enough: had any refused call gone on to prune, the file would
  // differ now.
  EXPECT_EQ(content("crates/a.rs"), region_source);

  // The accepted spellings of the job count, attached, separate and with an equals sign, on either
  // side of another option, and with the upper bound of 1024. Dry runs leave the file alone, so
  // each pass finds the same one file to update.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-j", "3", "--dry-run"},
                                               {"--dry-run", "-j1"},
                                               {"--jobs=1024", "--dry-run"},
                                               {"--dry-run", "--jobs", "2"}}) {
    RunResult good = run({.args = args});
    EXPECT_EQ(good.status, 0) << testing::PrintToString(args) << good.err;
    EXPECT_TRUE(good.out.ends_with("would update 1 files\n")) << good.out;
  }
}

// Every file under `root` but .git's, by path; a link as "-> TARGET".
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  // The loop holds the iterator itself because only the iterator, not the entry, can be told to
  // stay out of a directory. Git's own data is left out since its files change without the tool's
  // doing.
  for (auto entry = fs::recursive_directory_iterator(root); entry != fs::end(entry); ++entry) {
    if (entry->path().filename() == ".git") {
      entry.disable_recursion_pending();
      continue;
    }
    std::string name = fs::relative(entry->path(), root).string();
    // The link test comes first because `is_regular_file` follows links: in the other order a link
    // would be recorded as a copy of its target, and a link replaced by a file would go unnoticed.
    // Directories and FIFOs are not recorded.
    if (entry->is_symlink()) {
      files[name] = "-> " + fs::read_symlink(entry->path()).string();
    } else if (entry->is_regular_file()) {
      files[name] = file_content(entry->path());
    }
  }
  return files;
}

TEST_F(EndToEnd, DryRunDiffAppliedWithGitGivesWhatARealRunWrites) {
  track("crates/ir/src/region.rs", fixture("region.rs"));
  // CRLF line ends, a literal's last field taking the line feed after it, no final newline.
  track("crates/crlf.rs",
        "struct MidRegion {\r\n    id: u32,\r\n    peak_memory: u64,\r\n}\r\n"
        "fn r() -> MidRegion {\r\n    MidRegion {\r\n        id: 1,\r\n        peak_memory: 2\r\n"
        "    }\r\n}");
  track("device/bom.rs",
        "\xEF\xBB\xBF"
        "fn f() -> MidRegion { MidRegion { peak_memory: 1, id: 2 } }\n");
  track("crates/with space.rs", region_source);
  track("crates/unchanged.rs", nothing_to_prune);
  // Links in the tree: to an untracked file with an unusual name, and a second
  // name for a file already listed, which a real run finds done.
  write_file(tree_ / "shared/caf\xC3\xA9 1.rs", region_source);
  fs::create_symlink("../shared/caf\xC3\xA9 1.rs", tree_ / "crates/linked.rs");
  fs::create_symlink("ir/src/region.rs", tree_ / "crates/alias.rs");
  git({"add", "--", "crates/linked.rs", "crates/alias.rs"});

  const fs::path copy = scratch_.path() / "copy";
  // Takes git's directory along, so the copy is a working tree of its own with the same index.
  // Links are copied as links, and being relative they lead to files inside the copy.
  fs::copy(tree_, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  const std::map<std::string, std::string> before = snapshot(tree_);

  RunResult real = run();
  ASSERT_EQ(real.status, 0) << real.err;
  RunResult dry = run({.args = {"--dry-run"}, .directory = copy});
  ASSERT_EQ(dry.status, 0) << dry.err;
  // Applies to notes and warnings alike: the preview must report what the real run reports.
  EXPECT_EQ(dry.err, real.err);
  EXPECT_EQ(snapshot(copy), before) << "the dry run wrote";
  // The region file, the CRLF file, the one with a byte order mark, the name with a space, and the
  // untracked file behind a link make five. The alias is a second name for the first and is not
  // counted again; the unchanged file is not counted at all.
  EXPECT_EQ(real.out, "updated 5 files\n");
  EXPECT_TRUE(dry.out.ends_with("\nwould update 5 files\n")) << dry.out;

  write_file(scratch_.path() / "preview.diff", dry.out);
  // Whitespace warnings are switched off because pruned definitions leave lines of blanks, and
  // CRLF files end their lines in a carriage return; git would complain of both. The summary line
  // after the last hunk stays in the file, since git apply passes over text that belongs to no
  // patch.
  ChildRun apply = run_child("git", {"-C", copy.string(), "apply", "--whitespace=nowarn",
                                     (scratch_.path() / "preview.diff").string()});
  ASSERT_TRUE(apply.exited_successfully()) << apply.err;
  EXPECT_EQ(snapshot(copy), snapshot(tree_));
  // Rules out the empty success in which neither run changed anything and the two trees agree for
  // that reason.
  EXPECT_NE(snapshot(tree_), before);
}

TEST_F(EndToEnd, DryRunNamesFilesFromTheTopOfTheTree) {
  // The run starts in `sub` and finds `crates/a.rs` there, yet the diff must say
  // `sub/crates/a.rs`, so that it can be applied from the top of the tree.
  track("sub/crates/a.rs", region_source);
  RunResult result = run({.args = {"--dry-run"}, .directory = tree_ / "sub"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(
      result.out.starts_with("diff --git a/sub/crates/a.rs b/sub/crates/a.rs\n"
                             "--- a/sub/crates/a.rs\n+++ b/sub/crates/a.rs\n"))
      << result.out;
  EXPECT_EQ(content("sub/crates/a.rs"), region_source);
}

TEST_F(EndToEnd, DryRunStopsAtAFileThatDoesNotParse) {
  track("crates/a.rs", region_source);
  track("crates/b.rs", does_not_parse);
  track("crates/c.rs", region_source);
  // Diffs come out file by file in listing order. The one for the first file is already printed
  // when the second fails; the third never appears, and the summary line is held back because the
  // run did not finish.
  RunResult result = run({.args = {"--dry-run"}});
  EXPECT_EQ(result.status, 101);
  EXPECT_TRUE(result.out.starts_with("diff --git a/crates/a.rs ")) << result.out;
  EXPECT_FALSE(contains(result.out, "crates/c.rs")) << result.out;
  EXPECT_FALSE(contains(result.out, "would update")) << result.out;
  EXPECT_TRUE(contains(result.err, "error: cannot parse crates/b.rs")) << result.err;
  EXPECT_EQ(content("crates/a.rs"), region_source);
}

// Many files: workers read and prune far ahead of the file being written, yet
// what a user sees must be as if the files went one at a time, in listing order.

std::string numbered(size_t index) {
  // Three digits with leading zeros make the order of names the order of numbers: 7 gives
  // `crates/f007.rs`, which sorts before `crates/f010.rs`. The tests use at most 300 files, so the
  // width suffices.
  char name[32];
  std::snprintf(name, sizeof name, "crates/f%03zu.rs", index);
  return name;
}

size_t occurrences(const std::string& text, std::string_view part) {
  size_t count = 0;
  // Moves on by one character after each hit, so overlapping occurrences are counted too.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The case tables hold lambdas that take a `ManyFiles&`. They are not members and cannot use the
// fixture's protected parts, so this class offers public ways to what they need.
class ManyFiles : public EndToEnd {
 public:
  fs::path path_of(const std::string& path) const { return tree_ / path; }
  // Adds the files under crates/ again, modes included, so none differs from the index.
  void track_again() { git({"add", "--", "crates"}); }
  std::string content_of(const std::string& path) const { return content(path); }

  // Writes and tracks `count` numbered files: `region_source`, or for the
  // numbers in `special`, the text given there.
  void write_numbered(size_t count, const std::map<size_t, std::string_view>& special = {}) {
    for (size_t i = 0; i < count; ++i) {
      auto found = special.find(i);
      write_file(tree_ / numbered(i), found == special.end() ? region_source : found->second);
    }
    // A single call stages the whole directory, where tracking files one at a time would start git
    // hundreds of times.
    git({"add", "--", "crates"});
  }

  // The files before `first_untouched` were rewritten; the rest, and those in
  // `special` (failing, or links out of the tree), are as they were written.
  void expect_stopped_at(size_t first_untouched, size_t count,
                         const std::map<size_t, std::string_view>& special = {}) {
    for (size_t i = 0; i < count; ++i) {
      auto found = special.find(i);
      // The entries in `special` are looked at first, so a file named there must have its given
      // text on whichever side of the stop it lies. For the others the index decides: with a stop
      // at 40, f039 must be pruned and f040 not.
      std::string_view expected = found != special.end() ? found->second
                                  : i < first_untouched  ? region_pruned
                                                         : region_source;
      ASSERT_EQ(content(numbered(i)), expected) << numbered(i);
    }
  }

  // A link from `index` to a file outside the working tree.
  void link_outside(size_t index) {
    fs::path away = scratch_.path() / "away" / ("lib" + std::to_string(index) + ".rs");
    write_file(away, region_source);
    // The index keeps the path from the earlier add, so the tool still lists it and finds a link
    // there. The link is absolute and leads to a directory beside the tree.
    fs::remove(tree_ / numbered(index));
    fs::create_symlink(away, tree_ / numbered(index));
  }

  // A link from `index` to `target`, beside it in the working tree.
  void link_inside(size_t index, const std::string& target) {
    // The target is given relative to the directory that holds the link: `f030.rs` means
    // `crates/f030.rs`.
    fs::remove(tree_ / numbered(index));
    fs::create_symlink(target, tree_ / numbered(index));
  }
};

TEST_F(ManyFiles, TopDirectoryIsLookedUpOnceBeforeAnyFileIsReadAndOnlyForALink) {
  // A log outside the tree, removed between the parts of the test so that each part sees only its
  // own calls.
  const fs::path calls = scratch_.path() / "git-calls.txt";
  // Logs each call; rev-parse fails when the file `refuse` exists.
  const fs::path refuse = scratch_.path() / "refuse";
  // Logs the first two arguments of each call, then hands over to the real git, which the script
  // finds through the PATH it set for itself. The failure can be switched on by creating a file,
  // so one script serves all three runs.
  fs::path bin = fake_git("echo \"$1 $2\" >> '" + calls.string() + "'\n" +
                          "if [ \"$1\" = rev-parse ] && [ -e '" + refuse.string() +
                          "' ]; then echo 'fatal: no top' >&2; exit 128; fi\n"
                          "exec git \"$@\"\n");
  // The calls but the question about uncommitted changes, asked beside them.
  auto calls_but_changes = [&] {
    std::string kept;
    std::istringstream lines(file_content(calls));
    for (std::string line; std::getline(lines, line);)
      if (line != "ls-files --modified") kept += line + "\n";
    return kept;
  };
  // Large enough for workers to read well ahead. The failure at 40 stops the run before the link
  // at 70 has its turn, so a lookup made only on reaching the link would not show up in the log.
  constexpr size_t count = 100;
  write_numbered(count, {{40, does_not_parse}});
  RunResult no_link = run({.path_value = bin.string()});
  EXPECT_EQ(no_link.status, 101);
  EXPECT_EQ(calls_but_changes(), "ls-files --\n");
  expect_stopped_at(40, count, {{40, does_not_parse}});

  fs::remove(calls);
  // Puts the sources back, since the run before pruned the first 40.
  write_numbered(count, {{40, does_not_parse}});
  link_outside(70);
  RunResult linked = run({.path_value = bin.string()});
  EXPECT_EQ(linked.status, 101);
  EXPECT_TRUE(contains(linked.err, "cannot parse crates/f040.rs")) << linked.err;
  EXPECT_EQ(calls_but_changes(), "ls-files --\nrev-parse --show-toplevel\n");
  // Reading f070 goes through the link to the file outside, which must still have its full text.
  expect_stopped_at(40, count, {{40, does_not_parse}, {70, region_source}});

  // The lookup fails: the run ends before any file is read.
  fs::remove(calls);
  write_file(refuse, "");
  write_numbered(count, {{40, does_not_parse}});
  link_outside(70);
  RunResult refused = run({.path_value = bin.string()});
  EXPECT_EQ(refused.status, 101);
  EXPECT_TRUE(contains(refused.err, "fatal: no top")) << refused.err;
  EXPECT_EQ(occurrences(refused.err, "prune_fields:"), 1u) << refused.err;
  EXPECT_EQ(calls_but_changes(), "ls-files --\nrev-parse --show-toplevel\n");
  // Not even f000 was rewritten, whereas the two runs before got as far as f039.
  expect_stopped_at(0, count, {{40, does_not_parse}, {70, region_source}});
}

// The same tree run at -j 1, 2 and 8 (more threads than cores): the exit status,
// standard output and error, the tree afterwards and the files written must
// all be the same, the writes in listing order.
struct Observed {
  // The values compared between job counts; -1 stands until a run has filled it in.
  int status = -1;
  std::string out;
  std::string err;
  std::map<std::string, std::string> tree;  // and what links out of it lead to
  std::vector<std::string> written;         // in listing order
  bool operator==(const Observed&) const = default;
};

struct EquivalenceCase {
  const char* name;
  // Called anew before each run, on an empty tree, so it must build the same files every time.
  std::function<void(ManyFiles&)> make_tree;
  std::vector<std::string> args = {};
  bool unprivileged = false;  // run as nobody
  // What the run at -j 1 must show; the others must show the same.
  std::function<void(const Observed&, ManyFiles&)> check;
};
// A case is shown by its name, not its bytes.
void PrintTo(const EquivalenceCase& c, std::ostream* out) {
  *out << c.name;
}

constexpr std::string_view breaks_when_edited =
    "fn f() {\n    let r = MidRegion { peak_memory: 0 /* x */, id: 1 };\n}\n";

constexpr timespec old_time = {978307200, 0};  // 2001-01-01

// Joins the helpers for numbered files with googletest's parameters, so that each entry of a table
// becomes a test of its own.
class Equivalence : public ManyFiles, public testing::WithParamInterface<EquivalenceCase> {
 protected:
  // A fresh working tree made by the case, its files dated in the past so
  // that a write shows.
  void make_tree(const EquivalenceCase& c) {
    // Git's directory goes with the tree, hence the new `init`. The directory beside the tree is
    // cleared as well, since a run that wrote through a link would otherwise leave its result for
    // the next one.
    fs::remove_all(tree_);
    fs::remove_all(scratch_.path() / "away");
    fs::create_directories(tree_);
    git({"-c", "init.defaultBranch=main", "init", "-q"});
    c.make_tree(*this);
    // Comes after the case has made its files, because writing them gives them the present time.
    // The directory beside the tree exists only for cases that link out of it.
    for (const fs::path& root : {tree_, scratch_.path() / "away"}) {
      if (!fs::exists(root)) continue;
      for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() && !entry.is_symlink()) {
          const timespec times[2] = {old_time, old_time};
          ASSERT_EQ(::utimensat(AT_FDCWD, entry.path().c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
        }
      }
    }
  }

  Observed observe(const RunResult& result) {
    Observed seen{result.status, result.out, result.err, snapshot(tree_), {}};
    if (fs::exists(scratch_.path() / "away")) {
      for (const auto& [name, text] : snapshot(scratch_.path() / "away")) {
        // The prefix keeps these files apart from those of the tree in one map, and is used below
        // to turn a name back into a path.
        seen.tree["away/" + name] = text;
      }
    }
    // A file a link in the tree leads to is written where the link is listed: out of order.
    std::set<std::string> link_targets;
    for (const auto& [name, text] : seen.tree) {
      if (text.starts_with("-> ")) {
        // Resolves a link against the directory it stands in: `crates/f020.rs` with target
        // `f030.rs` gives `crates/f030.rs`. An absolute target replaces the left side of the join
        // and so matches no name in the map, which is right for links that leave the tree.
        link_targets.insert((fs::path(name).parent_path() / text.substr(3)).string());
      }
    }
    timespec last = old_time;
    // Walks the names in byte order, as git lists them, and takes any file that no longer has the
    // old time as written.
    for (const auto& [name, text] : seen.tree) {  // by name: the listing's order
      const fs::path path =
          name.starts_with("away/") ? scratch_.path() / name : tree_ / fs::path(name);
      struct stat status = {};
      // Looks at the entry itself, not at what it leads to, so a link is not counted as a written
      // file on account of its target.
      if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
      const timespec written = status.st_mtim;
      if (written.tv_sec == old_time.tv_sec && written.tv_nsec == old_time.tv_nsec) continue;
      seen.written.push_back(name);
      // Such a file is still counted as written, but is left out of the order: f030 is written
      // when f020 comes up, ahead of f021.
      if (link_targets.contains(name)) continue;
      // Equal times are accepted because the clock behind file times can be coarser than the gap
      // between two writes.
      EXPECT_TRUE(written.tv_sec > last.tv_sec ||
                  (written.tv_sec == last.tv_sec && written.tv_nsec >= last.tv_nsec))
          << name << " was written before a file listed ahead of it";
      last = written;
    }
    return seen;
  }
};

TEST_P(Equivalence, EveryNumberOfJobsShowsTheSameRun) {
  const EquivalenceCase& c = GetParam();
  // Holds what the first run, at one job, showed; the runs at two and eight jobs are compared with
  // it.
  std::optional<Observed> sequential;
  for (const char* jobs : {"1", "2", "8"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    // The run before changed the tree, so every job count starts from a new one.
    make_tree(c);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-j", jobs});
    RunResult result = run({.args = args, .unprivileged = c.unprivileged});
    if (result.status == 125 || result.status == 126) GTEST_SKIP() << "cannot run as nobody";
    Observed seen = observe(result);
    if (!sequential) {
      // Must come before the move on the next line, which empties `seen`, and before the next pass
      // rebuilds the tree, since the check also reads files from disk. The later runs need no
      // check of their own: equality with this one covers them.
      c.check(seen, *this);
      sequential = std::move(seen);
    } else {
      EXPECT_EQ(seen.status, sequential->status);
      EXPECT_EQ(seen.out, sequential->out);
      EXPECT_EQ(seen.err, sequential->err);
      EXPECT_EQ(seen.written, sequential->written);
      // Compares as a plain truth value, so a difference prints one line and not two whole trees,
      // one of which can hold a file of several megabytes.
      EXPECT_TRUE(seen.tree == sequential->tree) << "the trees differ";
    }
  }
}

// Files before `k` rewritten, `k` and all after it as they were; a read-only or
// failing file named in `special` keeps its text.
void expect_stop_at(const Observed& seen, ManyFiles& files, size_t k, size_t count,
                    const std::map<size_t, std::string_view>& special) {
  EXPECT_EQ(seen.status, 101);
  EXPECT_EQ(seen.out, "");
  EXPECT_EQ(occurrences(seen.err, "prune_fields:"), 1u) << seen.err;
  files.expect_stopped_at(k, count, special);
  // Named files ahead of the stop are not rewritten, so they are taken off the expected number of
  // writes. With a stop at 150 and failures at 150, 153 and 190 none lies before it, and 150
  // writes are expected.
  size_t special_before = 0;
  for (const auto& entry : special) special_before += entry.first < k ? 1 : 0;
  EXPECT_EQ(seen.written.size(), k - special_before);
}

// The second failure lies only three files after the first, so with several workers it may well be
// found first. The run must nevertheless report 150 and nothing of the others.
const std::map<size_t, std::string_view> far_failures = {
    {150, does_not_parse}, {153, does_not_parse}, {190, does_not_parse}};

// The run stops at file k, whatever the cause, and writes nothing after it.
const EquivalenceCase stop_cases[] = {
    {.name = "ParseFailure",
     .make_tree =
         [](ManyFiles& t) {
           t.write_numbered(3, {{1, does_not_parse}});
         },
     .check =
         [](const Observed& seen, ManyFiles& t) {
           expect_stop_at(seen, t, 1, 3, {{1, does_not_parse}});
           EXPECT_TRUE(seen.err.starts_with("prune_fields: error: cannot parse crates/f001.rs: "))
               << seen.err;
           // Column 19 is the equals sign in `fn broken() { let = 1; }`, where a pattern should
           // stand.
           EXPECT_TRUE(contains(seen.err, " --> crates/f001.rs:1:19\n")) << seen.err;
         }},
    {.name = "ParseFailureFarIntoTheListing",
     .make_tree = [](ManyFiles& t) { t.write_numbered(200, far_failures); },
     .check =
         [](const Observed& seen, ManyFiles& t) {
           expect_stop_at(seen, t, 150, 200, far_failures);
           EXPECT_TRUE(seen.err.starts_with("prune_fields: error: cannot parse crates/f150.rs: "))
               << seen.err;
           // The prefix fits every file from 100 to 199, so exactly two hits also show that
           // neither 153 nor 190 was named.
           EXPECT_EQ(occurrences(seen.err, "crates/f1"), 2u) << seen.err;  // message and location
         }},
    {.name = "EditThatWouldNotParse",
     .make_tree =
         [](ManyFiles& t) {
           t.write_numbered(100, {{60, breaks_when_edited}});
         },
     .check =
         [](const Observed& seen, ManyFiles& t) {
           // The file that cannot be edited keeps its text, and the 60 before it are rewritten.
           expect_stop_at(seen, t, 60, 100, {{60, breaks_when_edited}});
           EXPECT_TRUE(contains(seen.err,
                                "removing the fields from crates/f060.rs would leave text "
                                "that does not parse"))
               << seen.err;
           EXPECT_TRUE(contains(seen.err, " --> crates/f060.rs:2:")) << seen.err;
           EXPECT_TRUE(contains(seen.err, "crates/f060.rs was left unchanged")) << seen.err;
         }},
    {.name = "ReadOnlyFile",
     .make_tree =
         [](ManyFiles& t) {
           t.write_numbered(100);
           // Gives every user write permission, since the tool runs as nobody here and the files
           // belong to whoever runs the tests. Without it the run would stop at f000 and not at
           // f050.
           for (size_t i = 0; i < 100; ++i) fs::permissions(t.path_of(numbered(i)), fs::perms::all);
           // Replaces the mode set just above, so this one file can be read but not written by
           // anyone except root.
           fs::permissions(t.path_of(numbered(50)),
                           fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
           // The new modes include the execute bit, which git records. Staged again, the files do
           // not count as changed, and standard error can begin with the error itself.
           t.track_again();
         },
     .unprivileged = true,
     .check =
         [](const Observed& seen, ManyFiles& t) {
           expect_stop_at(seen, t, 50, 100, {});
           EXPECT_TRUE(seen.err.starts_with(
               "prune_fields: error: crates/f050.rs: cannot open for writing: EACCES"))
               << seen.err;
           EXPECT_TRUE(contains(seen.err, "; the file is unchanged")) << seen.err;
         }},
};

INSTANTIATE_TEST_SUITE_P(TheRunStopsAtFileK, Equivalence, testing::ValuesIn(stop_cases),
                         case_tables::ByName());

// A long file first, so that workers run far ahead of the file being written.
std::string long_unchanged_file() {
  std::string text;
  // The text is 36 bytes long, so this makes a file of 3.6 million bytes. It parses slowly and
  // changes nothing.
  for (int i = 0; i < 100000; ++i) text += nothing_to_prune;
  return text;
}

const EquivalenceCase run_cases[] = {
    {.name = "Success",
     .make_tree =
         [](ManyFiles& t) {
           // Static, so the text is built once and serves the runs at all three job counts.
           static const std::string long_file = long_unchanged_file();
           // Three of the 300 files have nothing to remove, the first of them being the long one,
           // which leaves the 297 expected below.
           t.write_numbered(300, {{0, long_file}, {7, nothing_to_prune}, {250, nothing_to_prune}});
         },
     .check =
         [](const Observed& seen, ManyFiles& t) {
           EXPECT_EQ(seen.status, 0) << seen.err;
           EXPECT_EQ(seen.out, "updated 297 files\n");
           EXPECT_EQ(seen.err, "");
           EXPECT_EQ(seen.written.size(), 297u);
           EXPECT_EQ(t.content_of(numbered(299)), region_pruned);
         }},
    {.name = "LinksInAndOutOfTheTreeAndAFailure",
     .make_tree =
         [](ManyFiles& t) {
           t.write_numbered(100, {{80, does_not_parse}});
           // Two links lie before the failure at 80 and one after it. The first two must each give
           // a warning, in listing order and ahead of the error; the third must not be mentioned,
           // even if a worker has already looked at it.
           for (size_t index : {10, 60, 95}) t.link_outside(index);
           t.link_inside(20, "f030.rs");
         },
     .check =
         [](const Observed& seen, ManyFiles& t) {
           EXPECT_EQ(seen.status, 101);
           const size_t first = seen.err.find("warning: crates/f010.rs: skipped");
           const size_t second = seen.err.find("warning: crates/f060.rs: skipped");
           const size_t failure = seen.err.find("error: cannot parse crates/f080.rs");
           ASSERT_NE(first, std::string::npos) << seen.err;
           ASSERT_NE(second, std::string::npos) << seen.err;
           ASSERT_NE(failure, std::string::npos) << seen.err;
           EXPECT_LT(first, second);
           EXPECT_LT(second, failure);
           EXPECT_EQ(occurrences(seen.err, "warning:"), 2u) << seen.err;
           EXPECT_FALSE(contains(seen.err, "f095")) << seen.err;
           EXPECT_TRUE(fs::is_symlink(t.path_of(numbered(20))));
           // f010, f060 and f095 read as the untouched files outside the tree. f020 reads as
           // pruned text because it leads to f030, which was rewritten.
           t.expect_stopped_at(80, 100,
                               {{10, region_source},
                                {60, region_source},
                                {95, region_source},
                                {80, does_not_parse},
                                {20, region_pruned}});
           EXPECT_EQ(seen.tree.at("away/lib10.rs"), region_source);
         }},
    {.name = "DryRunWithLinksAndAFailure",
     .make_tree =
         [](ManyFiles& t) {
           t.write_numbered(200, {{150, does_not_parse}, {170, does_not_parse}});
           t.link_outside(40);
           t.link_inside(20, "f030.rs");
         },
     .args = {"--dry-run"},
     .check =
         [](const Observed& seen, ManyFiles&) {
           EXPECT_EQ(seen.status, 101);
           EXPECT_TRUE(seen.err.starts_with("prune_fields: warning: crates/f040.rs: skipped"))
               << seen.err;
           EXPECT_TRUE(contains(seen.err, "prune_fields: error: cannot parse crates/f150.rs: "))
               << seen.err;
           EXPECT_EQ(occurrences(seen.err, "error:"), 1u) << seen.err;
           // f020 is shown as f030, where it leads, and f030 not again; f040 leads out.
           std::vector<std::string> shown;
           // Lists the diffs expected before the failure at 150: f020 appears under the name f030,
           // f030 itself is left out as done, and f040 leads out of the tree. That makes 150 less
           // 2, or 148.
           for (size_t i = 0; i < 150; ++i) {
             if (i != 30 && i != 40) shown.push_back(numbered(i == 20 ? 30 : i));
           }
           size_t last = 0;
           for (const std::string& name : shown) {
             // The blank after the name keeps the search to the header of that file. Each place
             // found must not lie before the last, which checks the order as well as the presence.
             size_t at = seen.out.find("diff --git a/" + name + " ");
             ASSERT_NE(at, std::string::npos) << name;
             ASSERT_GE(at, last) << name;
             last = at;
           }
           EXPECT_EQ(occurrences(seen.out, "diff --git"), 148u);
           EXPECT_TRUE(seen.written.empty());
         }},
    {.name = "AFileListedUnderTwoNamesIsRewrittenOnce",
     .make_tree =
         [](ManyFiles& t) {
           // While the long first file is parsed, the small ones after it are read
           // ahead: the second names of f005 too, before f005 is written.
           static const std::string long_file = long_unchanged_file();
           // Only f005 has a field to remove, and it gets two further names: f009 and f012.
           // Treating either as a file of its own would give a count above 1.
           std::map<size_t, std::string_view> texts;
           for (size_t i = 0; i < 60; ++i) texts[i] = nothing_to_prune;
           texts[0] = long_file;
           texts[5] = region_source;
           t.write_numbered(60, texts);
           fs::remove(t.path_of(numbered(9)));
           // A hard link has a path of its own and is no symbolic link, so comparing resolved
           // paths would not show that f009 and f005 are the same file.
           fs::create_hard_link(t.path_of(numbered(5)), t.path_of(numbered(9)));
           t.link_inside(12, "f005.rs");
         },
     .check =
         [](const Observed& seen, ManyFiles& t) {
           EXPECT_EQ(seen.status, 0) << seen.err;
           EXPECT_EQ(seen.err, "");
           EXPECT_EQ(seen.out, "updated 1 files\n");
           EXPECT_EQ(t.content_of(numbered(5)), region_pruned);
         }},
};

INSTANTIATE_TEST_SUITE_P(Runs, Equivalence, testing::ValuesIn(run_cases), case_tables::ByName());

}  // namespace

// After the run: --leftovers, --in-macros, --keep-going, and what a stop or an empty listing says.

constexpr std::string_view leftovers_source =
    "struct MidRegion {\n    id: u32,\n}\n"
    "fn f(r: MidRegion) -> u64 {\n"
    "    let MidRegion { peak_memory, .. } = r;\n"
    "    let v = vec![MidRegion { id: 1, estimated_cycles: 2 }];\n"
    "    // r.peak_memory in a comment, \"r.peak_memory\" in a string\n"
    "    peak_memory + r.estimated_cycles + r.peak_memory() + v.len() as u64\n"
    "}\n";

TEST_F(EndToEnd, LeftoversListsEveryPlaceInTheCompilersLayout) {
  // Holds every kind of mention at once. The pattern, the literal in a macro and the field access
  // are reported; the comment, the string, the plain variable and the method call
  // `r.peak_memory()` are not. With the access in `device/c.rs` that makes four.
  track("crates/a.rs", leftovers_source);
  track("crates/b.rs", nothing_to_prune);
  track("device/c.rs", "fn g(o: &X) -> u64 { o.estimated_exchange_cycles }\n");
  RunResult result = run({.args = {"--leftovers"}});
  // In this mode status 1 means that places were found, not that the run failed.
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "prune_fields: warning: field `peak_memory` of `MidRegion` is still named in a "
            "pattern\n"
            " --> crates/a.rs:5:21\n"
            "  |\n"
            "5 |     let MidRegion { peak_memory, .. } = r;\n"
            "  |                     ^\n"
            "prune_fields: warning: field `estimated_cycles` of `MidRegion` is still named in a "
            "struct literal in a macro\n"
            " --> crates/a.rs:6:37\n"
            "  |\n"
            "6 |     let v = vec![MidRegion { id: 1, estimated_cycles: 2 }];\n"
            "  |                                     ^\n"
            "prune_fields: warning: field `estimated_cycles` is possibly still named in a field "
            "access (its type is not known)\n"
            " --> crates/a.rs:8:21\n"
            "  |\n"
            "8 |     peak_memory + r.estimated_cycles + r.peak_memory() + v.len() as u64\n"
            "  |                     ^\n"
            "prune_fields: warning: field `estimated_exchange_cycles` is possibly still named in a "
            "field access (its type is not known)\n"
            " --> device/c.rs:1:24\n"
            "  |\n"
            "1 | fn g(o: &X) -> u64 { o.estimated_exchange_cycles }\n"
            "  |                        ^\n"
            "4 places still name a removed field\n");
  // The mode only reports: even a source full of mentions stays as it is.
  EXPECT_EQ(content("crates/a.rs"), leftovers_source);
}

TEST_F(EndToEnd, LeftoversStatusAndFailures) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string_view>> files = {};
    std::vector<std::string> args = {};
    int status;
    std::string out = {};  // the last line
    std::string_view err = {};
  };
  // The status tells three outcomes apart: 0 when no place is left, 1 when some are or when a file
  // was passed over under `--keep-going`, and 101 for a stop. The first case has a definition and
  // a literal with the field but counts 0, because a normal run would remove both.
  const Case cases[] = {
      {.name = "none left",
       .files = {{"crates/a.rs", region_source}},
       .args = {"--leftovers"},
       .status = 0,
       .out = "0 places still name a removed field\n"},
      {.name = "one",
       .files = {{"crates/a.rs", "fn f(r: R) -> u64 { r.peak_memory }\n"}},
       .args = {"--leftovers"},
       .status = 1,
       .out = "1 place still names a removed field\n"},
      {.name = "does not parse",
       .files = {{"crates/a.rs", leftovers_source}, {"crates/b.rs", does_not_parse}},
       .args = {"--leftovers"},
       .status = 101,
       .err = "error: cannot parse crates/b.rs"},
      {.name = "keep going",
       .files = {{"crates/b.rs", does_not_parse}, {"crates/c.rs", leftovers_source}},
       .args = {"--leftovers", "--keep-going"},
       .status = 1,
       .out = "3 places still name a removed field\n",
       .err = "error: cannot parse crates/b.rs"},
      {.name = "keep going, none left",
       .files = {{"crates/b.rs", does_not_parse}},
       .args = {"--leftovers", "--keep-going"},
       .status = 1,
       .out = "0 places still name a removed field\n",
       .err = "error: cannot parse crates/b.rs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the index and leaves the files on disk, so those of earlier cases are no longer
    // listed. In the first pass there is nothing to remove, which git would call an error without
    // `--ignore-unmatch`.
    git({"rm", "-rq", "--cached", "--ignore-unmatch", "."});
    for (const auto& [path, text] : c.files) track(path, text);
    RunResult result = run({.args = c.args});
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_TRUE(result.out.ends_with(c.out)) << result.out;
    // Every text ends with the empty string, so the check above says nothing for such a case. This
    // one makes sure that a stopped run prints no total.
    if (c.out.empty()) {
      EXPECT_FALSE(contains(result.out, "places")) << result.out;
    }
    EXPECT_TRUE(contains(result.err, c.err)) << result.err;
  }
}

TEST_F(EndToEnd, InMacrosPrunesMacroArgumentsOnlyWhenAsked) {
  // The arguments of `vec!` read as Rust expressions and can be edited. Those of `my!` contain
  // `=>`, which no expression allows, so the literal there stays even when macros are asked for.
  const std::string source =
      "struct MidRegion {\n    id: u32,\n}\n"
      "fn f() { let v = vec![MidRegion { id: 1, peak_memory: 2 }]; "
      "my!(MidRegion { peak_memory: 3 } => x); }\n";
  const std::string pruned =
      "struct MidRegion {\n    id: u32,\n}\n"
      "fn f() { let v = vec![MidRegion { id: 1, }]; "
      "my!(MidRegion { peak_memory: 3 } => x); }\n";
  track("crates/a.rs", source);
  // Without the option the file holds nothing to edit, so it also serves unchanged as input for
  // the next two runs.
  RunResult plain = run();
  EXPECT_EQ(plain.out, "updated 0 files\n");
  EXPECT_EQ(content("crates/a.rs"), source);

  RunResult dry = run({.args = {"--in-macros", "--dry-run"}});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_TRUE(contains(dry.out, "+fn f() { let v = vec![MidRegion { id: 1, }];")) << dry.out;
  EXPECT_TRUE(dry.out.ends_with("would update 1 files\n")) << dry.out;
  EXPECT_EQ(content("crates/a.rs"), source);

  RunResult real = run({.args = {"--in-macros"}});
  EXPECT_EQ(real.status, 0) << real.err;
  EXPECT_EQ(real.out, "updated 1 files\n");
  EXPECT_EQ(content("crates/a.rs"), pruned);
}

TEST_F(EndToEnd, InMacrosChecksTheEditedArguments) {
  // The comment keeps the comma: the arguments would no longer read as code.
  const std::string source =
      "fn f() { let v = vec![MidRegion { peak_memory: 0 /* x */, id: 1 }]; }\n";
  // Parsing the file as a whole would not catch this, since a macro's arguments may be nearly any
  // tokens. The arguments must be parsed again after the edit, and the file is left alone when
  // that fails.
  track("crates/a.rs", source);
  RunResult result = run({.args = {"--in-macros"}});
  EXPECT_EQ(result.status, 101);
  EXPECT_TRUE(contains(result.err,
                       "error: removing the fields from crates/a.rs would leave text "
                       "that does not parse"))
      << result.err;
  EXPECT_EQ(content("crates/a.rs"), source);
}

TEST_F(EndToEnd, KeepGoingLeavesBrokenFilesAloneAndGoesOn) {
  const std::string_view edit_breaks = "fn f() { MidRegion { peak_memory: 0 /* x */, id: 1 }; }\n";
  // Parses now but would not after the edit, because the comment keeps the comma that follows it.
  // With the file that does not parse at all, it covers both failures that `--keep-going` passes
  // over.
  for (const char* mode : {"", "--dry-run"}) {
    SCOPED_TRACE(mode);
    track("crates/a.rs", region_source);
    track("crates/b.rs", does_not_parse);
    track("crates/c.rs", edit_breaks);
    track("crates/d.rs", region_source);
    std::vector<std::string> args = {"--keep-going"};
    // An empty mode must add no argument, since the tool refuses an empty string as one.
    if (*mode != '\0') args.push_back(mode);
    for (const char* jobs : {"-j1", "-j4"}) {
      args.push_back(jobs);
      RunResult result = run({.args = args});
      args.pop_back();
      EXPECT_EQ(result.status, 1) << result.err;
      const size_t b = result.err.find("error: cannot parse crates/b.rs");
      const size_t c = result.err.find("error: removing the fields from crates/c.rs");
      EXPECT_NE(b, std::string::npos) << result.err;
      EXPECT_NE(c, std::string::npos) << result.err;
      // Messages follow the listing at four jobs as they do at one.
      EXPECT_LT(b, c) << result.err;
      EXPECT_TRUE(contains(result.err, "1 | fn broken() { let = 1; }")) << result.err;
      EXPECT_TRUE(contains(result.err, "crates/b.rs was left unchanged; the run goes on"))
          << result.err;
      if (*mode == '\0') {
        EXPECT_EQ(result.out, "updated 2 files\n");
        EXPECT_EQ(content("crates/d.rs"), region_pruned);
        // Puts back the two files that the real run rewrote, for the next job count. The dry run
        // changes nothing and needs no such step.
        track("crates/a.rs", region_source);
        track("crates/d.rs", region_source);
      } else {
        EXPECT_TRUE(contains(result.out, "diff --git a/crates/d.rs")) << result.out;
        EXPECT_TRUE(result.out.ends_with("would update 2 files\n")) << result.out;
        EXPECT_EQ(content("crates/d.rs"), region_source);
      }
      EXPECT_EQ(content("crates/b.rs"), does_not_parse);
      EXPECT_EQ(content("crates/c.rs"), edit_breaks);
    }
  }
  // Every other fatal failure still stops the run.
  RunResult gone = run({.args = {"--keep-going"}, .stdout_mode = Output::reader_gone});
  EXPECT_EQ(gone.status, 101);
}

TEST_F(EndToEnd, AStopAfterRewritesSaysHowManyFilesWereRewritten) {
  track("crates/a.rs", region_source);
  track("crates/b.rs", region_source);
  track("crates/c.rs", does_not_parse);
  for (const char* jobs : {"-j1", "-j3"}) {
    // The run at one job pruned both files; without their sources back, the next would rewrite
    // none and could not report two.
    track("crates/a.rs", region_source);
    track("crates/b.rs", region_source);
    RunResult result = run({.args = {jobs}});
    EXPECT_EQ(result.status, 101);
    // The number must be that of files written, whatever the workers had prepared by then. The
    // note is the last thing printed, after the error.
    EXPECT_TRUE(result.err.ends_with(
        "  = note: 2 files were rewritten before this stop and stay so; `git diff --stat` lists "
        "them\n"))
        << result.err;
  }
  // A dry run rewrites nothing, and says nothing of it.
  RunResult dry = run({.args = {"--dry-run"}});
  EXPECT_EQ(dry.status, 101);
  EXPECT_FALSE(contains(dry.err, "rewritten")) << dry.err;
}

TEST_F(EndToEnd, NothingListedIsSaidWithWhereTheToolLooked) {
  track("crates/a.rs", region_source);
  track("src/lib.rs", region_source);
  // The messages name resolved paths. If the temporary directory is reached through a link, the
  // path as the test built it would differ from the one printed.
  const std::string top = fs::canonical(tree_).string();
  struct Case {
    const char* name;
    fs::path directory;
    std::string warning;
  };
  // In `src` there is no `crates` below, and in `crates` itself the tool would look for
  // `crates/crates`. Both listings are empty although the tree does have a tracked Rust file, so
  // the warning names the top as the place to run from.
  const Case cases[] = {
      {"subdirectory", tree_ / "src",
       "prune_fields: warning: git lists no tracked .rs file under crates/ or device/ of " + top +
           "/src; prune_fields is meant to run at the top of the working tree, " + top + "\n"},
      {"crates itself", tree_ / "crates",
       "prune_fields: warning: git lists no tracked .rs file under crates/ or device/ of " + top +
           "/crates; prune_fields is meant to run at the top of the working tree, " + top + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* args : {"", "--dry-run"}) {
      RunResult result =
          run({.args = *args ? std::vector<std::string>{args} : std::vector<std::string>{},
               .directory = c.directory});
      EXPECT_EQ(result.status, 0) << result.err;
      // Fits both summary lines, `updated 0 files` and `would update 0 files`.
      EXPECT_TRUE(result.out.ends_with(" 0 files\n")) << result.out;
      EXPECT_EQ(result.err, c.warning);
    }
  }
  // Untracks the file but leaves it on disk: the tool goes by the index, so the listing is now
  // empty at the top as well, and the advice to run elsewhere gives way to a different ending.
  git({"rm", "-q", "--cached", "crates/a.rs"});
  RunResult at_top = run();
  EXPECT_EQ(at_top.status, 0);
  EXPECT_EQ(at_top.err,
            "prune_fields: warning: git lists no tracked .rs file under crates/ or "
            "device/ of " +
                top + " (the top of the working tree)\n");
}

TEST_F(EndToEnd, AReaderThatQuitsEndsADryRunAsItEndsGitDiff) {
  // These give the dry run 40 diffs to print. They hold nothing for `--leftovers`, which gets its
  // one place from the file added next.
  for (int i = 0; i < 40; ++i) track("crates/f" + std::to_string(i) + ".rs", region_source);
  track("crates/z.rs", "fn f(r: R) -> u64 { r.peak_memory }\n");
  for (const char* mode : {"--dry-run", "--leftovers"}) {
    SCOPED_TRACE(mode);
    RunResult result = run({.args = {mode}, .stdout_mode = Output::reader_gone});
    // The tool must die of the signal, 128 + 13 = 141, and print no error, as is usual for a
    // program at the head of a pipeline.
    EXPECT_EQ(result.status, 128 + SIGPIPE);
    EXPECT_EQ(result.err, "");
  }
  // A real run's summary line must be seen.
  RunResult real = run({.stdout_mode = Output::reader_gone});
  EXPECT_EQ(real.status, 101);
  EXPECT_TRUE(contains(real.err, "cannot write the summary line")) << real.err;
}

// --tidy: trees whose every rewritten file leaves `git diff --check` clean, at one job and at
// eight, with the dry run's diff giving the same bytes.
TEST_F(EndToEnd, TidyLeavesADiffOfDeletedLines) {
  struct File {
    std::string path;
    std::string before;
    std::string after;
  };
  struct Case {
    const char* name;
    std::vector<File> files = {};
    std::vector<std::string> args = {};
    int status;
    // The number expected in the summary line. It is smaller than the number of files where some
    // have nothing to remove or cannot be edited.
    int rewritten;
  };
  // The field stands between two blank lines and has a comment after it. Tidying removes the line
  // with its comment and one of the blank lines, so a single blank line is left between the
  // neighbours.
  const std::string crlf_before =
      "struct MidRegion {\r\n    id: u32,\r\n\r\n    peak_memory: u64, // bytes\r\n\r\n"
      "    next: u32,\r\n}\r\n";
  const std::string crlf_after =
      "struct MidRegion {\r\n    id: u32,\r\n\r\n    next: u32,\r\n}\r\n";
  // The first case has fields on lines of their own, with CRLF, with tabs and without a final line
  // feed; three of its four files change. The second has literals on one line: `{ a: 1,
  // peak_memory: 2 }` becomes `{ a: 1 }`, and one that loses every field becomes `{}`. The third
  // adds macros and two files that must be passed over.
  const Case cases[] = {
      {.name = "own lines",
       .files = {{"crates/ir/src/region.rs", fixture("region.rs"), fixture("region.tidy.rs")},
                 {"crates/crlf.rs", crlf_before, crlf_after},
                 {"device/tabs.rs",
                  "struct MidOperation {\n\tid: u8,\n\testimated_cycles: u64,\t\n}",
                  "struct MidOperation {\n\tid: u8,\n}"},
                 {"crates/unchanged.rs", std::string(nothing_to_prune),
                  std::string(nothing_to_prune)}},
       .status = 0,
       .rewritten = 3},
      {.name = "one line",
       .files =
           {{"crates/a.rs",
             "fn f() -> (MidRegion, MidRegion, MidRegion) {\n"
             "    (MidRegion { a: 1, peak_memory: 2 }, MidRegion { id: 7, peak_memory: 1, "
             "estimated_cycles: 2 },\n     MidRegion { peak_memory: 1, estimated_cycles: 2 })\n}\n",
             "fn f() -> (MidRegion, MidRegion, MidRegion) {\n"
             "    (MidRegion { a: 1 }, MidRegion { id: 7 },\n     MidRegion {})\n}\n"}},
       .status = 0,
       .rewritten = 1},
      {.name = "in macros, keep going",
       .files = {{"crates/a.rs",
                  "fn f() {\n    assert_eq!(\n        r,\n        MidRegion {\n            id: 1,\n"
                  "            peak_memory: 2, // bytes\n        }\n    );\n}\n",
                  "fn f() {\n    assert_eq!(\n        r,\n        MidRegion {\n            id: 1,\n"
                  "        }\n    );\n}\n"},
                 {"crates/b.rs", std::string(does_not_parse), std::string(does_not_parse)},
                 {"crates/c.rs", "fn g() { MidRegion { peak_memory: 0 /* x */, id: 1 }; }\n",
                  "fn g() { MidRegion { peak_memory: 0 /* x */, id: 1 }; }\n"}},
       .args = {"--in-macros", "--keep-going"},
       .status = 1,
       .rewritten = 1},
  };
  for (const Case& c : cases) {
    for (const char* jobs : {"-j1", "-j8"}) {
      SCOPED_TRACE(std::string(c.name) + " " + jobs);
      git({"rm", "-rq", "--cached", "--ignore-unmatch", "."});
      fs::remove_all(tree_ / "crates");
      fs::remove_all(tree_ / "device");
      for (const File& file : c.files) track(file.path, file.before);
      // The preview is compared with a tree that git can restore, so the state is committed first.
      // The second job count commits the same content again, which git refuses without
      // `--allow-empty`. The identity is given here because the machine may have none set.
      git({"-c", "user.name=t", "-c", "user.email=t@localhost", "commit", "-q", "--allow-empty",
           "-m", "before"});
      std::vector<std::string> args = c.args;
      args.insert(args.end(), {"--tidy", jobs});

      std::vector<std::string> dry_args = args;
      dry_args.push_back("--dry-run");
      // Must run before the real one, as both have to start from the same text.
      RunResult dry = run({.args = dry_args});
      EXPECT_EQ(dry.status, c.status) << dry.err;
      const std::string count = std::to_string(c.rewritten) + " files\n";
      EXPECT_TRUE(dry.out.ends_with("would update " + count)) << dry.out;
      RunResult real = run({.args = args});
      EXPECT_EQ(real.status, c.status) << real.err;
      EXPECT_EQ(real.out, "updated " + count);
      for (const File& file : c.files) EXPECT_EQ(content(file.path), file.after) << file.path;
      // `git diff --check` fails when an added line has trailing blanks. A diff made of deleted
      // lines only passes, even for files with CRLF.
      ChildRun check = run_child("git", {"-C", tree_.string(), "diff", "--check"});
      EXPECT_TRUE(check.exited_successfully()) << check.out;

      // The preview applies without a whitespace warning and gives what the run wrote.
      const std::map<std::string, std::string> written = snapshot(tree_);
      // Restores the files from the index, which undoes the run, so that the preview can be
      // applied to the text it was made for.
      git({"checkout", "-q", "--", "."});
      const fs::path preview = scratch_.path() / "preview.diff";
      // Cuts off the summary line. The last occurrence is searched for, in case a diff should hold
      // the same words.
      write_file(preview, dry.out.substr(0, dry.out.rfind("would update")));
      // Here whitespace warnings are left on, in contrast to the untidied preview: empty standard
      // error shows that the patch adds no trailing blanks.
      ChildRun apply = run_child("git", {"-C", tree_.string(), "apply", preview.string()});
      EXPECT_TRUE(apply.exited_successfully()) << apply.err;
      EXPECT_EQ(apply.err, "");
      EXPECT_EQ(snapshot(tree_), written);
    }
  }
}

// A file rewritten over changes of its own (since it was last added) keeps them; the run says
// so once, at its end, since the undo would drop them too. Each case on a tree of its own, at
// -j 1 and -j 8.
TEST_F(EndToEnd, WarnsOnceOfFilesRewrittenOverUncommittedChanges) {
  // The added comment line stands for the user's own work. It has to be there still after the run,
  // below the pruned code.
  const std::string mine = std::string(region_source) + "// mine\n";
  const std::string mine_pruned = std::string(region_pruned) + "// mine\n";
  const std::string kept =
      " = note: the run kept those changes, but undoing it with `git checkout --` would now drop "
      "them too; `git diff` shows both\n";
  const std::string would_keep =
      " = note: a real run keeps those changes, but undoing it with `git checkout --` would then "
      "drop them too; commit or stash them first\n";
  // The warning counts in the closing note, which follows it.
  const std::string counted = "prune_fields: note: 1 warning above\n";
  // Fails only for the question about uncommitted changes and passes every other call on to the
  // real git, so the listing still works.
  const fs::path failing_git = fake_git(
      "if [ \"$2\" = --modified ]; then echo 'fatal: cannot' >&2; exit 128; fi\nexec git \"$@\"\n");
  // A file tracked as `region_source`, then changed by its user.
  auto changed = [&](const std::string& path) {
    // The order makes the change an uncommitted one: the index holds the plain source, and the
    // file on disk then gets the extra line.
    track(path, region_source);
    write_file(tree_ / path, mine);
  };
  struct Case {
    const char* name;
    // Called after the tree has been switched to the case's own; the helpers look at `tree_` when
    // they are called, not when the table is built.
    std::function<void()> make_tree;
    std::vector<std::string> args = {};
    std::string directory = "";  // under the tree, where the tool runs
    int status = 0;
    std::string err = "";  // the whole of standard error, or with a status of 101 its start
    std::string out = "updated 1 files\n";
  };
  // The warning depends on two things together: the file differs from its staged text, and this
  // run rewrites it. A change only staged, a changed file with nothing to remove, and
  // `--leftovers`, which writes nothing, therefore give none.
  const Case cases[] = {
      {.name = "ChangedFileRewritten",
       .make_tree =
           [&] {
             changed("crates/a.rs");
             track("crates/b.rs", region_source);
           },
       .err = "prune_fields: warning: 1 rewritten file had uncommitted changes: crates/a.rs\n" +
              kept + counted,
       .out = "updated 2 files\n"},
      {.name = "ChangedFileWithNothingToRemove",
       .make_tree =
           [&] {
             track("crates/n.rs", nothing_to_prune);
             write_file(tree_ / "crates/n.rs", std::string(nothing_to_prune) + "// mine\n");
             track("crates/a.rs", region_source);
           }},
      {.name = "MoreThanTen",
       .make_tree =
           [&] {
             // Twelve files, 10 to 21, all with two digits so that they sort by number. Ten are
             // named and the last two appear as `and 2 more`.
             for (int i = 10; i < 22; ++i) changed("crates/f" + std::to_string(i) + ".rs");
           },
       .err = "prune_fields: warning: 12 rewritten files had uncommitted changes: crates/f10.rs, "
              "crates/f11.rs, crates/f12.rs, crates/f13.rs, crates/f14.rs, crates/f15.rs, "
              "crates/f16.rs, crates/f17.rs, crates/f18.rs, crates/f19.rs and 2 more\n" +
              kept + counted,
       .out = "updated 12 files\n"},
      // `git checkout --` puts the staged copy back: nothing of the user's is lost.
      {.name = "StagedChange", .make_tree = [&] { track("crates/a.rs", mine); }},
      {.name = "StagedThenChangedAgain",
       .make_tree =
           [&] {
             // The text on disk differs from the staged one in its last line, so restoring from
             // the index would lose it; having staged something before does not help.
             track("crates/a.rs", std::string(region_source) + "// staged\n");
             write_file(tree_ / "crates/a.rs", mine);
           },
       .err = "prune_fields: warning: 1 rewritten file had uncommitted changes: crates/a.rs\n" +
              kept + counted},
      // Named as the run names files, from where it runs.
      {.name = "FromASubdirectory",
       .make_tree = [&] { changed("sub/crates/a.rs"); },
       .directory = "sub",
       .err = "prune_fields: warning: 1 rewritten file had uncommitted changes: crates/a.rs\n" +
              kept + counted},
      // Named as in the diff, from the top of the tree.
      {.name = "DryRun",
       .make_tree = [&] { changed("sub/crates/a.rs"); },
       .args = {"--dry-run"},
       .directory = "sub",
       .err = "prune_fields: warning: 1 file a real run would rewrite has uncommitted changes: "
              "sub/crates/a.rs\n" +
              would_keep + counted,
       .out = "would update 1 files\n"},
      {.name = "Leftovers",
       .make_tree =
           [&] {
             // Changed but never rewritten, because the mode only lists. Standard error must be
             // empty.
             track("crates/z.rs", "fn f(r: R) -> u64 { r.peak_memory }\n");
             write_file(tree_ / "crates/z.rs", "fn f(r: R) -> u64 { r.peak_memory + 1 }\n");
           },
       .args = {"--leftovers"},
       .status = 1,
       .out = "1 place still names a removed field\n"},
      {.name = "GitFailsToSay",
       .make_tree = [&] { changed("crates/a.rs"); },
       .args = {"--git-fails"}},
      // Before the stop: the files rewritten so far stay so.
      {.name = "AStopAfterARewrite",
       .make_tree =
           [&] {
             // Sorts before the file that fails, so it is already rewritten when the run stops.
             // The warning must then come ahead of the error.
             changed("crates/a.rs");
             track("crates/b.rs", does_not_parse);
           },
       .status = 101,
       .err = "prune_fields: warning: 1 rewritten file had uncommitted changes: crates/a.rs\n" +
              kept + "prune_fields: error: cannot parse crates/b.rs",
       .out = ""},
  };
  const fs::path scratch = scratch_.path();
  for (const Case& c : cases) {
    for (const char* jobs : {"1", "8"}) {
      SCOPED_TRACE(std::string(c.name) + " -j " + jobs);
      // A directory for each case and job count, which keeps all results on disk for the checks
      // after the loops.
      tree_ = scratch / (std::string(c.name) + "-j" + jobs);
      fs::create_directories(tree_);
      git({"-c", "init.defaultBranch=main", "init", "-q"});
      c.make_tree();
      std::vector<std::string> args = {"-j", jobs};
      std::optional<std::string> path_value;
      for (const std::string& arg : c.args) {
        // No option of the tool: the table uses this word to ask for the failing git, and it is
        // taken out before the arguments are passed on.
        if (arg == "--git-fails") {
          path_value = failing_git.string();
        } else {
          args.push_back(arg);
        }
      }
      const RunResult result =
          run({.args = args, .directory = tree_ / c.directory, .path_value = path_value});
      EXPECT_EQ(result.status, c.status) << result.err;
      // After a stop the parser's own message follows, so only the beginning is fixed. For the
      // other cases the whole of standard error must match, and an empty expectation means
      // silence.
      if (c.status == 101) {
        EXPECT_TRUE(result.err.starts_with(c.err)) << result.err;
      } else {
        EXPECT_EQ(result.err, c.err);
      }
      EXPECT_TRUE(result.out.ends_with(c.out)) << result.out;
    }
  }
  // What the user changed stays, with the run's edit.
  EXPECT_EQ(file_content(scratch / "ChangedFileRewritten-j8/crates/a.rs"), mine_pruned);
  EXPECT_EQ(file_content(scratch / "GitFailsToSay-j8/crates/a.rs"), mine_pruned);
  EXPECT_EQ(file_content(scratch / "DryRun-j8/sub/crates/a.rs"), mine);
}

// The warnings after a run, --in-macros on item lists, and the note on what is left: each case a
// small tree, run as given at -j 1 and -j 8, which must print the same.
TEST_F(EndToEnd, WarningsAndNoteAfterTheRun) {
  struct File {
    std::string path;
    std::string before;
    std::string after;  // empty: as before
  };
  struct Case {
    const char* name;
    std::vector<File> files = {};
    std::vector<std::string> args = {};
    int status;
    std::string out_ends = {};              // the end of standard output
    std::vector<std::string> err_has = {};  // in standard error, in this order
    std::vector<std::string> err_lacks = {};
  };
  // The definition stands inside a macro call whose arguments read as items. Without `--in-macros`
  // it keeps the field while literals elsewhere lose it, which is what the warnings are about.
  const std::string wrapped =
      "passthrough! {\n    pub struct MidRegion {\n        pub id: u32,\n        pub peak_memory: "
      "u64,\n    }\n}\n";
  const std::string wrapped_pruned =
      "passthrough! {\n    pub struct MidRegion {\n        pub id: u32,\n        \n    }\n}\n";
  const std::string builds = "fn f() -> MidRegion {\n    MidRegion { id: 1, peak_memory: 2 }\n}\n";
  const std::string built = "fn f() -> MidRegion {\n    MidRegion { id: 1, }\n}\n";
  // `#full` after the name is not Rust item syntax, so these arguments cannot be read as items,
  // and even `--in-macros` must leave them alone.
  const std::string own_syntax =
      "ast_struct! {\n    pub struct MidRegion #full {\n        pub peak_memory: u64,\n    }\n}\n";
  const std::string shifted =
      "fn f() -> MidRegion<u8> {\n    MidRegion {\n        id: 1,\n        peak_memory: 2,\n"
      "        estimated_cycles: 3,\n    }\n}\npub struct MidRegion<T> {\n    id: u32,\n"
      "    peak_memory: T,\n}\n";
  const std::string shifted_pruned =
      "fn f() -> MidRegion<u8> {\n    MidRegion {\n        id: 1,\n    }\n}\n"
      "pub struct MidRegion<T> {\n    id: u32,\n}\n";
  const std::string no_definition_note =
      "  = note: no definition of `MidRegion` with `peak_memory` is among the files the tool "
      "edits (it may be outside crates/ and device/, inside a macro invocation, or under another "
      "name): these literals will not compile unless the field is removed there too";
  // Warnings concern code that may no longer compile after the edit, and the closing note counts
  // them together with the places left. The expected parts are cut so that each fixes the wording,
  // the place and the marked source line.
  const Case cases[] = {
      {.name = "literals whose definition is elsewhere",
       .files = {{"crates/a.rs",
                  "fn f() -> ir::MidRegion {\n    ir::MidRegion { id: 1, peak_memory: 2 }\n}\n"
                  "fn g() { let _ = ir::MidRegion { id: 3, peak_memory: 4 }; }\n",
                  "fn f() -> ir::MidRegion {\n    ir::MidRegion { id: 1, }\n}\n"
                  "fn g() { let _ = ir::MidRegion { id: 3, }; }\n"}},
       .status = 0,
       .out_ends = "updated 1 files\n",
       .err_has =
           {"prune_fields: warning: `peak_memory` is removed from 2 struct literals of `MidRegion` "
            "but from no struct definition\n --> crates/a.rs:2:5\n"
            "  |\n2 |     ir::MidRegion { id: 1, }\n  |     ^ the first of them\n" +
                no_definition_note + "\n",
            "prune_fields: note: 1 warning above\n"}},
      {.name = "a definition in a macro, and its literal",
       .files = {{"crates/a.rs", wrapped, ""}, {"crates/b.rs", builds, built}},
       .status = 0,
       .out_ends = "updated 1 files\n",
       .err_has =
           {"prune_fields: warning: the definition of `MidRegion` inside a macro keeps "
            "`peak_memory`: the run does not edit it\n --> crates/a.rs:2:16\n",
            "4 |         pub peak_memory: u64,\n  |             - kept\n"
            "  = note: --in-macros edits definitions in macro arguments that read as items\n",
            " --> crates/b.rs:2:5\n", "; one inside a macro keeps it at crates/a.rs:4:13\n",
            "prune_fields: note: 2 warnings above; 1 place still names a removed field: 1 in a "
            "definition in a macro (--in-macros edits those whose arguments read as items); "
            "--leftovers lists them, and the field accesses that may name one\n"}},
      {.name = "--in-macros prunes the definition in the wrapper",
       .files = {{"crates/a.rs", wrapped, wrapped_pruned}, {"crates/b.rs", builds, built}},
       .args = {"--in-macros"},
       .status = 0,
       .out_ends = "updated 2 files\n",
       .err_lacks = {"warning", "note"}},
      {.name = "a wrapper with its own syntax stays as it is",
       .files = {{"crates/a.rs", own_syntax, ""}, {"crates/b.rs", builds, built}},
       .args = {"--in-macros"},
       .status = 0,
       .out_ends = "updated 1 files\n",
       .err_has =
           {"inside a macro keeps `peak_memory`",
            "  = note: the macro's tokens do not read as items, so the tool leaves them alone: "
            "remove the fields there by hand, or the literals that lost them will not compile\n",
            "is removed from 1 struct literal of `MidRegion` but from no struct definition",
            "prune_fields: note: 2 warnings above; 1 place still names a removed field: 1 in a "
            "definition in a macro; --leftovers lists them"},
       .err_lacks = {"(--in-macros edits"}},
      {.name = "--leftovers lists a definition in a macro and warns of the literal",
       .files = {{"crates/a.rs", wrapped, ""}, {"crates/b.rs", builds, ""}},
       .args = {"--leftovers"},
       .status = 1,
       .out_ends =
           "field `peak_memory` of `MidRegion` is still named in a definition inside a macro\n"
           " --> crates/a.rs:4:13\n  |\n4 |         pub peak_memory: u64,\n  |             ^\n"
           "1 place still names a removed field\n",
       .err_has =
           {"warning: `peak_memory` is removed from 1 struct literal of `MidRegion` but from no "
            "struct definition\n",
            "prune_fields: note: 1 warning above\n"},
       .err_lacks = {"the run does not edit it"}},
      {.name = "other types by the name",
       .files = {{"crates/x/a.rs",
                  "use other::Thing as MidRegion;\n\nfn f() -> MidRegion {\n    MidRegion { id: 1, "
                  "peak_memory: 2 }\n}\n",
                  ""},
                 {"crates/x/b.rs",
                  "type MidOperation = Stats;\n"
                  "fn g(k: u64) -> Kind { Kind::MidRegion { peak_memory: k } }\n",
                  ""},
                 {"device/e.rs", "pub enum Kind {\n    MidRegion { peak_memory: u64 },\n}\n", ""}},
       .args = {"--dry-run"},
       .status = 0,
       .out_ends = "would update 2 files\n",
       .err_has =
           {"warning: `MidRegion` in this file is `other::Thing`: the struct literals of "
            "`MidRegion` that lost fields here may build it\n --> crates/x/a.rs:1:21\n",
            "1 | use other::Thing as MidRegion;\n"
            "  |                     ^ imported under this name\n"
            "...\n4 |     MidRegion { id: 1, peak_memory: 2 }\n"
            "  |     - this literal lost fields\n",
            "warning: enum `Kind` has a variant `MidRegion` with `peak_memory`: struct literals of "
            "`MidRegion` that lost it may build this variant\n --> device/e.rs:2:5\n",
            "  = note: 1 literal lost fields as `Kind::MidRegion { .. }` and will not compile; the "
            "first is at crates/x/b.rs:2:24\n",
            "prune_fields: note: 3 warnings above\n"},
       .err_lacks = {"`Stats`"}},  // no MidOperation literal lost a field
      {.name = "a parameter only removed fields named",
       .files = {{"crates/a.rs",
                  "struct MidOperation<'a, T> {\n    estimated_cycles: &'a T,\n    id: u32,\n}\n",
                  "struct MidOperation<'a, T> {\n    \n    id: u32,\n}\n"}},
       .status = 0,
       .out_ends = "updated 1 files\n",
       .err_has =
           {"warning: lifetime parameter `'a` of `MidOperation` is named by no field the run "
            "keeps\n --> crates/a.rs:1:21\n  |\n1 | struct MidOperation<'a, T> {\n"
            "  |                     ^ named only by `estimated_cycles`, removed\n"
            "  = note: the compiler refuses a parameter that no field uses (E0392): add a field "
            "of type `PhantomData<&'a ()>` or drop the parameter\n",
            "warning: type parameter `T` of `MidOperation`", "`PhantomData<T>`",
            "prune_fields: note: 2 warnings above\n"}},
      // Read after the run, a warning places its marks where the rewritten file has them.
      {.name = "places in a rewritten file",
       .files = {{"crates/a.rs", shifted, shifted_pruned}},
       .args = {"--tidy"},
       .status = 0,
       .out_ends = "updated 1 files\n",
       .err_has = {"warning: type parameter `T` of `MidRegion` is named by no field the run keeps\n"
                   " --> crates/a.rs:6:22\n  |\n6 | pub struct MidRegion<T> {\n"}},
      {.name = "places in a file a dry run leaves as it is",
       .files = {{"crates/a.rs", shifted, ""}},
       .args = {"--tidy", "--dry-run"},
       .status = 0,
       .out_ends = "would update 1 files\n",
       .err_has = {"warning: type parameter `T` of `MidRegion` is named by no field the run keeps\n"
                   " --> crates/a.rs:8:22\n  |\n8 | pub struct MidRegion<T> {\n"}},
      {.name = "what is left, by kind",
       .files =
           {{"crates/a.rs",
             "struct MidRegion {\n    id: u32,\n}\n"
             "impl MidRegion {\n    fn f(r: MidRegion) -> Self {\n"
             "        let MidRegion { peak_memory, .. } = r;\n"
             "        let _ = vec![MidRegion { id: 1, estimated_cycles: 2 }];\n"
             "        Self { id: r.peak_memory as u32 + peak_memory as u32, estimated_cycles: 0 }\n"
             "    }\n}\n",
             ""}},
       .status = 0,
       .out_ends = "updated 0 files\n",
       .err_has =
           {"prune_fields: note: 3 places still name a removed field: 1 in a struct literal in a "
            "macro (--in-macros edits those whose arguments read as code), 1 in a pattern, 1 in a "
            "`Self` literal; --leftovers lists them, and the field accesses that may name one\n"},
       .err_lacks = {"warning"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The output at one job, kept for comparison with that at eight. It is empty again for each
    // case.
    std::optional<RunResult> first;
    for (const char* jobs : {"1", "8"}) {
      SCOPED_TRACE(std::string("-j ") + jobs);
      // The force option is needed because the last run may have rewritten files: git will not
      // drop an entry whose staged text differs from both the file and the last commit, and
      // nothing is ever committed here.
      git({"rm", "-rqf", "--cached", "--ignore-unmatch", "."});
      fs::remove_all(tree_ / "crates");
      fs::remove_all(tree_ / "device");
      for (const File& file : c.files) track(file.path, file.before);
      std::vector<std::string> args = c.args;
      args.insert(args.end(), {"-j", jobs});
      RunResult result = run({.args = args});
      EXPECT_EQ(result.status, c.status) << result.err;
      EXPECT_TRUE(result.out.ends_with(c.out_ends)) << result.out;
      // Each search starts behind the previous hit, so the parts must appear in the order given
      // and may not overlap. A part that is not found leaves the position where it was, and the
      // later parts are still checked.
      size_t from = 0;
      for (const std::string& part : c.err_has) {
        const size_t at = result.err.find(part, from);
        EXPECT_NE(at, std::string::npos) << "lacks:\n" << part << "\nin:\n" << result.err;
        if (at != std::string::npos) from = at + part.size();
      }
      for (const std::string& part : c.err_lacks)
        EXPECT_FALSE(contains(result.err, part)) << result.err;
      // An empty expectation stands for an unchanged file, which covers dry runs, `--leftovers`
      // and macros the tool does not edit.
      for (const File& file : c.files)
        EXPECT_EQ(content(file.path), file.after.empty() ? file.before : file.after) << file.path;
      if (first) {
        EXPECT_EQ(result.out, first->out);
        EXPECT_EQ(result.err, first->err);
      } else {
        first = result;
      }
    }
  }
}
