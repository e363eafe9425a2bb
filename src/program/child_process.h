// Runs a program found on PATH with stdin on /dev/null and both output streams
// captured, the way the tool runs git.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct ChildRun {
  // 0 when the child was started, drained and awaited; otherwise the errno of
  // the step named by `failed_step` ("start", "read the output of", "wait for").
  int error = 0;
  std::string_view failed_step;
  int wait_status = 0;  // as from waitpid
  std::string out;
  std::string err;

  bool exited_successfully() const;
  // "exit status 128" or "killed by signal 9".
  std::string describe_status() const;
};

// Starts `program` (searched on the inherited PATH) with `args` after its name,
// the working directory and environment inherited, SIGPIPE at its default
// action, and reads both pipes at once until they end, then waits for it.
ChildRun run_child(const std::string& program, const std::vector<std::string>& args);
