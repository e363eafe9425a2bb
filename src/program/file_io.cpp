// File access for the per-file loop: no temporary file and no rename, so links,
// ownership and permissions survive a rewrite.
#include "program/file_io.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "program/interruption.h"

namespace {

// Closes a descriptor when it goes out of scope.
struct FileDescriptor {
  int fd;
  explicit FileDescriptor(int descriptor) : fd(descriptor) {}
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
};

int open_retrying(const char* path, int flags) {
  int fd;
  do {
    fd = ::open(path, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Reads up to `size` bytes from offset 0. Returns the count read, or -1.
ssize_t read_from_start(int fd, char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t count = ::pread(fd, buffer + done, size - done, static_cast<off_t>(done));
    if (count < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (count == 0) break;
    done += static_cast<size_t>(count);
  }
  return static_cast<ssize_t>(done);
}

// Writes all of `bytes` at offset 0. Returns 0 or the errno.
int write_from_start(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t count =
        ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(count);
  }
  return 0;
}

int truncate_to(int fd, size_t length) {
  while (::ftruncate(fd, static_cast<off_t>(length)) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int write_whole(int fd, std::string_view bytes) {
  int error = write_from_start(fd, bytes);
  return error != 0 ? error : truncate_to(fd, bytes.size());
}

}  // namespace

bool read_regular_file(const std::string& path, FileText& text,
                       const std::function<void(const RegularFile&)>& opened, bool* final_link) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (final_link ? O_NOFOLLOW : 0);
  FileDescriptor file(open_retrying(path.c_str(), flags));
  if (final_link) *final_link = file.fd < 0 && errno == ELOOP;
  if (file.fd < 0) return false;
  struct stat status;
  if (::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  if (opened) opened({status.st_dev, status.st_ino, static_cast<size_t>(status.st_size)});
  text.resize(static_cast<size_t>(status.st_size));
  ssize_t count = read_from_start(file.fd, text.data(), text.size());
  if (count < 0) return false;
  text.resize(static_cast<size_t>(count));
  return true;
}

std::optional<RewriteFailure> rewrite_in_place(const std::string& path, std::string_view edited,
                                               std::string_view original) {
  // Past the file size limit (ulimit -f) a write fails, however long the file already is: the
  // text would be left half new, half old, and the original could not be put back either.
  struct rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      edited.size() > limit.rlim_cur)
    return RewriteFailure{"write", EFBIG};
  // Until the file is whole again a Ctrl-C waits (the restore below included).
  HeldTermination held;
  // No O_CREAT: the file was just read, and no O_TRUNC: it is cut to length after writing.
  FileDescriptor file(open_retrying(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (file.fd < 0) return RewriteFailure{"open for writing", errno};
  return rewrite_descriptor(file.fd, edited, original);
}

std::optional<RewriteFailure> rewrite_descriptor(int fd, std::string_view edited,
                                                 std::string_view original) {
  int error = write_from_start(fd, edited);
  std::string_view step = "write";
  if (error == 0) {
    error = truncate_to(fd, edited.size());
    step = "truncate";
  }
  if (error == 0) return std::nullopt;
  return RewriteFailure{step, error, true, write_whole(fd, original)};
}
