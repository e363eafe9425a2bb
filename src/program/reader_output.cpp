// SIGPIPE is ignored for the whole run so that every other write fails with an error; here it
// is let through on purpose, so that the shell sees the same as for `git diff | head`.
#include "program/reader_output.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "program/diagnostics.h"

void write_for_reader(std::string_view text, std::string_view what) {
  const int error = write_fully(STDOUT_FILENO, text);
  if (error == 0) return;
  if (error == EPIPE) {
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
    ::raise(SIGPIPE);
    ::_exit(128 + SIGPIPE);
  }
  die("cannot write " + std::string(what) + " to standard output: " + describe_os_error(error));
}
