// Parses Rust source text into a syntax tree.
#pragma once

#include <optional>
#include <string_view>

#include "syntax/token.h"
#include "syntax/tree.h"

namespace syntax {

// Nesting deeper than this (delimiters, blocks, expressions, types, patterns,
// modules; one construct may count two or three levels) is reported as an error
// rather than risking the stack. Callers run the parser on a thread with a stack
// of at least 64 MiB (see big_stack.h); the compiler itself gives up far earlier.
inline constexpr int max_nesting_depth = 10000;

// Parses `source` by one edition's rules. On success fills `out` (which refers
// to `source`); on failure returns the first error.
std::optional<SyntaxError> parse(std::string_view source, Edition edition, Tree& out);

// A file is valid when any edition accepts it. Tries 2021 first, then the
// others; when all fail returns the 2021 error.
std::optional<SyntaxError> parse_any_edition(std::string_view source, Tree& out);

// What parse_any_edition returns, without building the tree: for a file that
// only has to be valid.
std::optional<SyntaxError> check_any_edition(std::string_view source);

}  // namespace syntax
