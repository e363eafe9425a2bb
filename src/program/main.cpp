// prune_fields: deletes four retired fields of MidRegion and MidOperation from
// the tracked Rust sources under crates/ and device/. Entry point and arguments.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "base/big_stack.h"
#include "program/diagnostics.h"
#include "program/interruption.h"
#include "program/json_reporter.h"
#include "program/reporter.h"
#include "program/run.h"

namespace {

constexpr std::string_view usage_line =
    "usage: prune_fields [--dry-run] [--tidy] [--in-macros] [--keep-going] [-j N]\n"
    "                    [--message-format=human|json]\n"
    "       prune_fields --leftovers [--keep-going] [-j N] [--message-format=human|json]\n"
    "       prune_fields --help | --version\n";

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
    "  --dry-run        write nothing; print the changes as a unified diff (which\n"
    "                   git apply takes), then \"would update N files\"\n"
    "  --tidy           also delete what the removals would leave behind: the lines\n"
    "                   of a field that stood on lines of its own (with its trailing\n"
    "                   // comment, and one of two blank lines around it), the\n"
    "                   blanks around a field, the comma before a last field\n"
    "  --in-macros      also remove the fields in the arguments of macro invocations\n"
    "                   that read as a list of expressions (vec![..], assert_eq!(..),\n"
    "                   format!(..)) or of items (pin_project! { .. }, pass-through\n"
    "                   wrappers); each such argument list must still read so\n"
    "                   afterwards. Macro definitions are never edited.\n"
    "  --keep-going     report a file that does not parse, or would not after the\n"
    "                   removals, leave it unchanged and go on with the next; with\n"
    "                   --dry-run, lists every such file in one pass\n"
    "  --leftovers      write nothing; list the places that still name a removed\n"
    "                   field where the tool does not edit (patterns, literals and\n"
    "                   definitions in macros, Self literals, field accesses), then\n"
    "                   \"N places still name a removed field\"\n"
    "  -j, --jobs N     read and prune files on N threads (default: one for each\n"
    "                   CPU the process may run on; 1 does one file at a time).\n"
    "                   What is written and printed is the same for every N.\n"
    "  --message-format=json\n"
    "                   print each warning, error and leftover as one line of JSON\n"
    "                   in the form rustc --error-format=json writes, on the stream\n"
    "                   its text goes to (\"rendered\" holds that text); the summary\n"
    "                   line and the dry run's diff stay as they are. The default is\n"
    "                   --message-format=human.\n"
    "  -h, --help       print this text\n"
    "  --version        print the version\n"
    "\n"
    "Warnings at the end of a run (also of --dry-run and --leftovers), on standard\n"
    "error, each at the place it is about:\n"
    "  - a field removed from struct literals but from no struct definition: the\n"
    "    definition is not among the files edited, and the literals will not compile\n"
    "  - a definition of MidRegion or MidOperation inside a macro that the run does\n"
    "    not edit (--leftovers lists its fields instead)\n"
    "  - `use .. as MidRegion`, `type MidRegion = ..` in a file whose literals lost\n"
    "    fields, or an enum variant or union of that name with such a field: the\n"
    "    literals may build that other type\n"
    "  - a generic parameter of a pruned definition that no field left names (E0392)\n"
    "  - the files rewritten (in a dry run, to be rewritten) over uncommitted changes\n"
    "    of their own, which undoing the run with git checkout would drop too\n"
    "After a run or a dry run, a note counts them and the places that still name a\n"
    "removed field, by kind, with the option that edits each kind.\n"
    "\n"
    "Exit status:\n"
    "  0    done\n"
    "  1    done, but --keep-going left files unchanged, or --leftovers found places\n"
    "  2    bad arguments; nothing was read or written\n"
    "  101  stopped at the first failure, shown on standard error with the file,\n"
    "       line and column; files rewritten before it stay rewritten, later ones\n"
    "       are left untouched; a note says how many were rewritten\n"
    "  141  (in the shell) a dry run or --leftovers whose reader quit early\n"
    "\n"
    "Example, from a clean working tree:\n"
    "  prune_fields --tidy --dry-run | less   # preview\n"
    "  prune_fields --tidy                    # rewrite, for a review-ready diff\n"
    "  git diff                               # review\n"
    "  prune_fields --leftovers               # what is left to migrate by hand\n"
    "  git checkout -- .                      # undo: drops every uncommitted change\n"
    "\n"
    "Environment: diagnostics are in colour when standard error is a terminal, unless\n"
    "NO_COLOR is set and not empty; git is found on PATH. See also man prune_fields.\n";

// A write to a closed reader, or past the file size limit (ulimit -f), must fail
// like any other write rather than kill the process, part-way through a file;
// and the standard descriptors must not be taken by files we open.
void prepare_process() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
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
  reporter().usage_error(Diagnostic{message, std::nullopt, ""}, usage_line);
  return usage_exit_status;
}

enum class MessageFormat { human, json };

std::optional<MessageFormat> message_format_named(std::string_view name) {
  if (name == "human") return MessageFormat::human;
  if (name == "json") return MessageFormat::json;
  return std::nullopt;
}

// The value of a --message-format argument at argv[i] (moving i past a separate value), or
// nothing when argv[i] is not one.
std::optional<std::string_view> message_format_value(int argc, char** argv, int& i) {
  const std::string_view argument = argv[i];
  if (argument.starts_with("--message-format=")) return argument.substr(17);
  if (argument != "--message-format") return std::nullopt;
  if (i + 1 == argc) return std::string_view();
  return argv[++i];
}

// The message format asked for, looked up before the arguments are checked, so that a usage
// error comes in it too.
MessageFormat requested_message_format(int argc, char** argv) {
  MessageFormat format = MessageFormat::human;
  for (int i = 1; i < argc; ++i) {
    std::optional<std::string_view> value = message_format_value(argc, argv, i);
    if (!value) continue;
    if (std::optional<MessageFormat> named = message_format_named(*value)) format = *named;
    break;
  }
  return format;
}

// The options of a run, or the message of a usage error.
struct Arguments {
  RunOptions options;
  std::string error;
};

// A job count: a whole number from 1 to max_jobs, digits only.
std::optional<unsigned> parse_jobs(std::string_view text) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > max_jobs) return std::nullopt;
  return value;
}

// The option an on/off argument sets, or null.
bool* flag_of(std::string_view argument, RunOptions& options) {
  if (argument == "--dry-run") return &options.dry_run;
  if (argument == "--in-macros") return &options.in_macros;
  if (argument == "--tidy") return &options.tidy;
  if (argument == "--keep-going") return &options.keep_going;
  if (argument == "--leftovers") return &options.leftovers;
  return nullptr;
}

Arguments parse_run_arguments(int argc, char** argv) {
  Arguments parsed;
  bool jobs_given = false;
  bool format_given = false;
  for (int i = 1; i < argc && parsed.error.empty(); ++i) {
    const std::string_view argument = argv[i];
    if (bool* flag = flag_of(argument, parsed.options)) {
      if (*flag) parsed.error = std::string(argument) + " is given twice";
      *flag = true;
      continue;
    }
    if (std::optional<std::string_view> format = message_format_value(argc, argv, i)) {
      if (format_given) {
        parsed.error = "--message-format is given twice";
      } else if (!message_format_named(*format)) {
        parsed.error = format->empty() ? "--message-format needs a format: human or json"
                                       : "unknown message format '" + std::string(*format) +
                                             "': give human or json";
      }
      format_given = true;
      continue;
    }
    std::optional<std::string_view> count;
    if (argument == "-j" || argument == "--jobs") {
      if (i + 1 == argc) {
        parsed.error = std::string(argument) + " needs a number of threads";
        break;
      }
      count = argv[++i];
    } else if (argument.starts_with("--jobs=")) {
      count = argument.substr(7);
    } else if (argument.starts_with("-j") && argument.size() > 2 && argument[2] != '-') {
      count = argument.substr(2);
    } else if (argument == "--help" || argument == "-h" || argument == "--version") {
      parsed.error = std::string(argument) + " takes no other arguments";
      break;
    } else {
      parsed.error = "unknown argument '" + std::string(argument) + "'";
      break;
    }
    std::optional<unsigned> jobs = parse_jobs(*count);
    if (jobs_given) {
      parsed.error = "the number of threads is given twice";
    } else if (!jobs) {
      parsed.error = "bad number of threads '" + std::string(*count) +
                     "': give a whole number from 1 to " + std::to_string(max_jobs);
    } else {
      parsed.options.jobs = *jobs;
    }
    jobs_given = true;
  }
  const RunOptions& options = parsed.options;
  if (parsed.error.empty() && options.leftovers && (options.dry_run || options.in_macros)) {
    parsed.error = std::string(options.dry_run ? "--dry-run" : "--in-macros") +
                   " does not go with --leftovers, which " +
                   (options.dry_run ? "writes nothing either" : "looks into macros anyway");
  }
  if (parsed.error.empty() && options.leftovers && options.tidy) {
    parsed.error = "--tidy does not go with --leftovers, which writes nothing";
  }
  return parsed;
}

}  // namespace

int main(int argc, char** argv) {
  prepare_process();
  if (argc == 2) {
    std::string_view argument = argv[1];
    if (argument == "--help" || argument == "-h") {
      return print_or_die(std::string(usage_line) + std::string(help_text));
    }
    if (argument == "--version") return print_or_die("prune_fields " PRUNE_FIELDS_VERSION "\n");
  }
  static JsonReporter json;
  if (requested_message_format(argc, argv) == MessageFormat::json) install_reporter(json);
  Arguments arguments = parse_run_arguments(argc, argv);
  if (!arguments.error.empty()) return usage_error(arguments.error);
  const RunOptions options = arguments.options;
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
