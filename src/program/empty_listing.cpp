// A warning, not an error: a tree may have no Rust sources left to look at, and "updated 0
// files" is then the right answer.
#include "program/empty_listing.h"

#include <unistd.h>

#include <climits>

#include "program/diagnostics.h"

void warn_nothing_listed(const std::string& toplevel) {
  char buffer[PATH_MAX];
  const std::string here = ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : ".";
  std::string message = "git lists no tracked .rs file under crates/ or device/ of " + here;
  if (here == toplevel) {
    message += " (the top of the working tree)";
  } else {
    message += "; prune_fields is meant to run at the top of the working tree, " + toplevel;
  }
  warn(message);
}
