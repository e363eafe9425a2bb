// Messages on the standard streams: the fatal diagnostic, warnings, and how an
// operating-system error is described in them.
#pragma once

#include <string>
#include <string_view>

inline constexpr int fatal_exit_status = 101;
inline constexpr int usage_exit_status = 2;

// The symbolic name of an errno value ("ENOENT"), or "" when it is not known.
std::string_view errno_name(int error);

// "ENOENT (errno 2): No such file or directory".
std::string describe_os_error(int error);

// Writes all of `bytes` to `fd`, retrying after interruptions and short writes.
// Returns 0, or the errno of the write that failed.
int write_fully(int fd, std::string_view bytes);

// Writes "prune_fields: MESSAGE" and a line feed to standard error, unbuffered,
// then ends the process with status 101 (also when the message cannot be written).
[[noreturn]] void die(std::string_view message);

// Writes "prune_fields: warning: MESSAGE" and a line feed to standard error.
void warn(std::string_view message);
