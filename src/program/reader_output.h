// Output that a reader may stop reading half way (a dry run's diff, the leftovers piped into
// `head` or a pager that quits): its end is not a failure of the run.
#pragma once

#include <string_view>

// Writes `text` to standard output. When the reader has gone (EPIPE), the process ends
// quietly as git does in that case: killed by SIGPIPE, status 141 in a shell. Any other
// failure is fatal, with a message that names `what` was being written.
void write_for_reader(std::string_view text, std::string_view what);
