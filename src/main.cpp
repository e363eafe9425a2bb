// prune_fields: deletes four retired fields of MidRegion and MidOperation from
// the tracked Rust sources under crates/ and device/. Entry point and arguments.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "big_stack.h"
#include "diagnostics.h"
#include "interruption.h"
#include "run.h"

namespace {

constexpr std::string_view usage_line = "usage: prune_fields [--dry-run | --help | --version]\n";

constexpr std::string_view help_text =
    "\n"
    "Removes four retired fields from the Rust sources of a git working tree, in place:\n"
    "\n"
    "  type           fields removed\n"
    "  MidRegion      peak_memory, estimated_cycles\n"
    "  MidOperation   estimated_cycles, estimated_exchange_cycles\n"
    "\n"
    "Run it at the top of the working tree. It looks at the files git tracks under\n"
    "crates/ and device/ whose names end in .rs, and deletes those fields from\n"
    "struct definitions and struct literals, each with its comma. Every other byte\n"
    "stays as it was. Each edited file must parse again before it is written. At\n"
    "the end it prints \"updated N files\".\n"
    "\n"
    "Options:\n"
    "  --dry-run    write nothing; print the changes as a unified diff (which\n"
    "               git apply takes), then \"would update N files\"\n"
    "  -h, --help   print this text\n"
    "  --version    print the version\n"
    "\n"
    "Exit status:\n"
    "  0    done\n"
    "  2    bad arguments; nothing was read or written\n"
    "  101  stopped at the first failure, shown on standard error with the file,\n"
    "       line and column; files rewritten before it stay rewritten, later ones\n"
    "       are not looked at\n"
    "\n"
    "Example, from a clean working tree:\n"
    "  prune_fields --dry-run | less    # preview\n"
    "  prune_fields                     # rewrite\n"
    "  git diff                         # review\n"
    "  git checkout -- .                # undo: drops every uncommitted change\n"
    "\n"
    "Errors are in colour when standard error is a terminal (NO_COLOR=1 turns it off).\n";

// A write to a closed reader must fail like any other write rather than kill
// the process, and the standard descriptors must not be taken by files we open.
void prepare_process() {
  ::signal(SIGPIPE, SIG_IGN);
  // Each file's text, tokens and nodes are freed before the next file's are
  // made. Keeping that memory in the heap, rather than handing it back to the
  // kernel and faulting in freshly zeroed pages for the next file, saves a
  // fifth of a run's time. Blocks for large files still go straight back, so
  // that a thread's heap does not keep one large file's worth while the other
  // thread parses the next.
  ::mallopt(M_MMAP_THRESHOLD, 4 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 16 << 20);
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = ::open("/dev/null", O_RDWR);
    if (opened < 0) die("cannot open /dev/null: " + describe_os_error(errno));
    if (opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

int print_or_die(std::string_view text) {
  if (int error = write_fully(STDOUT_FILENO, text)) {
    die("cannot write to standard output: " + describe_os_error(error));
  }
  return 0;
}

int usage_error(const std::string& message) {
  Diagnostic error{message, std::nullopt, ""};
  write_fully(STDERR_FILENO,
              render(error, Severity::error, stderr_wants_colour()) + std::string(usage_line));
  return usage_exit_status;
}

}  // namespace

int main(int argc, char** argv) {
  prepare_process();
  if (argc > 2) return usage_error("too many arguments");
  RunOptions options;
  if (argc == 2) {
    std::string_view argument = argv[1];
    if (argument == "--help" || argument == "-h") {
      return print_or_die(std::string(usage_line) + std::string(help_text));
    }
    if (argument == "--version") return print_or_die("prune_fields " PRUNE_FIELDS_VERSION "\n");
    if (argument != "--dry-run") {
      return usage_error("unknown argument '" + std::string(argument) + "'");
    }
    options.dry_run = true;
  }
  int status = fatal_exit_status;
  auto run = [&] {
    // This thread writes the files: termination signals come here, and wait while it writes.
    release_termination_in_this_thread();
    // Nothing is expected to throw; should memory run out, stop cleanly rather than abort.
    try {
      status = run_prune_fields(options);
    } catch (const std::bad_alloc&) {
      die("out of memory");
    } catch (const std::exception& error) {
      die(std::string("internal error: ") + error.what());
    }
  };
  hold_termination_in_this_thread();  // inherited by the run's thread, which lets them in
  if (int error = run_with_big_stack(run)) {
    die("cannot start the worker thread: " + describe_os_error(error));
  }
  return status;
}
