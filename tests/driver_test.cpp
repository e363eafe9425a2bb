// Tests of the run driver's pieces: the listing, UTF-8 checks, applying removal
// ranges, the git child process, file reading and rewriting, the big stack and
// the link guard.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "base/big_stack.h"
#include "base/line_table.h"
#include "base/utf8.h"
#include "migration/pruning.h"
#include "migration/unified_diff.h"
#include "program/child_process.h"
#include "program/diagnostics.h"
#include "program/file_io.h"
#include "program/git_listing.h"
#include "program/interruption.h"
#include "program/link_guard.h"
#include "temporary_directory.h"

namespace fs = std::filesystem;

namespace {

// A failed read is recorded with EXPECT_TRUE, which doesn't stop the test, so the caller goes on
// to compare whatever `text` holds. The result is a copy and outlives the local FileText.
std::string read_file(const fs::path& path) {
  FileText text;
  EXPECT_TRUE(read_regular_file(path.string(), text)) << path;
  return std::string(text);
}

TEST(RustSourcePaths, SplitsLinesAndKeepsOnlyRustSources) {
  struct Case {
    std::string_view listing;
    std::vector<std::string> expected;
  };
  // Backslashes are doubled for C++, so `\\303\\251` puts the octal escapes \303\251 in the
  // listing, and they decode to the bytes C3 A9, an é. The suffix test applies to the decoded
  // name: the quoted `x.rs\r` ends in a CR and is dropped. A line that starts with a quote but
  // doesn't end in one, such as `"x".rs`, is taken literally.
  const Case cases[] = {
      {"", {}},
      {"a.rs\nb.rs\n", {"a.rs", "b.rs"}},
      {"a.rs\r\nb.rs\r\n", {"a.rs", "b.rs"}},
      {"a.rs\nb.rs", {"a.rs", "b.rs"}},
      {"a.rs\nb.rs\r", {"a.rs"}},  // a CR without a LF after it stays in the line
      {"a.rs\n\n\nb.rs\n", {"a.rs", "b.rs"}},
      {".rs\n", {".rs"}},
      {"README.md\nbuild.RS\nlib.rs.orig\nbuild.rs\n", {"build.rs"}},
      // git quotes names with a byte outside ASCII or a control character
      {"\"crates/caf\\303\\251.rs\"\ncrates/x.rs\n", {"crates/caf\u00e9.rs", "crates/x.rs"}},
      {"\"a\\tb.rs\"\n\"q\\\"\\\\.rs\"\n", {"a\tb.rs", "q\"\\.rs"}},
      {"\"a\\nb.rs\"\n\"a\\r.rs\"\n\"x.rs\\r\"\n", {"a\nb.rs", "a\r.rs"}},
      {"\"bad\\q.rs\"\n\"bad\\3.rs\"\n", {}},  // not git's quoting
      {"\"x\".rs\n", {"\"x\".rs"}},
      {"rs\n.r\ns\n", {}},
      {"a.rs\r\r\n", {}},  // only one CR goes with the LF
  };
  for (const Case& c : cases) {
    PathList paths = rust_source_paths(std::string(c.listing));
    EXPECT_EQ(paths.to_strings(), c.expected) << "listing: " << c.listing;
    // The C string and the indexed form of each kept path must agree, also for names that were
    // unquoted and so got shorter than their text in the listing.
    for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(paths.c_str(i), paths[i]);
  }
}

// The diff quotes a name as git does, so git's quoting read back gives every byte again.
TEST(RustSourcePaths, UnquotingUndoesTheDiffsQuotingOfEveryByte) {
  for (int byte = 1; byte < 256; ++byte) {
    const std::string path = "a" + std::string(1, static_cast<char>(byte)) + ".rs";
    const std::string quoted = quote_diff_path(path);
    if (quoted == path) continue;  // nothing to quote
    EXPECT_EQ(unquote_git_path(quoted), path) << "byte " << byte << " quoted as " << quoted;
  }
}

TEST(Utf8, AcceptsWellFormedAndRejectsMalformedText) {
  struct Case {
    std::string_view text;
    bool valid;
  };
  // The lengths matter as well as the bytes. The 45-byte ASCII text goes through the 32-byte step,
  // then the 8-byte step, then five single bytes. In `abcdefgh\xC3` the word step ends exactly at
  // the lead byte, which then has no second byte. The last case gives its length because a plain
  // literal would end at the NUL.
  const Case cases[] = {
      {"", true},
      {"plain ASCII text that is longer than one word", true},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\xA6\x80 \xF4\x8F\xBF\xBF", true},
      {"\xEF\xBB\xBF"
       "fn main() {}",
       true},
      {"\x80", false},
      {"abcdefgh\xC3", false},      // truncated after an ASCII word
      {"\xC0\x80", false},          // overlong NUL
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xE2\x82", false},
      {"\xE2\x28\xA1", false},
      {std::string_view("a\0b", 3), true},
  };
  for (const Case& c : cases) {
    // PrintToString escapes unprintable bytes, so a malformed case can still be recognised in the
    // failure message.
    EXPECT_EQ(is_valid_utf8(c.text), c.valid) << testing::PrintToString(std::string(c.text));
  }
}

TEST(ApplyRemovals, DeletesSortedRangesAndDropsNestedOnes) {
  struct Case {
    std::string_view text;
    std::vector<RemovalRange> ranges;
    std::string_view expected;
  };
  // Ranges are half-open: {2, 4} deletes the bytes at 2 and 3 and leaves "01456789". A range
  // inside another adds nothing, so {2, 8} with {3, 5} deletes just 2 to 7. An empty range such as
  // {5, 5} is accepted and deletes nothing.
  const Case cases[] = {
      {"0123456789", {}, "0123456789"},
      {"0123456789", {{2, 4}}, "01456789"},
      {"0123456789", {{6, 8}, {2, 4}}, "014589"},    // any order in
      {"0123456789", {{2, 8}, {3, 5}}, "0189"},      // nested inside
      {"0123456789", {{3, 5}, {2, 5}}, "0156789"},   // same end, outer first
      {"0123456789", {{2, 4}, {2, 7}}, "01789"},     // same start, outer longer
      {"0123456789", {{2, 4}, {2, 4}}, "01456789"},  // duplicates
      {"0123456789", {{2, 4}, {4, 6}}, "016789"},    // adjacent
      {"0123456789", {{0, 10}}, ""},
      {"0123456789", {{5, 5}}, "0123456789"},
      {"a\xC3\xA9z", {{1, 3}}, "az"},
  };
  for (const Case& c : cases) {
    std::string edited;
    std::optional<std::string> fault = apply_removals(c.text, c.ranges, edited);
    // The streamed `*fault` is evaluated only when the assertion fails, which is when the optional
    // holds a value.
    ASSERT_FALSE(fault) << *fault;
    EXPECT_EQ(edited, c.expected) << c.text;
  }
}

TEST(ApplyRemovals, RejectsRangesThatCannotBeApplied) {
  struct Case {
    std::vector<RemovalRange> ranges;
    std::string_view fault;
  };
  const std::string_view text = "a\xC3\xA9z";  // 4 bytes, an é in the middle
  // Character boundaries in this text are 0, 1, 3 and 4; offset 2 splits the é. The pair {0, 2},
  // {1, 3} both splits it and overlaps, and the split is what must be reported. In {0, 3}, {1, 4}
  // all the ends are boundaries, but the ranges cross without one containing the other, so only
  // the overlap is left to report.
  const Case cases[] = {
      {{{0, 5}}, "does not lie within the text"},
      {{{3, 2}}, "does not lie within the text"},
      {{{6, 7}}, "does not lie within the text"},
      {{{2, 3}}, "inside a multi-byte character"},
      {{{0, 2}}, "inside a multi-byte character"},
      {{{0, 2}, {1, 3}}, "inside a multi-byte character"},
      {{{0, 3}, {1, 4}}, "overlap"},
  };
  for (const Case& c : cases) {
    std::string edited;
    std::optional<std::string> fault = apply_removals(text, c.ranges, edited);
    // This has to be fatal: the next line dereferences `fault`.
    ASSERT_TRUE(fault) << c.fault;
    EXPECT_NE(fault->find(c.fault), std::string::npos) << *fault;
  }
}

TEST(Diagnostics, DescribesAnOsErrorByNumberNameAndMessage) {
  EXPECT_EQ(describe_os_error(ENOENT), "ENOENT (errno 2): No such file or directory");
  EXPECT_EQ(errno_name(EPIPE), "EPIPE");
  EXPECT_EQ(errno_name(ENOSPC), "ENOSPC");
  // An unassigned number has no name to show, but the number itself must survive into the message.
  EXPECT_NE(describe_os_error(4242).find("unknown error (errno 4242)"), std::string::npos);
}

TEST(ChildProcess, PassesArgumentsExactlyWithStdinOnDevNull) {
  // The word after the script becomes `$0`, so `"$@"` starts at "a b". printf repeats its format
  // for each argument, and the brackets show that the space didn't split one and that the empty
  // one wasn't lost. readlink inherits the shell's stdin, so its own descriptor 0 shows what the
  // child was given.
  ChildRun run = run_child("sh", {"-c", "printf '[%s]' \"$@\"; readlink /proc/self/fd/0", "sh",
                                  "a b", "", "--", "crates"});
  ASSERT_EQ(run.error, 0) << describe_os_error(run.error);
  EXPECT_TRUE(run.exited_successfully());
  EXPECT_EQ(run.out, "[a b][][--][crates]/dev/null\n");
  EXPECT_EQ(run.err, "");
}

TEST(ChildProcess, DrainsBothStreamsAtOnce) {
  // Each stream holds several pipe buffers: reading one to its end before the
  // other would leave the child stuck writing to the second.
  ChildRun run =
      run_child("sh", {"-c", "head -c 400000 /dev/zero >&2; head -c 300000 /dev/zero; echo x >&2"});
  ASSERT_EQ(run.error, 0) << describe_os_error(run.error);
  EXPECT_EQ(run.out.size(), 300000u);
  // The 400000 zero bytes plus "x" and a line feed, written after stdout was filled: stderr must
  // still be read once the bulk of both streams has gone through.
  EXPECT_EQ(run.err.size(), 400002u);
}

TEST(ChildProcess, ReportsStatusAndSignal) {
  ChildRun failing = run_child("sh", {"-c", "echo oops >&2; exit 3"});
  ASSERT_EQ(failing.error, 0);
  EXPECT_FALSE(failing.exited_successfully());
  EXPECT_EQ(failing.describe_status(), "exit status 3");
  EXPECT_EQ(failing.err, "oops\n");
  // `$$` is the shell's own process id, so the direct child dies by the signal and doesn't turn it
  // into an exit status.
  ChildRun killed = run_child("sh", {"-c", "kill -9 $$"});
  ASSERT_EQ(killed.error, 0);
  EXPECT_EQ(killed.describe_status(), "killed by signal 9");
}

TEST(ChildProcess, ProgramNotOnPathFailsToStartWithEnoent) {
  // A directory on the caller's PATH that it may not search (another user's, under su) would
  // make the search end in EACCES.
  const char* caller_path = std::getenv("PATH");
  // setenv may invalidate the string getenv returned, so the value is copied first. Afterwards
  // `caller_path` is only tested for null, which tells an unset PATH from an empty one when it is
  // put back.
  const std::string saved = caller_path != nullptr ? caller_path : "";
  ::setenv("PATH", "/usr/bin:/bin", 1);
  ChildRun run = run_child("prune-fields-no-such-program", {});
  if (caller_path != nullptr) {
    ::setenv("PATH", saved.c_str(), 1);
  } else {
    ::unsetenv("PATH");
  }
  EXPECT_EQ(run.error, ENOENT);
  // The failed exec must come back as an error of the start step, not as the exit status of a
  // child that ran.
  EXPECT_EQ(run.failed_step, "start");
}

// An ignored signal stays ignored across exec, unlike a handler, so the child would inherit
// SIG_IGN unless it were reset for it.
TEST(ChildProcess, ChildGetsSigpipeAtItsDefaultWhileWeIgnoreIt) {
  struct sigaction previous;
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);
  // `$$` makes grep read the shell's status rather than its own. The previous disposition is put
  // back before the assertions, since a failing ASSERT returns at once and would leave SIGPIPE
  // ignored for later tests.
  ChildRun run = run_child("sh", {"-c", "grep '^SigIgn:' /proc/$$/status"});
  ::sigaction(SIGPIPE, &previous, nullptr);
  ASSERT_EQ(run.error, 0);
  // Searching backwards from position 0 is a prefix test. It guards the parsing below, which would
  // throw on output of another shape.
  ASSERT_EQ(run.out.rfind("SigIgn:", 0), 0u) << run.out;
  // The line holds a hexadecimal mask in which signal n is bit n - 1. SIGPIPE is 13 on Linux, so
  // the bit tested is 0x1000. Seven characters skip "SigIgn:", and stoull skips the blank after
  // it.
  unsigned long long ignored = std::stoull(run.out.substr(7), nullptr, 16);
  EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u) << run.out;
}

TEST(ReadRegularFile, ReadsRegularFilesAndRefusesEverythingElse) {
  TemporaryDirectory dir;
  // The explicit length, ten bytes of text plus a NUL and an FF, keeps the literal from ending at
  // the NUL. Reading must be exact for bytes that are neither text nor valid UTF-8.
  write_file(dir.path() / "a.rs", std::string_view("fn a() {}\n\0\xFF", 12));
  write_file(dir.path() / "empty.rs", "");
  fs::create_directory(dir.path() / "dir.rs");
  // Nobody ever opens this FIFO for writing, so a plain blocking open for reading would wait for
  // ever.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo.rs").c_str(), 0644), 0);

  EXPECT_EQ(read_file(dir.path() / "a.rs"), std::string_view("fn a() {}\n\0\xFF", 12));
  EXPECT_EQ(read_file(dir.path() / "empty.rs"), "");
  FileText text;
  EXPECT_FALSE(read_regular_file((dir.path() / "missing.rs").string(), text));
  EXPECT_FALSE(read_regular_file((dir.path() / "dir.rs").string(), text));
  EXPECT_FALSE(read_regular_file((dir.path() / "fifo.rs").string(), text));  // and no hang
}

TEST(ReadRegularFile, SaysWhenItWouldHaveFollowedALastComponentThatIsALink) {
  TemporaryDirectory dir;
  write_file(dir.path() / "a.rs", "fn a() {}\n");
  fs::create_symlink("a.rs", dir.path() / "link.rs");
  // `up` leads back to the same directory, so `up/a.rs` is the regular file a.rs reached through a
  // linked directory.
  fs::create_directory_symlink(".", dir.path() / "up");
  FileText text;
  // Starts as the opposite of the first expected answer, so a call that left the flag alone would
  // be noticed. The later calls flip it each time for the same reason.
  bool final_link = true;
  EXPECT_TRUE(read_regular_file((dir.path() / "up/a.rs").string(), text, {}, &final_link));
  EXPECT_FALSE(final_link);  // links above the last component are followed
  EXPECT_FALSE(read_regular_file((dir.path() / "link.rs").string(), text, {}, &final_link));
  EXPECT_TRUE(final_link);
  EXPECT_FALSE(read_regular_file((dir.path() / "missing.rs").string(), text, {}, &final_link));
  EXPECT_FALSE(final_link);
  // Without the flag's address the same path is followed to its target, where the call above
  // refused it.
  EXPECT_TRUE(read_regular_file((dir.path() / "link.rs").string(), text));
  EXPECT_EQ(text, "fn a() {}\n");
}

TEST(RewriteInPlace, KeepsTheFilesIdentityAndPermissions) {
  TemporaryDirectory dir;
  const fs::path path = dir.path() / "a.rs";
  const std::string original = "struct A { x: u8, y: u8 }\n";
  write_file(path, original);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  struct stat before;
  ASSERT_EQ(::stat(path.c_str(), &before), 0);

  // The result holds a failure, so an empty one means success. The new text is 19 bytes against
  // 26, so old bytes would remain at the end if the file weren't also shortened.
  EXPECT_FALSE(rewrite_in_place(path.string(), "struct A { y: u8 }\n", original));
  struct stat after;
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(read_file(path), "struct A { y: u8 }\n");
  // The same inode shows that the file was written in place; a new file renamed over it would have
  // another one, and hard links would no longer share the content.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
}

TEST(RewriteInPlace, ReportsWhatFailedAndWhetherTheOriginalWasRestored) {
  TemporaryDirectory dir;
  std::optional<RewriteFailure> missing =
      rewrite_in_place((dir.path() / "missing.rs").string(), "", "x");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->step, "open for writing");
  EXPECT_EQ(missing->error, ENOENT);
  // Nothing was opened, so the file can't have been altered and there is nothing to restore.
  EXPECT_FALSE(missing->touched);

  // A descriptor that refuses writes fails the first write and the restore alike.
  const fs::path path = dir.path() / "a.rs";
  write_file(path, "abc");
  int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  std::optional<RewriteFailure> failed = rewrite_descriptor(fd, "a", "abc");
  ::close(fd);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->step, "write");
  EXPECT_EQ(failed->error, EBADF);
  // True although the content turns out intact below: the flag is set once writing has been tried,
  // not only when bytes have changed.
  EXPECT_TRUE(failed->touched);
  EXPECT_EQ(failed->restore_error, EBADF);
  EXPECT_EQ(read_file(path), "abc");
}

// Under a file size limit below the new text, the file is left as it is: written up to the
// limit, it would be half new, half old, with no way to put the rest back.
TEST(RewriteInPlace, RefusesATextPastTheFileSizeLimitBeforeTouchingTheFile) {
  TemporaryDirectory dir;
  const fs::path path = dir.path() / "a.rs";
  const std::string original(3000, 'x');
  write_file(path, original);
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  void (*previous)(int) = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit lowered = saved;
  lowered.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
  std::optional<RewriteFailure> failed =
      rewrite_in_place(path.string(), original.substr(1), original);
  std::optional<RewriteFailure> fits = rewrite_in_place(path.string(), "y", original);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->step, "write");
  EXPECT_EQ(failed->error, EFBIG);
  EXPECT_FALSE(failed->touched);
  // A text within the limit is written, and the file cut to it.
  EXPECT_FALSE(fits);
  EXPECT_EQ(read_file(path), "y");
}

// Uses at least 1 KiB of stack per level. The volatile array keeps the frame from being optimised
// away, and reading it after the inner call rules out a tail call. Each level adds 1, so the
// result is depth + 1.
int recurse(int depth) {
  volatile char frame[1024];
  frame[0] = 1;
  return depth == 0 ? frame[0] : recurse(depth - 1) + frame[0];
}

TEST(BigStack, RunsWorkNeedingFarMoreThanTheDefaultStack) {
  // recurse can't return -1, so this value surviving would mean the work never ran.
  int result = -1;
  ASSERT_EQ(run_with_big_stack([&result] { result = recurse(32 * 1024); }), 0);  // 32 MiB+
  EXPECT_EQ(result, 32 * 1024 + 1);
}

// In a child process: each termination signal sent while held arrives once it is
// released, not before; the child says how far it got through a pipe.
TEST(HeldTermination, DelaysATerminationSignalUntilReleased) {
  for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    // The signal has to kill the process that receives it, so a child takes it and the parent
    // stays to look at the outcome.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);  // SIGQUIT would dump one
      ::signal(number, SIG_DFL);
      {
        // Lives until the closing brace. The signal sent inside this scope stays pending while
        // "held " is written; the destructor releases it, and the default action ends the child
        // before the second write.
        HeldTermination held;
        ::kill(::getpid(), number);
        (void)!::write(report[1], "held ", 5);
      }
      (void)!::write(report[1], "released", 8);  // never reached: the signal ends the child
      ::_exit(0);
    }
    ::close(report[1]);
    char said[32] = {};
    ssize_t length = 0;
    // Reads until end of file, which comes only because the parent closed its own copy of the
    // write end. The size limit leaves the last byte of the zeroed buffer as the terminator.
    for (ssize_t count; (count = ::read(report[0], said + length, sizeof said - 1 - length)) > 0;)
      length += count;
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // An empty string would mean the signal wasn't held, and "held released" that it never
    // arrived.
    EXPECT_EQ(std::string(said), "held ") << number;
    ASSERT_TRUE(WIFSIGNALED(status)) << number;
    EXPECT_EQ(WTERMSIG(status), number);
  }
}

// Runs in a scratch directory holding `tree/` (the working tree) and `away/`.
class LinkGuardTest : public testing::Test {
 protected:
  // Makes the tree the current directory, because the guard is given paths relative to it. Link
  // targets are relative to the directory holding the link: `../../../away/lib.rs` in crates/a
  // climbs to the scratch directory and so leaves the tree, while `up` leads just to crates.
  void SetUp() override {
    previous_directory_ = fs::current_path();
    top_ = dir_.path() / "tree";
    fs::create_directories(top_ / "crates/a/sub");
    fs::create_directories(dir_.path() / "away/sub");
    write_file(top_ / "crates/a/lib.rs", "12345");
    write_file(top_ / "crates/a/sub/lib.rs", "");
    write_file(dir_.path() / "away/lib.rs", "");
    write_file(dir_.path() / "away/sub/lib.rs", "");
    fs::create_directory_symlink("..", top_ / "crates/a/up");
    fs::create_symlink("lib.rs", top_ / "crates/a/inside.rs");
    fs::create_symlink("../../../away/lib.rs", top_ / "crates/a/outside.rs");
    fs::create_symlink("missing.rs", top_ / "crates/a/dangling.rs");
    fs::create_directory_symlink("../../away", top_ / "crates/linked");
    fs::create_directory_symlink("a", top_ / "crates/alias");
    fs::current_path(top_);
  }
  // Runs before the fixture's members are destroyed, so the process has left the scratch directory
  // by the time `dir_` goes away.
  void TearDown() override { fs::current_path(previous_directory_); }

  // The callback counts its calls, so tests can tell when the top directory was asked for. It
  // captures `this`, so a guard must not outlive its fixture; the tests keep theirs local.
  LinkGuard make_guard() {
    return LinkGuard([this] {
      ++toplevel_requests_;
      return top_.string();
    });
  }

  TemporaryDirectory dir_;
  fs::path previous_directory_;
  fs::path top_;
  int toplevel_requests_ = 0;
};

TEST_F(LinkGuardTest, PlainPathsNeedNoTopLevel) {
  LinkGuard guard = make_guard();
  EXPECT_EQ(guard.check("crates/a/lib.rs").verdict, LinkVerdict::no_link);
  EXPECT_EQ(guard.check("crates/a/lib.rs").size, 5u);
  EXPECT_EQ(guard.check("crates/a/sub").verdict, LinkVerdict::no_link);  // the reader refuses it
  EXPECT_EQ(guard.check("crates/a/sub").size, 0u);
  EXPECT_EQ(guard.check("crates/a/missing.rs").verdict, LinkVerdict::unresolvable);
  EXPECT_EQ(guard.check("crates/nowhere/lib.rs").verdict, LinkVerdict::unresolvable);
  EXPECT_EQ(toplevel_requests_, 0);
}

TEST_F(LinkGuardTest, FollowsLinksAndStopsAtTheTreesEdge) {
  LinkGuard guard = make_guard();
  EXPECT_EQ(guard.check("crates/a/inside.rs").verdict, LinkVerdict::inside);
  EXPECT_EQ(guard.check("crates/a/inside.rs").size, 5u);  // the size of what it leads to
  EXPECT_EQ(guard.check("crates/alias/lib.rs").verdict, LinkVerdict::inside);
  EXPECT_EQ(guard.check("crates/a/outside.rs").verdict, LinkVerdict::outside);
  EXPECT_EQ(guard.target(), (dir_.path() / "away/lib.rs").string());
  EXPECT_EQ(guard.check("crates/linked/lib.rs").verdict, LinkVerdict::outside);
  EXPECT_EQ(guard.check("crates/a/dangling.rs").verdict, LinkVerdict::unresolvable);
  // Several links were followed above, yet the top directory was requested once: the guard keeps
  // the answer.
  EXPECT_EQ(toplevel_requests_, 1);
}

TEST_F(LinkGuardTest, ALinkAnywhereAboveAPathCounts) {
  LinkGuard guard = make_guard();
  // Each directory is looked at once; what is known of a parent must not leak to a sibling.
  EXPECT_EQ(guard.check("crates/a/sub/lib.rs").verdict, LinkVerdict::no_link);
  EXPECT_EQ(guard.check("crates/linked/sub/lib.rs").verdict, LinkVerdict::outside);
  EXPECT_EQ(guard.target(), (dir_.path() / "away/sub/lib.rs").string());
  EXPECT_EQ(guard.check("crates/alias/sub/lib.rs").verdict, LinkVerdict::inside);
  // `up` is crates, so this path is crates/a/sub/lib.rs again. The next one goes through two links
  // in a row, `up` and then `linked`, and ends in away.
  EXPECT_EQ(guard.check("crates/a/up/a/sub/lib.rs").verdict, LinkVerdict::inside);
  EXPECT_EQ(guard.check("crates/a/up/linked/sub/lib.rs").verdict, LinkVerdict::outside);
  // Same path as at the start: what was learnt about linked directories with a `sub` of their own
  // must not change the answer for this one.
  EXPECT_EQ(guard.check("crates/a/sub/lib.rs").verdict, LinkVerdict::no_link);
  EXPECT_EQ(guard.check("crates/nowhere/lib.rs").verdict, LinkVerdict::unresolvable);
}

// The per-file pipeline on text, with the real parser and collector.
TEST(PruneSource, LeavesTextWithoutTheFieldsUnchanged) {
  FileOutcome outcome = prune_source("struct MidRegion { id: u32 }\nfn f() { let x = 1; }\n");
  EXPECT_TRUE(std::holds_alternative<Unchanged>(outcome));
}

TEST(PruneSource, RemovesFieldsFromDefinitionsAndLiterals) {
  FileOutcome outcome = prune_source(
      "struct MidRegion { id: u32, peak_memory: u64 }\n"
      "fn f() -> MidRegion { MidRegion { peak_memory: 0, id: 1 } }\n");
  const auto* edit = std::get_if<Pruned>(&outcome);
  ASSERT_NE(edit, nullptr) << outcome.index();
  EXPECT_EQ(edit->edited,
            "struct MidRegion { id: u32, }\n"
            "fn f() -> MidRegion { MidRegion {  id: 1 } }\n");
}

TEST(PruneSource, ReportsWhereTheTextFailsToParse) {
  const std::string source = "\xEF\xBB\xBFstruct A {\n  x: u8,\n}\n  }\n";
  FileOutcome outcome = prune_source(source);
  const auto* failure = std::get_if<Unparsable>(&outcome);
  ASSERT_NE(failure, nullptr);
  EXPECT_FALSE(failure->edit);  // the text as read fails
  EXPECT_EQ(base::LineTable(source).position(failure->error.offset), (base::Position{4, 2}));
  EXPECT_FALSE(failure->error.message.empty());
}

TEST(PruneSource, ReportsAnEditThatBreaksTheText) {
  // The comment keeps the comma from being taken with the field.
  const std::string source =
      "fn f() {\n    let r = MidRegion { peak_memory: 0 /* x */, id: 1 };\n}\n";
  FileOutcome outcome = prune_source(source);
  const auto* failure = std::get_if<Unparsable>(&outcome);
  ASSERT_NE(failure, nullptr);
  ASSERT_TRUE(failure->edit);  // the edit fails, not the text as read
  const Pruned& edit = *failure->edit;
  const size_t offset = failure->error.offset;
  EXPECT_EQ(base::LineTable(edit.edited).position(offset).line, 2u);
  EXPECT_FALSE(failure->error.message.empty());
  // The edited text and the deletions stay for the diagnostic, which maps the
  // place back to the comma in the file as read.
  EXPECT_EQ(edit.edited, "fn f() {\n    let r = MidRegion { /* x */, id: 1 };\n}\n");
  EXPECT_EQ(edit.removed, (std::vector<RemovalRange>{{33, 48}}));
  EXPECT_EQ(edit.edited[offset], ',');
  EXPECT_EQ(original_offset(edit.removed, offset), source.find(','));
}

}  // namespace
