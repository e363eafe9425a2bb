// What git says about the working tree: the Rust sources it tracks under
// crates/ and device/, and the top directory. Any failure of git is fatal.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The tracked paths under crates/ and device/ that end in ".rs", in git's order.
std::vector<std::string> list_rust_sources();

// The working tree's top directory, with links resolved.
std::string find_toplevel();

// The paths in git's listing that end in ".rs", in order. Lines end at LF; a CR
// just before the LF is dropped; text after the last LF is a final line. A name
// git prints quoted (a tab, a quote, a byte outside ASCII) is unquoted first.
std::vector<std::string> rust_source_paths(std::string_view listing);

// A path as git quotes it, C-style inside double quotes, back to its bytes; none
// when `line` is not a well-formed quoted name.
std::optional<std::string> unquote_git_path(std::string_view line);
