// Names and spellings of token kinds, for messages and test output, and the ends of long tokens.
#include "syntax/token.h"

#include <algorithm>
#include <array>

namespace syntax {

std::string_view token_kind_name(TokenKind kind) {
  static constexpr std::array names = {
#define SYNTAX_TOKEN(name) std::string_view(#name),
#include "syntax/token_kinds.def"
  };
  const auto index = static_cast<size_t>(kind);
  return index < names.size() ? names[index] : std::string_view("unknown");
}

std::string_view spelling(TokenKind kind) {
  switch (kind) {
#define SYNTAX_TOKEN(name)
#define SYNTAX_PUNCT(name, text) \
  case TokenKind::name:          \
    return text;
#include "syntax/token_kinds.def"
    default:
      return token_kind_name(kind);
  }
}

uint32_t TokenList::long_token_end(uint32_t begin) const {
  const auto found = std::lower_bound(
      long_token_ends.begin(), long_token_ends.end(), begin,
      [](const LongTokenEnd& entry, uint32_t wanted) { return entry.begin < wanted; });
  return found->end;  // push_long made an entry for every long token
}

void TokenList::push_long(uint32_t begin, uint32_t end, TokenKind kind, Keyword keyword) {
  long_token_ends.push_back(LongTokenEnd{begin, end});
  tokens.push_back(Token{begin, Token::long_length, kind, keyword});
}

}  // namespace syntax
