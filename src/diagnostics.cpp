// Fatal diagnostics go out with write(2) so nothing sits in a buffer when the
// process ends with _exit.
#include "diagnostics.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

struct ErrnoName {
  int number;
  std::string_view name;
};

// The # operator takes the argument before macro expansion, so the string is the symbol "ENOENT"
// while the first member is its number.
#define NAMED(error) \
  ErrnoName {        \
    error, #error    \
  }
// Where the platform gives two names one number, as Linux does with EAGAIN and EWOULDBLOCK, the
// name listed here is the one reported.
constexpr ErrnoName errno_names[] = {
    NAMED(EPERM),     NAMED(ENOENT), NAMED(ESRCH),        NAMED(EINTR),   NAMED(EIO),
    NAMED(ENXIO),     NAMED(E2BIG),  NAMED(ENOEXEC),      NAMED(EBADF),   NAMED(ECHILD),
    NAMED(EAGAIN),    NAMED(ENOMEM), NAMED(EACCES),       NAMED(EFAULT),  NAMED(EBUSY),
    NAMED(EEXIST),    NAMED(EXDEV),  NAMED(ENODEV),       NAMED(ENOTDIR), NAMED(EISDIR),
    NAMED(EINVAL),    NAMED(ENFILE), NAMED(EMFILE),       NAMED(ENOTTY),  NAMED(ETXTBSY),
    NAMED(EFBIG),     NAMED(ENOSPC), NAMED(ESPIPE),       NAMED(EROFS),   NAMED(EMLINK),
    NAMED(EPIPE),     NAMED(ERANGE), NAMED(ENAMETOOLONG), NAMED(ENOSYS),  NAMED(ELOOP),
    NAMED(EOVERFLOW), NAMED(EDQUOT), NAMED(ESTALE),       NAMED(ENOTSUP), NAMED(ECANCELED),
};
#undef NAMED

}  // namespace

std::string_view errno_name(int error) {
  for (const ErrnoName& entry : errno_names) {
    if (entry.number == error) return entry.name;
  }
  return "";
}

std::string describe_os_error(int error) {
  std::string_view name = errno_name(error);
  // A number outside the table still gets its value and the system's text, after "unknown error".
  std::string text(name.empty() ? "unknown error" : name);
  text += " (errno ";
  text += std::to_string(error);
  text += "): ";
  text += std::strerror(error);
  return text;
}

int write_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      // An interrupted call wrote nothing, so the same bytes are tried again.
      if (errno == EINTR) continue;
      return errno;
    }
    // After a short write the loop goes on with the rest: 4 of 10 bytes written leaves 6.
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return 0;
}

namespace {

// The line is joined first so that it normally goes out in one write. The result is ignored, which
// lets die reach _exit even when standard error is closed.
void write_line_to_stderr(std::string_view prefix, std::string_view message) {
  std::string line(prefix);
  line += message;
  line += '\n';
  write_fully(STDERR_FILENO, line);
}

}  // namespace

void die(std::string_view message) {
  write_line_to_stderr("prune_fields: ", message);
  ::_exit(fatal_exit_status);
}

void warn(std::string_view message) {
  write_line_to_stderr("prune_fields: warning: ", message);
}
