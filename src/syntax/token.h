// Tokens of Rust source text: a flat array of small records, one per token.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/huge_page_allocator.h"
#include "base/index.h"

namespace syntax {

// Which language edition's lexical and grammatical rules apply. The tool knows no
// edition, so callers try several (see parse_any_edition).
enum class Edition : uint8_t { e2015, e2018, e2021, e2024 };

enum class TokenKind : uint8_t {
#define SYNTAX_TOKEN(name) name,
#include "syntax/token_kinds.def"
};

std::string_view token_kind_name(TokenKind kind);

// The literal kinds are listed together, from lit_int to lit_c_str.
inline bool is_literal_kind(TokenKind kind) {
  return kind >= TokenKind::lit_int && kind <= TokenKind::lit_c_str;
}
static_assert(static_cast<int>(TokenKind::lit_c_str) - static_cast<int>(TokenKind::lit_int) == 6);

// Whether `kind` is one of `kinds`: one test against a mask. Kinds fit in 64 bits.
template <class... Kinds>
constexpr uint64_t token_kind_mask(Kinds... kinds) {
  return ((uint64_t{1} << static_cast<unsigned>(kinds)) | ...);
}
inline bool token_kind_in(TokenKind kind, uint64_t mask) {
  return (mask >> static_cast<unsigned>(kind)) & 1;
}
inline constexpr size_t token_kind_count = 0
#define SYNTAX_TOKEN(name) +1
#include "syntax/token_kinds.def"
    ;
static_assert(token_kind_count <= 64);

// How a token of this kind is written: the character for punctuation, otherwise the kind's
// name. For messages ("expected `;`").
std::string_view spelling(TokenKind kind);

// Opening and closing delimiters, from token_kinds.def.
constexpr bool is_open_delimiter(TokenKind kind) {
  switch (kind) {
#define SYNTAX_TOKEN(name)
#define SYNTAX_OPEN(name, text, close) case TokenKind::name:
#include "syntax/token_kinds.def"
    return true;
    default:
      return false;
  }
}
constexpr bool is_close_delimiter(TokenKind kind) {
  switch (kind) {
#define SYNTAX_TOKEN(name)
#define SYNTAX_CLOSE(name, text, open) case TokenKind::name:
#include "syntax/token_kinds.def"
    return true;
    default:
      return false;
  }
}
// The kind that closes an opening delimiter, or that a closing one closes; any other kind
// is its own partner.
constexpr TokenKind delimiter_partner(TokenKind kind) {
  switch (kind) {
#define SYNTAX_TOKEN(name)
#define SYNTAX_OPEN(name, text, close) \
  case TokenKind::name:                \
    return TokenKind::close;
#define SYNTAX_CLOSE(name, text, open) \
  case TokenKind::name:                \
    return TokenKind::open;
#include "syntax/token_kinds.def"
    default:
      return kind;
  }
}
// Each delimiter's partner is a delimiter of the other side.
#define SYNTAX_TOKEN(name)
#define SYNTAX_OPEN(name, text, close) \
  static_assert(is_close_delimiter(TokenKind::close), #name " closes with a closing delimiter");
#define SYNTAX_CLOSE(name, text, open) \
  static_assert(is_open_delimiter(TokenKind::open), #name " closes an opening delimiter");
#include "syntax/token_kinds.def"

// Keywords, strict, reserved and weak; `none` for any other identifier. Raw
// identifiers (r#fn) always carry `none`.
// clang-format off
#define SYNTAX_KEYWORDS(X)                                                                      \
  X(as_, "as") X(break_, "break") X(const_, "const") X(continue_, "continue") X(crate_, "crate")   \
  X(else_, "else") X(enum_, "enum") X(extern_, "extern") X(false_, "false") X(fn_, "fn")         \
  X(for_, "for") X(if_, "if") X(impl_, "impl") X(in_, "in") X(let_, "let") X(loop_, "loop")      \
  X(match_, "match") X(mod_, "mod") X(move_, "move") X(mut_, "mut") X(pub_, "pub")              \
  X(ref_, "ref") X(return_, "return") X(self_value, "self") X(self_type, "Self")                  \
  X(static_, "static") X(struct_, "struct") X(super_, "super") X(trait_, "trait")                \
  X(true_, "true") X(type_, "type") X(unsafe_, "unsafe") X(use_, "use") X(where_, "where")       \
  X(while_, "while") X(async_, "async") X(await_, "await") X(dyn_, "dyn") X(abstract_, "abstract") \
  X(become_, "become") X(box_, "box") X(do_, "do") X(final_, "final") X(macro_, "macro")         \
  X(override_, "override") X(priv_, "priv") X(typeof_, "typeof") X(unsized_, "unsized")          \
  X(virtual_, "virtual") X(yield_, "yield") X(try_, "try") X(gen_, "gen") X(union_, "union")     \
  X(auto_, "auto") X(default_, "default") X(macro_rules_, "macro_rules") X(raw_, "raw")          \
  X(safe_, "safe") X(underscore, "_")
// clang-format on

enum class Keyword : uint8_t {
  none,
#define X(name, text) name,
  SYNTAX_KEYWORDS(X)
#undef X
};

// `begin` is a byte offset into the source text and the token spans `length` bytes, or
// more when `length` is `long_length`: such a token's end is kept by its TokenList (ask the
// list for any token's end). Punctuation is one character per token: whether two tokens
// form `::` or `>>` is decided by the parser (they are joint when one ends where the next
// begins). Eight bytes: the token array is the front end's largest allocation.
struct Token {
  static constexpr uint16_t long_length = 0xFFFF;

  uint32_t begin;
  uint16_t length;  // at most long_length
  TokenKind kind;
  Keyword keyword;

  bool is_long() const { return length == long_length; }
};
static_assert(sizeof(Token) == 8);

// A token's place in its TokenList.
using TokenIndex = base::Index<Token>;

// The name an identifier stands for, as the compiler reads it: `r#peak_memory` is `peak_memory`.
inline std::string_view bare_name(std::string_view identifier) {
  return identifier.starts_with("r#") ? identifier.substr(2) : identifier;
}

// Another place a syntax error is about (an unclosed opener, say), and what to say beside it.
struct SyntaxLabel {
  uint32_t offset = 0;
  std::string text;
  bool primary = false;  // marked as the error's own place is (`^`), not as a side note (`-`)
  bool operator==(const SyntaxLabel&) const = default;
};

// A syntax error: where the offending text begins and what is wrong with it.
struct SyntaxError {
  uint32_t offset = 0;
  std::string message;
  std::string label{};  // beside the offending text, when not empty
  std::vector<SyntaxLabel> others{};
};

using TokenArray = std::vector<Token, base::HugePageAllocator<Token>>;

struct TokenList {
  TokenArray tokens;  // always ends with one `eof` token
  // The ends of the tokens of long_length bytes or more, in source order. Keyed by `begin`, so
  // a token alone finds its entry; such tokens (long literals, comments) are rare.
  struct LongTokenEnd {
    uint32_t begin;
    uint32_t end;
  };
  std::vector<LongTokenEnd> long_token_ends;

  // One past the token's last byte. `token` must be one of this list's tokens.
  uint32_t end_of(const Token& token) const {
    if (!token.is_long()) [[likely]]
      return token.begin + token.length;
    return long_token_end(token.begin);
  }
  std::string_view text_of(const Token& token, std::string_view source) const {
    return source.substr(token.begin, end_of(token) - token.begin);
  }

  // Appends a token; tokens come in source order.
  void push(uint32_t begin, uint32_t end, TokenKind kind, Keyword keyword = Keyword::none) {
    const uint32_t length = end - begin;
    if (length >= Token::long_length) [[unlikely]] {
      push_long(begin, end, kind, keyword);
      return;
    }
    tokens.push_back(Token{begin, static_cast<uint16_t>(length), kind, keyword});
  }
  void clear() {
    tokens.clear();
    long_token_ends.clear();
  }

 private:
  uint32_t long_token_end(uint32_t begin) const;
  void push_long(uint32_t begin, uint32_t end, TokenKind kind, Keyword keyword);
};

}  // namespace syntax
