// Names of token kinds, for messages and test output.
#include "syntax/token.h"

#include <array>

namespace syntax {

std::string_view token_kind_name(TokenKind kind) {
  static constexpr std::array names = {
#define X(name) std::string_view(#name),
      SYNTAX_TOKEN_KINDS(X)
#undef X
  };
  const auto index = static_cast<size_t>(kind);
  return index < names.size() ? names[index] : std::string_view("unknown");
}

}  // namespace syntax
