// Parser core: tokens, errors, tree building, attributes, token trees and the entry points.
#include "syntax/parser.h"

#include <utility>

#include "syntax/lexer.h"
#include "syntax/parser_internal.h"

namespace syntax {

Parser::Parser(std::string_view source, const std::vector<Token>& tokens, Edition edition,
               std::vector<Node>& postorder)
    : source_(source),
      token_vector_(tokens),
      tokens_(tokens.data()),
      last_(static_cast<uint32_t>(tokens.size() - 1)),
      edition_(edition),
      nodes_(postorder) {}

bool Parser::is_weak_or_edition_keyword(Keyword k) const {
  switch (k) {
    case Keyword::none:
    case Keyword::union_:
    case Keyword::auto_:
    case Keyword::default_:
    case Keyword::macro_rules_:
    case Keyword::raw_:
    case Keyword::safe_:
      return true;
    case Keyword::async_:
    case Keyword::await_:
    case Keyword::dyn_:
    case Keyword::try_:
      return edition_ == Edition::e2015;
    case Keyword::gen_:
      return edition_ != Edition::e2024;
    default:
      return false;
  }
}

bool Parser::at_ident(uint32_t n) const {
  const Token& t = peek(n);
  if (t.kind == TokenKind::raw_ident) return true;
  return t.kind == TokenKind::ident && is_weak_or_edition_keyword(t.keyword);
}

bool Parser::at_literal(uint32_t n) const {
  switch (kind(n)) {
    case TokenKind::lit_int:
    case TokenKind::lit_float:
    case TokenKind::lit_char:
    case TokenKind::lit_byte:
    case TokenKind::lit_str:
    case TokenKind::lit_byte_str:
    case TokenKind::lit_c_str:
      return true;
    case TokenKind::ident:
      return keyword(n) == Keyword::true_ || keyword(n) == Keyword::false_;
    default:
      return false;
  }
}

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

std::string Parser::describe_current() const {
  if (at_eof()) return "end of file";
  std::string_view t = text();
  if (t.size() > 40) t = t.substr(0, 40);
  return "`" + std::string(t) + "`";
}

void Parser::fail_at(uint32_t offset, std::string message) const {
  throw ParseFailure{SyntaxError{offset, std::move(message)}};
}

void Parser::fail(std::string message) const { fail_at(peek().begin, std::move(message)); }

void Parser::fail_expected(std::string_view what) const {
  fail("expected " + std::string(what) + ", found " + describe_current());
}

void Parser::fail_too_deep() const {
  fail("nesting deeper than " + std::to_string(max_nesting_depth) + " levels is not supported");
}

namespace {

std::string_view spelling(TokenKind k) {
  switch (k) {
    case TokenKind::semi: return ";";
    case TokenKind::comma: return ",";
    case TokenKind::dot: return ".";
    case TokenKind::open_paren: return "(";
    case TokenKind::close_paren: return ")";
    case TokenKind::open_brace: return "{";
    case TokenKind::close_brace: return "}";
    case TokenKind::open_bracket: return "[";
    case TokenKind::close_bracket: return "]";
    case TokenKind::at: return "@";
    case TokenKind::pound: return "#";
    case TokenKind::tilde: return "~";
    case TokenKind::question: return "?";
    case TokenKind::colon: return ":";
    case TokenKind::dollar: return "$";
    case TokenKind::eq: return "=";
    case TokenKind::bang: return "!";
    case TokenKind::lt: return "<";
    case TokenKind::gt: return ">";
    case TokenKind::minus: return "-";
    case TokenKind::amp: return "&";
    case TokenKind::pipe: return "|";
    case TokenKind::plus: return "+";
    case TokenKind::star: return "*";
    case TokenKind::slash: return "/";
    case TokenKind::caret: return "^";
    case TokenKind::percent: return "%";
    default: return token_kind_name(k);
  }
}

}  // namespace

void Parser::expect(TokenKind k) {
  if (!eat(k)) fail_expected("`" + std::string(spelling(k)) + "`");
}

void Parser::expect_keyword(Keyword k) {
  if (eat_keyword(k)) return;
  static constexpr std::string_view spelled[] = {
      "",
#define X(name, text) text,
      SYNTAX_KEYWORDS(X)
#undef X
  };
  fail_expected("`" + std::string(spelled[static_cast<int>(k)]) + "`");
}

namespace {

Keyword keyword_named(std::string_view name) {
  static constexpr std::pair<std::string_view, Keyword> keywords[] = {
#define X(name, text) {text, Keyword::name},
      SYNTAX_KEYWORDS(X)
#undef X
  };
  for (const auto& [text, keyword] : keywords)
    if (text == name) return keyword;
  return Keyword::none;
}

}  // namespace

// Lifetimes and labels may not be named after a reserved keyword: `'fn`, `'async` (from 2018).
bool Parser::lifetime_names_keyword(bool label) const {
  if (kind() != TokenKind::lifetime) return false;  // raw lifetimes `'r#fn` are fine
  Keyword k = keyword_named(text().substr(1));
  if (!label && (k == Keyword::static_ || k == Keyword::underscore)) return false;
  return k != Keyword::none && !is_weak_or_edition_keyword(k);
}

void Parser::parse_lifetime() {
  if (lifetime_names_keyword(false)) fail("lifetimes cannot use keyword names");
  token_node(NodeKind::lifetime);
}

void Parser::check_label_name() const {
  if (lifetime_names_keyword(true)) fail("invalid label name " + describe_current());
}

void Parser::parse_label_reference() {
  check_label_name();
  token_node(NodeKind::lifetime);
}

void Parser::expect_path_sep() {
  if (!at_path_sep()) fail_expected("`::`");
  bump_n(2);
}

void Parser::grow_and_finish(Marker m, NodeKind k) {
  uint32_t size = static_cast<uint32_t>(nodes_.size()) - m.node_start + 1;
  nodes_.push_back(Node{m.token_start, pos_, size, k});
}

// ---------------------------------------------------------------------------------------------
// Attributes

bool Parser::at_outer_attribute() const {
  return at(TokenKind::outer_doc) ||
         (at(TokenKind::pound) && kind(1) == TokenKind::open_bracket);
}

bool Parser::at_inner_attribute() const {
  return at(TokenKind::inner_doc) ||
         (at(TokenKind::pound) && kind(1) == TokenKind::bang && kind(2) == TokenKind::open_bracket);
}

void Parser::parse_outer_attributes() {
  while (at_outer_attribute()) parse_attribute(false);
}

void Parser::parse_inner_attributes() {
  while (at_inner_attribute()) parse_attribute(true);
}

// Attr <- `#` `!`? `[` `unsafe`? `(`? SimplePath AttrInput `)`? `]` | DocComment
//   #[derive(Debug)]  #![allow(x)]  #[doc = "x"]  #[unsafe(no_mangle)]
void Parser::parse_attribute(bool inner) {
  Marker m = start();
  if (at(TokenKind::outer_doc) || at(TokenKind::inner_doc)) {
    bump();
    finish(m, NodeKind::attribute);
    return;
  }
  bump();  // #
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

void Parser::parse_delimited_token_tree() {
  Marker m = start();
  int depth = 0;
  // Delimiters are known to be balanced: the lexer checked them.
  do {
    switch (kind()) {
      case TokenKind::open_paren:
      case TokenKind::open_bracket:
      case TokenKind::open_brace:
        ++depth;
        break;
      case TokenKind::close_paren:
      case TokenKind::close_bracket:
      case TokenKind::close_brace:
        --depth;
        break;
      case TokenKind::eof:
        fail("unclosed delimiter");
      default:
        break;
    }
    bump();
  } while (depth > 0);
  finish(m, NodeKind::token_tree);
}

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

// SourceFile <- InnerAttr* Item*
void Parser::parse_source_file() {
  Marker m = start();
  parse_inner_attributes();
  while (!at_eof()) {
    Marker item = start();
    parse_outer_attributes();
    if (!opt_item(item, false)) {
      if (item.token_start != pos_) fail_expected("item after attributes");
      fail_expected("item");
    }
  }
  finish(m, NodeKind::source_file);
}

// ---------------------------------------------------------------------------------------------
// Entry points

namespace {

// The parser appends nodes after their children; the tree wants them before.
// A node's preorder index is the number of nodes finished before its subtree
// began (its postorder subtree start) plus its number of ancestors, which one
// backward pass with a stack of enclosing subtree starts supplies.
void postorder_to_preorder(const std::vector<Node>& post, std::vector<Node>& pre) {
  const uint32_t n = static_cast<uint32_t>(post.size());
  pre.resize(n);
  // ancestor_starts[0] is a sentinel below every index, so the pop loop needs no empty check.
  std::vector<uint32_t> ancestor_starts(n + 1);
  uint32_t* top = ancestor_starts.data();
  *top = 0;
  for (uint32_t i = n; i-- > 0;) {
    const Node& node = post[i];
    const uint32_t size = node.subtree_end;
    const uint32_t subtree_start = i + 1 - size;
    while (*top > i) --top;
    const uint32_t at = subtree_start + static_cast<uint32_t>(top - ancestor_starts.data());
    pre[at] = Node{node.token_begin, node.token_end, at + size, node.kind};
    *++top = subtree_start;
  }
}

}  // namespace

std::optional<SyntaxError> parse(std::string_view source, Edition edition, Tree& out) {
  out.source = source;
  out.nodes.clear();
  if (auto error = lex(source, edition, out.tokens)) return error;
  std::vector<Node> postorder;
  // Real code has somewhat fewer nodes than tokens; growing the array would cost more.
  postorder.reserve(out.tokens.tokens.size() + out.tokens.tokens.size() / 4 + 16);
  try {
    Parser parser(source, out.tokens.tokens, edition, postorder);
    parser.parse_source_file();
  } catch (ParseFailure& failure) {
    return std::move(failure.error);
  }
  postorder_to_preorder(postorder, out.nodes);
  return std::nullopt;
}

std::optional<SyntaxError> parse_any_edition(std::string_view source, Tree& out) {
  std::optional<SyntaxError> first = parse(source, Edition::e2021, out);
  if (!first) return std::nullopt;
  for (Edition e : {Edition::e2024, Edition::e2018, Edition::e2015}) {
    if (!parse(source, e, out)) return std::nullopt;
  }
  return first;
}

}  // namespace syntax
