// Turns the bytes of one Rust source file into tokens.
#pragma once

#include <optional>
#include <string_view>

#include "syntax/token.h"

namespace syntax {

// Lexes the whole file as read from disk. A leading byte-order mark, a shebang
// line that does not open an inner attribute, and a frontmatter block are
// skipped; offsets still count from the first byte of `source`. Plain comments
// and whitespace produce no tokens; doc comments produce `outer_doc`/`inner_doc`
// tokens spanning the comment itself. Checks every literal and that delimiters
// are balanced and matched. On success `out` holds the tokens followed by `eof`.
std::optional<SyntaxError> lex(std::string_view source, Edition edition, TokenList& out);

// The keyword `text` spells, or `none`: what the lexer gives an identifier token.
Keyword keyword_spelled(std::string_view text);

}  // namespace syntax
