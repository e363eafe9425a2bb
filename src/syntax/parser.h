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

// The editions a text of no known edition is tried by, in order. 2021 first, as most code is
// written for it, and its error is the one reported. Code it rejects is nearly always older
// code (a later keyword used as a name, a literal prefix), so the older editions come next;
// 2024 accepts little that 2021 does not.
inline constexpr Edition editions_in_trial_order[] = {Edition::e2021, Edition::e2018,
                                                      Edition::e2015, Edition::e2024};

// Parses `source` by one edition's rules. On success fills `out` (which refers
// to `source`); on failure returns the first error.
std::optional<SyntaxError> parse(std::string_view source, Edition edition, Tree& out);

// A file is valid when any edition accepts it. Tries editions_in_trial_order;
// when all fail returns the 2021 error.
std::optional<SyntaxError> parse_any_edition(std::string_view source, Tree& out);

// What parse_any_edition returns, without building the tree: for a file that
// only has to be valid.
std::optional<SyntaxError> check_any_edition(std::string_view source);

}  // namespace syntax
