// The warning for a run that git gave no file: most likely it was started below the top of
// the working tree, where crates/ and device/ are not.
#pragma once

#include <string>

// Says where the tool looked (the current directory) and that it is meant to run at the
// top of the working tree, `toplevel`.
void warn_nothing_listed(const std::string& toplevel);
