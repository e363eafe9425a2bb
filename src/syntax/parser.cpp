// Parser core: tokens, errors, tree building, attributes, token trees and the entry points.
#include "syntax/parser.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "base/huge_page_allocator.h"
#include "syntax/lexer.h"
#include "syntax/parser_internal.h"

namespace syntax {

namespace {

template <class... Keywords>
constexpr uint64_t keyword_mask(Keywords... keywords) {
  return ((uint64_t{1} << static_cast<unsigned>(keywords)) | ...);
}
#define X(name, text) +1
static_assert(1 SYNTAX_KEYWORDS(X) <= 64, "keyword masks need a bit per keyword");
#undef X

// Weak keywords, and the keywords of later editions, are names where they are not keywords.
uint64_t keywords_usable_as_names(Edition edition) {
  uint64_t mask = keyword_mask(Keyword::none, Keyword::union_, Keyword::auto_, Keyword::default_,
                               Keyword::macro_rules_, Keyword::raw_, Keyword::safe_);
  if (edition == Edition::e2015)
    mask |= keyword_mask(Keyword::async_, Keyword::await_, Keyword::dyn_, Keyword::try_);
  if (edition != Edition::e2024) mask |= keyword_mask(Keyword::gen_);
  return mask;
}

}  // namespace

Parser::Parser(std::string_view source, const TokenList& padded_tokens, Edition edition,
               size_t node_capacity)
    : source_(source),
      token_list_(padded_tokens),
      tokens_(padded_tokens.tokens.data()),
      last_(static_cast<uint32_t>(padded_tokens.tokens.size() - 1 - lookahead_padding)),
      edition_(edition),
      name_keywords_(keywords_usable_as_names(edition)),
      segment_keywords_(name_keywords_ | keyword_mask(Keyword::self_value, Keyword::self_type,
                                                      Keyword::super_, Keyword::crate_)),
      // Even tables of numbers have a node for every other token.
      nodes_(node_capacity, last_.index / 2) {}

bool integer_has_suffix(std::string_view text) {
  size_t i = 0;
  auto digit = [&](char c) { return (c >= '0' && c <= '9') || c == '_'; };
  auto hex_digit = [&](char c) {
    return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'o' || text[1] == 'b')) {
    bool hex = text[1] == 'x';
    i = 2;
    while (i < text.size() && (hex ? hex_digit(text[i]) : digit(text[i]))) ++i;
  } else {
    while (i < text.size() && digit(text[i])) ++i;
  }
  return i < text.size();
}

// As rustc describes a token it did not expect: keywords of the edition, `_`, doc comments and
// the end of the file by what they are, anything else by its text.
std::string Parser::quote_current() const {
  if (at_eof()) return "`<eof>`";
  std::string_view t = text();
  if (t.size() > 40) t = t.substr(0, 40);
  return "`" + std::string(t) + "`";
}

std::string Parser::describe_current() const {
  const std::string quoted = quote_current();
  if (at_eof()) return quoted;
  if (kind() == TokenKind::outer_doc || kind() == TokenKind::inner_doc)
    return "doc comment " + quoted;
  const Keyword k = kind() == TokenKind::ident ? peek().keyword : Keyword::none;
  if (k == Keyword::none || is_weak_or_edition_keyword(k)) return quoted;
  if (k == Keyword::underscore) return "reserved identifier " + quoted;
  if (keyword_in(k, keyword_mask(Keyword::abstract_, Keyword::become_, Keyword::box_, Keyword::do_,
                                 Keyword::final_, Keyword::macro_, Keyword::override_,
                                 Keyword::priv_, Keyword::typeof_, Keyword::unsized_,
                                 Keyword::virtual_, Keyword::yield_, Keyword::try_, Keyword::gen_)))
    return "reserved keyword " + quoted;
  return "keyword " + quoted;
}

void Parser::fail_at(uint32_t offset, std::string message) const {
  throw ParseFailure{SyntaxError{offset, std::move(message)}};
}

// At the end of the file rustc points at the last token instead.
void Parser::fail(std::string message) const {
  fail_at(at_eof() && pos_ > TokenIndex(0) ? token_at(pos_ - 1).begin : peek().begin,
          std::move(message));
}

void Parser::fail_expected(std::string_view what) const {
  fail("expected " + std::string(what) + ", found " + describe_current());
}

void Parser::fail_too_deep() const {
  fail("nesting deeper than " + std::to_string(max_nesting_depth) + " levels is not supported");
}

void Parser::fail_expected_token(TokenKind k) const {
  fail_expected("`" + std::string(spelling(k)) + "`");
}

void Parser::expect_keyword(Keyword k) {
  if (eat_keyword(k)) return;
  static constexpr std::string_view spelled[] = {"",
#define X(name, text) text,
                                                 SYNTAX_KEYWORDS(X)
#undef X
  };
  fail_expected("`" + std::string(spelled[static_cast<int>(k)]) + "`");
}

// Lifetimes and labels may not be named after a reserved keyword: `'fn`, `'async` (from 2018).
bool Parser::lifetime_names_keyword(bool label) const {
  if (kind() != TokenKind::lifetime) return false;  // raw lifetimes `'r#fn` are fine
  Keyword k = keyword_spelled(text().substr(1));
  if (!label && (k == Keyword::static_ || k == Keyword::underscore)) return false;
  return k != Keyword::none && !is_weak_or_edition_keyword(k);
}

// Lifetime = LIFETIME_OR_LABEL
//          | `'static`
//          | `'_`
void Parser::parse_lifetime() {
  if (lifetime_names_keyword(false)) fail("lifetimes cannot use keyword names");
  token_node(NodeKind::lifetime);
}

void Parser::check_label_name() const {
  if (lifetime_names_keyword(true)) fail("invalid label name " + describe_current());
}

// LabelReference = LIFETIME_OR_LABEL        not named after a reserved keyword
void Parser::parse_label_reference() {
  check_label_name();
  token_node(NodeKind::lifetime);
}

void Parser::expect_path_sep() {
  if (!at_path_sep()) fail_expected("`::`");
  bump_n(2);
}

// Huge pages only where the expected nodes go: the capacity is twice what most files need, and
// a huge page partly written holds all its 2 MiB.
void NodeArray::allocate(size_t capacity, size_t expected) {
  storage_ = static_cast<PostorderNode*>(
      base::allocate_array(capacity * sizeof(PostorderNode), expected * sizeof(PostorderNode)));
  capacity_ = capacity;
  expected_ = expected;
}

void NodeArray::grow() {
  PostorderNode* const old = storage_;
  const size_t old_capacity = capacity_;
  const size_t old_expected = expected_;
  allocate(capacity_ * 2 + 16, size_);  // the nodes copied at least
  std::copy(old, old + size_, storage_);
  base::free_array(old, old_capacity * sizeof(PostorderNode), old_expected * sizeof(PostorderNode));
}

// ---------------------------------------------------------------------------------------------
// Attributes

// Attribute = `#` `!`? `[` `unsafe`? `(`? SimplePath AttrInput `)`? `]`
//           | DocComment
//   #[derive(Debug)]  #![allow(x)]  #[doc = "x"]  #[unsafe(no_mangle)]
void Parser::parse_attribute(bool inner) {
  Marker m = start();
  if (at(TokenKind::outer_doc) || at(TokenKind::inner_doc)) {
    bump();
    finish(m, NodeKind::attribute);
    return;
  }
  bump();             // #
  if (inner) bump();  // !
  expect(TokenKind::open_bracket);
  bool unsafe_wrapper = false;
  if (at_keyword(Keyword::unsafe_) && kind(1) == TokenKind::open_paren) {
    bump_n(2);
    unsafe_wrapper = true;
  }
  parse_path(PathStyle::module);
  if (at(TokenKind::open_paren) || at(TokenKind::open_bracket) || at(TokenKind::open_brace)) {
    parse_delimited_token_tree();
  } else if (at(TokenKind::eq)) {
    bump();
    parse_expr();
  }
  if (unsafe_wrapper) expect(TokenKind::close_paren);
  expect(TokenKind::close_bracket);
  finish(m, NodeKind::attribute);
}

namespace {

// How each token kind changes the nesting of delimiters.
constexpr std::array<int8_t, 64> delimiter_depth_change = [] {
  std::array<int8_t, 64> change{};
  for (size_t k = 0; k < token_kind_count; ++k) {
    const auto kind = static_cast<TokenKind>(k);
    change[k] = is_open_delimiter(kind) ? 1 : is_close_delimiter(kind) ? -1 : 0;
  }
  return change;
}();

}  // namespace

// DelimTokenTree = `(` TokenTree* `)`
//                | `[` TokenTree* `]`
//                | `{` TokenTree* `}`
// Macro bodies are long runs of tokens with no nodes inside: a tight scan to the matching close.
void Parser::parse_delimited_token_tree() {
  Marker m = start();
  const Token* token = &token_at(pos_);
  int depth = 0;
  // Delimiters are known to be balanced: the lexer checked them.
  do {
    const TokenKind k = token->kind;
    if (k == TokenKind::eof) [[unlikely]] {
      pos_ = TokenIndex(static_cast<uint32_t>(token - tokens_));
      fail("unclosed delimiter");
    }
    depth += delimiter_depth_change[static_cast<size_t>(k)];
    ++token;  // not past `eof`
  } while (depth > 0);
  pos_ = TokenIndex(static_cast<uint32_t>(token - tokens_));
  finish(m, NodeKind::token_tree);
}

// TokenTree = Token        except delimiters
//           | DelimTokenTree
void Parser::parse_token_tree() {
  switch (kind()) {
    case TokenKind::open_paren:
    case TokenKind::open_bracket:
    case TokenKind::open_brace:
      parse_delimited_token_tree();
      return;
    default: {
      Marker m = start();
      bump();
      finish(m, NodeKind::token_tree);
    }
  }
}

// SourceFile = InnerAttribute* Item*
void Parser::parse_source_file() {
  Marker m = start();
  parse_inner_attributes();
  while (!at_eof()) {
    parse_item();
  }
  finish(m, NodeKind::source_file);
}

// Where an item was expected: a path there can only begin a macro invocation, and rustc says
// what may follow the path.
void Parser::fail_no_item() {
  if (!at_path_segment_start()) fail_expected("item");
  while (at_path_segment_start()) {
    bump();
    if (!at_path_sep()) break;
    bump_n(2);
  }
  fail_expected("one of `!` or `::`");
}

// ---------------------------------------------------------------------------------------------
// Entry points

// The parser appends nodes after their children; the tree wants them before.
// A node's preorder index is where its subtree starts in postorder plus its number of
// ancestors. The ancestors of node i are the nodes after it whose subtree starts at or before
// it, so with S(i) the number of nodes whose subtree starts at or before i, node i has
// S(i) - (i + 1) of them and its preorder index is S(i) - size(i). One pass counts where
// subtrees start and a second sums them up as it places the nodes: no branch on the tree's
// shape, which a stack of enclosing subtrees mispredicted at nearly every leaf.
void postorder_to_preorder(const NodeArray& post, decltype(Tree::nodes)& pre) {
  const uint32_t n = static_cast<uint32_t>(post.size());
  pre.resize(n);  // not zeroed: the loop below writes every entry
  // From the array pool, as the nodes are: a fresh page costs more than zeroing it.
  std::vector<uint32_t, base::HugePageAllocator<uint32_t>> counts(n);
  uint32_t* const starts_at = counts.data();
  const PostorderNode* const from = post.data();
  Node* const to = pre.data();
  for (uint32_t i = 0; i < n; ++i) ++starts_at[i + 1 - from[i].subtree_size];
  uint32_t started = 0;
  for (uint32_t i = 0; i < n; ++i) {
    started += starts_at[i];
    const uint32_t size = from[i].subtree_size;
    const uint32_t at = started - size;
    // One copy of the whole record, as the layouts agree, is faster than field by field.
    std::memcpy(&to[at], &from[i], sizeof(Node));
    to[at].subtree_end = NodeId(at + size);
  }
}

namespace {

// Adds the parser's lookahead padding to a token array for as long as it lives.
class PaddedTokens {
 public:
  explicit PaddedTokens(TokenArray& tokens) : tokens_(tokens), count_(tokens.size()) {
    tokens_.resize(count_ + Parser::lookahead_padding, tokens_.back());
  }
  ~PaddedTokens() { tokens_.resize(count_); }
  PaddedTokens(const PaddedTokens&) = delete;
  PaddedTokens& operator=(const PaddedTokens&) = delete;

 private:
  TokenArray& tokens_;
  size_t count_;
};

}  // namespace

namespace {

// With `build_tree` false the postorder nodes the parser needs for itself are
// made but never turned into `out.nodes`, which stays empty.
std::optional<SyntaxError> parse_into(std::string_view source, Edition edition, Tree& out,
                                      bool build_tree) {
  out.source = source;
  out.nodes.clear();
  if (auto error = lex(source, edition, out.tokens)) return error;
  // Real code has about as many nodes as tokens, some files half as many again; growing the
  // array would cost more than reserving twice that. Pages never written cost no memory.
  const size_t node_capacity = out.tokens.tokens.size() * 2 + 64;
  try {
    PaddedTokens padded(out.tokens.tokens);
    Parser parser(source, out.tokens, edition, node_capacity);
    parser.parse_source_file();
    if (build_tree) postorder_to_preorder(parser.nodes(), out.nodes);
  } catch (ParseFailure& failure) {
    return std::move(failure.error);
  }
  return std::nullopt;
}

// The error reported is the first edition's.
std::optional<SyntaxError> parse_into_any_edition(std::string_view source, Tree& out,
                                                  bool build_tree) {
  std::optional<SyntaxError> first;
  for (Edition edition : editions_in_trial_order) {
    std::optional<SyntaxError> error = parse_into(source, edition, out, build_tree);
    if (!error) return std::nullopt;
    if (!first) first = std::move(error);
  }
  return first;
}

}  // namespace

std::optional<SyntaxError> parse(std::string_view source, Edition edition, Tree& out) {
  return parse_into(source, edition, out, true);
}

std::optional<SyntaxError> parse_any_edition(std::string_view source, Tree& out) {
  return parse_into_any_edition(source, out, true);
}

std::optional<SyntaxError> check_any_edition(std::string_view source) {
  Tree tokens_only;
  return parse_into_any_edition(source, tokens_only, false);
}

}  // namespace syntax
