// prune_fields: deletes four retired fields of MidRegion and MidOperation from
// the tracked Rust sources under crates/ and device/. Entry point and arguments.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "big_stack.h"
#include "diagnostics.h"
#include "run.h"

namespace {

constexpr std::string_view usage_line = "usage: prune_fields [--help | --version]\n";

constexpr std::string_view help_text =
    "\n"
    "Run at the top of a git working tree. In every tracked .rs file under crates/\n"
    "and device/, deletes the fields MidRegion.peak_memory, MidRegion.estimated_cycles,\n"
    "MidOperation.estimated_cycles and MidOperation.estimated_exchange_cycles from\n"
    "struct definitions and struct literals, in place, then prints \"updated N files\".\n"
    "\n"
    "Exit status: 0 done, 2 bad arguments, 101 stopped by a failure (see standard error).\n";

// A write to a closed reader must fail like any other write rather than kill
// the process, and the standard descriptors must not be taken by files we open.
void prepare_process() {
  ::signal(SIGPIPE, SIG_IGN);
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

}  // namespace

int main(int argc, char** argv) {
  prepare_process();
  if (argc > 2) {
    write_fully(STDERR_FILENO, "prune_fields: too many arguments\n" + std::string(usage_line));
    return usage_exit_status;
  }
  if (argc == 2) {
    std::string_view argument = argv[1];
    if (argument == "--help" || argument == "-h") {
      return print_or_die(std::string(usage_line) + std::string(help_text));
    }
    if (argument == "--version") return print_or_die("prune_fields " PRUNE_FIELDS_VERSION "\n");
    write_fully(STDERR_FILENO, "prune_fields: unknown argument '" + std::string(argument) + "'\n" +
                                   std::string(usage_line));
    return usage_exit_status;
  }
  int status = fatal_exit_status;
  if (int error = run_with_big_stack([&status] { status = run_prune_fields(); })) {
    die("cannot start the worker thread: " + describe_os_error(error));
  }
  return status;
}
