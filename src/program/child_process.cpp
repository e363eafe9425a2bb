// posix_spawnp reports a failed exec (ENOENT for a program not on PATH) as its
// own result, so no fork-and-report channel is needed.
#include "program/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

extern char** environ;

namespace {

// Closes the descriptors it holds when it goes out of scope.
struct Descriptors {
  int out_read = -1, out_write = -1, err_read = -1, err_write = -1;
  ~Descriptors() {
    for (int fd : {out_read, out_write, err_read, err_write}) {
      if (fd >= 0) ::close(fd);
    }
  }
};

// The child's attributes: SIGPIPE and SIGXFSZ back at their default action, since
// an ignored signal would stay ignored across exec, and no signal blocked.
struct SpawnAttributes {
  posix_spawnattr_t value;
  bool initialized = false;
  int error = 0;

  SpawnAttributes() {
    error = posix_spawnattr_init(&value);
    if (error != 0) return;
    initialized = true;
    sigset_t default_signals;
    sigemptyset(&default_signals);
    sigaddset(&default_signals, SIGPIPE);
    sigaddset(&default_signals, SIGXFSZ);
    error = posix_spawnattr_setsigdefault(&value, &default_signals);
    // Nor does git inherit a signal mask: whatever thread starts it, it gets none.
    sigset_t no_signals;
    sigemptyset(&no_signals);
    if (error == 0) error = posix_spawnattr_setsigmask(&value, &no_signals);
    if (error == 0) {
      error = posix_spawnattr_setflags(&value, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
  }
  ~SpawnAttributes() {
    if (initialized) posix_spawnattr_destroy(&value);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

// The child's standard streams: stdin on /dev/null, stdout and stderr on the pipes.
struct SpawnFileActions {
  posix_spawn_file_actions_t value;
  bool initialized = false;
  int error = 0;

  explicit SpawnFileActions(const Descriptors& fds) {
    error = posix_spawn_file_actions_init(&value);
    if (error != 0) return;
    initialized = true;
    error = posix_spawn_file_actions_addopen(&value, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (error == 0) error = posix_spawn_file_actions_adddup2(&value, fds.out_write, STDOUT_FILENO);
    if (error == 0) error = posix_spawn_file_actions_adddup2(&value, fds.err_write, STDERR_FILENO);
  }
  ~SpawnFileActions() {
    if (initialized) posix_spawn_file_actions_destroy(&value);
  }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;
};

// Reads whatever is ready on `fd` into `sink`. Returns false at end of stream;
// sets `error` when the read fails.
bool read_available(int fd, std::string& sink, int& error) {
  char buffer[65536];
  for (;;) {
    ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count > 0) {
      sink.append(buffer, static_cast<size_t>(count));
      return true;
    }
    if (count == 0) return false;
    if (errno == EINTR) continue;
    error = errno;
    return false;
  }
}

// Drains both pipes at the same time so that neither can fill up and stall the child.
int drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd polled[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_streams = 2;
  while (open_streams > 0) {
    if (::poll(polled, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    for (int i = 0; i < 2; ++i) {
      if (polled[i].fd < 0 || polled[i].revents == 0) continue;
      int error = 0;
      if (!read_available(polled[i].fd, *sinks[i], error)) {
        if (error != 0) return error;
        polled[i].fd = -1;  // poll ignores negative descriptors
        --open_streams;
      }
    }
  }
  return 0;
}

ChildRun failed(ChildRun& run, std::string_view step, int error) {
  run.error = error;
  run.failed_step = step;
  return std::move(run);
}

int wait_for(pid_t pid, int& status) {
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

bool ChildRun::exited_successfully() const {
  return error == 0 && WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
}

std::string ChildRun::describe_status() const {
  if (WIFEXITED(wait_status)) return "exit status " + std::to_string(WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) return "killed by signal " + std::to_string(WTERMSIG(wait_status));
  return "wait status " + std::to_string(wait_status);
}

ChildRun run_child(const std::string& program, const std::vector<std::string>& args) {
  ChildRun run;
  Descriptors fds;
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return failed(run, "start", errno);
  fds.out_read = out_pipe[0];
  fds.out_write = out_pipe[1];
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return failed(run, "start", errno);
  fds.err_read = err_pipe[0];
  fds.err_write = err_pipe[1];

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  SpawnAttributes attributes;
  SpawnFileActions actions(fds);
  pid_t pid = -1;
  int error = attributes.error != 0 ? attributes.error : actions.error;
  if (error == 0) {
    error = posix_spawnp(&pid, program.c_str(), &actions.value, &attributes.value, argv.data(),
                         environ);
  }
  if (error != 0) return failed(run, "start", error);
  // Our copies of the write ends must go, or the pipes never report their end.
  ::close(fds.out_write);
  ::close(fds.err_write);
  fds.out_write = fds.err_write = -1;

  int drain_error = drain(fds.out_read, fds.err_read, run.out, run.err);
  if (drain_error != 0) {
    // Closing the read ends lets a child still writing end, so it can be reaped.
    ::close(fds.out_read);
    ::close(fds.err_read);
    fds.out_read = fds.err_read = -1;
  }
  int wait_error = wait_for(pid, run.wait_status);
  if (drain_error != 0) return failed(run, "read the output of", drain_error);
  if (wait_error != 0) return failed(run, "wait for", wait_error);
  return run;
}
