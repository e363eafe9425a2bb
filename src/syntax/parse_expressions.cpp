// Grammar rules for expressions, statements and blocks.
#include <iterator>
#include <string_view>
#include <utility>

#include "syntax/parser_internal.h"

namespace syntax {

bool Parser::at_expr_start(Restrictions restrictions) const {
  switch (kind()) {
    case TokenKind::open_brace:
      return !restrictions.no_struct_literal;
    case TokenKind::bang:
      return at_lone_bang();
    case TokenKind::lit_int:
    case TokenKind::lit_float:
    case TokenKind::lit_char:
    case TokenKind::lit_byte:
    case TokenKind::lit_str:
    case TokenKind::lit_byte_str:
    case TokenKind::lit_c_str:
    case TokenKind::raw_ident:
    case TokenKind::open_paren:
    case TokenKind::open_bracket:
    case TokenKind::pound:
    case TokenKind::lifetime:
    case TokenKind::raw_lifetime:
      return true;
    // Not as the first character of an assignment operator or `<=`: `return -= 1` assigns.
    case TokenKind::minus:
    case TokenKind::star:
    case TokenKind::amp:
    case TokenKind::pipe:
      return !at2(kind(), TokenKind::eq);
    case TokenKind::lt:
      return !at2(TokenKind::lt, TokenKind::eq) &&
             !(at2(TokenKind::lt, TokenKind::lt) && at2(TokenKind::lt, TokenKind::eq, 1));
    case TokenKind::dot:
      return at_dot_dot();
    case TokenKind::colon:
      return at_path_sep();
    case TokenKind::ident:
      break;
    default:
      return false;
  }
  switch (keyword()) {
    case Keyword::as_:
    case Keyword::else_:
    case Keyword::enum_:
    case Keyword::extern_:
    case Keyword::fn_:
    case Keyword::impl_:
    case Keyword::in_:
    case Keyword::mod_:
    case Keyword::pub_:
    case Keyword::struct_:
    case Keyword::trait_:
    case Keyword::type_:
    case Keyword::use_:  // `use || x` only where an expression must follow: `f(use || x)`
    case Keyword::where_:
    case Keyword::mut_:
    case Keyword::ref_:
    // Expressions of their own, yet not where an operand is optional: `return become f()` and
    // `break _` are errors.
    case Keyword::become_:
    case Keyword::underscore:
      return false;
    default:
      return true;
  }
}

namespace {

// The binary operators, and the token runs that begin like one but are not (their precedence is
// `lowest`). The lexer makes one token of each punctuation character, so `>>=` arrives as `>`
// `>` `=`, and an operator of several characters is recognised only when they touch.
struct OperatorRow {
  std::string_view spelling;
  Precedence precedence;
  NodeKind kind = NodeKind::expr_binary;
  bool right_associative = false;
  bool comparison = false;  // comparisons do not chain: `a < b < c` is an error
};

constexpr NodeKind binary = NodeKind::expr_binary;
constexpr NodeKind compound = NodeKind::expr_compound_assign;
using P = Precedence;

// clang-format off
constexpr OperatorRow operator_rows[] = {
    // spelling precedence      node kind                  right  comparison
    {"=",   P::assign,      NodeKind::expr_assign,   true},
    {"+=",  P::assign,      compound,                true},
    {"-=",  P::assign,      compound,                true},
    {"*=",  P::assign,      compound,                true},
    {"/=",  P::assign,      compound,                true},
    {"%=",  P::assign,      compound,                true},
    {"^=",  P::assign,      compound,                true},
    {"&=",  P::assign,      compound,                true},
    {"|=",  P::assign,      compound,                true},
    {"<<=", P::assign,      compound,                true},
    {">>=", P::assign,      compound,                true},
    {"..",  P::range,       NodeKind::expr_range},
    {"..=", P::range,       NodeKind::expr_range},
    {"||",  P::logical_or},
    {"&&",  P::logical_and},
    {"==",  P::compare,     binary,                  false, true},
    {"!=",  P::compare,     binary,                  false, true},
    {"<",   P::compare,     binary,                  false, true},
    {">",   P::compare,     binary,                  false, true},
    {"<=",  P::compare,     binary,                  false, true},
    {">=",  P::compare,     binary,                  false, true},
    {"|",   P::bit_or},
    {"^",   P::bit_xor},
    {"&",   P::bit_and},
    {"<<",  P::shift},
    {">>",  P::shift},
    {"+",   P::sum},
    {"-",   P::sum},
    {"*",   P::product},
    {"/",   P::product},
    {"%",   P::product},
    {"as",  P::cast,        NodeKind::expr_cast},
    {"=>",  P::lowest},  // a match arm's arrow
    {"...", P::lowest},  // the obsolete inclusive range: an error
};
// clang-format on

// A row as the parser matches it: its tokens, and for `as` the keyword.
struct OperatorTokens {
  TokenKind tokens[3] = {};
  Keyword keyword = Keyword::none;
  BinaryOperator op;  // length 0 for the rows that are no operator
};

constexpr TokenKind punctuation_kind(char c) {
  switch (c) {
    case '=':
      return TokenKind::eq;
    case '<':
      return TokenKind::lt;
    case '>':
      return TokenKind::gt;
    case '!':
      return TokenKind::bang;
    case '+':
      return TokenKind::plus;
    case '-':
      return TokenKind::minus;
    case '*':
      return TokenKind::star;
    case '/':
      return TokenKind::slash;
    case '%':
      return TokenKind::percent;
    case '^':
      return TokenKind::caret;
    case '&':
      return TokenKind::amp;
    case '|':
      return TokenKind::pipe;
    case '.':
      return TokenKind::dot;
    default:
      throw "not an operator character";
  }
}

constexpr size_t operator_count = std::size(operator_rows);

// The rows grouped by first token, the longest spelling first within a group, so the first
// match is the longest (`<<=` before `<<` before `<`).
struct OperatorTable {
  OperatorTokens entries[operator_count] = {};
  uint8_t group_begin[64] = {};  // by first token kind; token kinds fit in 64
  uint8_t group_end[64] = {};
  uint64_t first_tokens = 0;
};

constexpr OperatorTable make_operator_table() {
  OperatorTable table;
  OperatorTokens unsorted[operator_count] = {};
  for (size_t i = 0; i < operator_count; ++i) {
    const OperatorRow& row = operator_rows[i];
    OperatorTokens& e = unsorted[i];
    const uint8_t length = row.spelling == "as" ? 1 : static_cast<uint8_t>(row.spelling.size());
    if (row.spelling == "as") {
      e.tokens[0] = TokenKind::ident;
      e.keyword = Keyword::as_;
    } else {
      for (size_t t = 0; t < length; ++t) e.tokens[t] = punctuation_kind(row.spelling[t]);
    }
    if (row.precedence != Precedence::lowest)  // otherwise length 0: no operator
      e.op =
          BinaryOperator{row.precedence, length, row.kind, row.right_associative, row.comparison};
  }
  auto length_of = [](const OperatorTokens& e) {
    int n = 0;
    while (n < 3 && (n == 0 || e.tokens[n] != TokenKind::eof)) ++n;
    return n;
  };
  size_t out = 0;
  for (unsigned first = 0; first < 64; ++first) {
    table.group_begin[first] = static_cast<uint8_t>(out);
    for (int length = 3; length >= 1; --length)
      for (const OperatorTokens& e : unsorted)
        if (static_cast<unsigned>(e.tokens[0]) == first && length_of(e) == length)
          table.entries[out++] = e;
    table.group_end[first] = static_cast<uint8_t>(out);
    if (table.group_end[first] != table.group_begin[first])
      table.first_tokens |= uint64_t{1} << first;
  }
  if (out != operator_count) throw "an operator row was lost";
  return table;
}

constexpr OperatorTable operator_table = make_operator_table();

}  // namespace

bool Parser::may_be_at_binary_operator() const {
  return token_kind_in(kind(), operator_table.first_tokens);
}

BinaryOperator Parser::binary_operator_at() const {
  const unsigned first = static_cast<unsigned>(kind());
  const bool alone = at_split_remainder();  // `a::<u8>>> b`: the second `>` is no `>>`
  for (unsigned i = operator_table.group_begin[first]; i < operator_table.group_end[first]; ++i) {
    const OperatorTokens& e = operator_table.entries[i];
    if (alone && e.tokens[1] != TokenKind::eof) continue;
    if (e.tokens[1] != TokenKind::eof && !(kind(1) == e.tokens[1] && joint(0))) continue;
    if (e.tokens[2] != TokenKind::eof && !(kind(2) == e.tokens[2] && joint(1))) continue;
    if (e.keyword != Keyword::none && keyword() != e.keyword) continue;
    return e.op;
  }
  return {};
}

// Expression = Prefix BinaryTail* RangeTail?
//            | `..` RangeEnd?
//            | `..=` RangeEnd
// BinaryTail = BinaryOperator Expression
//            | `as` TypeNoBounds
// RangeTail = (`..` | `..=`) RangeEnd?
// by precedence climbing over the operator table. Nothing continues a range at its own level:
// `..z = 2` and `a..b = c` are errors, though a level further out may go on (`x = .. == 1`
// is `(x = ..) == 1`). Reports whether, in statement position, the statement ended after a
// block-like expression, and the `let` operands of a let chain.
ExprEnd Parser::parse_operator_expr(Precedence min, Restrictions restrictions) {
  Nest nest(*this);
  Marker m = start();
  if (at_dot_dot() && !at_dot_dot_dot()) {  // `..`, `..b`, `..=b`
    const bool inclusive = at_dot_dot_eq();
    bump_n(inclusive ? 3 : 2);
    parse_range_end_opt(restrictions, inclusive);
    finish(m, NodeKind::expr_range);
    return {};
  }
  return parse_binary_tail(m, min, restrictions, parse_prefix(restrictions));
}

// The operators after an operand `lhs` that began at `m`.
ExprEnd Parser::parse_binary_tail(Marker m, Precedence min, Restrictions restrictions,
                                  ExprEnd lhs) {
  if (lhs.block_like && restrictions.statement) {
    // `{ 1 } as u8` in statement position: rustc refuses the operators that could only
    // continue the block, and ends the statement before the others (`{ 1 } - 1` is two).
    if (at_block_continuation()) {
      const uint32_t length = binary_operator_at().length;
      const std::string_view op(source_.data() + peek().begin,
                                token_list_.end_of(peek(length - 1)) - peek().begin);
      fail("expected expression, found `" + std::string(op) + "`");
    }
    return {.block_like = true};
  }
  lhs.block_like = false;  // `let` operand at this level: only `&&` may join it
  // Binary operands drop the statement restriction (`x = if c {a} else {b}[0];` indexes the
  // `if`); a range's end keeps it (`..if c {a} else {b}[n];` is an error), as do unary operands.
  const Restrictions operand_restrictions = restrictions.without_statement();
  bool after_comparison = false;
  for (;;) {
    // Most operands are followed by `,`, `)`, `;` or the like: one test settles those.
    if (!may_be_at_binary_operator()) break;
    BinaryOperator op = binary_operator_at();
    if (op.length == 0 || op.precedence < min) break;
    if (lhs.has_let && op.precedence != Precedence::logical_and) {
      if (op.precedence == Precedence::logical_or)
        fail("`||` operators are not supported in let chain conditions");
      fail_at(lhs.let_offset, "expected expression, found `let` statement");
    }
    if (op.is_comparison && after_comparison) fail("comparison operators cannot be chained");
    if (op.length == 1 && at(TokenKind::lt) && kind(1) == TokenKind::minus && joint())
      fail("unexpected token: `<-`");  // the obsolete placement operator, one token
    const bool inclusive_range = op.kind == NodeKind::expr_range && op.length == 3;
    pos_ += op.length;  // operator tokens, never `eof`
    if (op.kind == NodeKind::expr_cast) {
      parse_type(false);
      finish(m, NodeKind::expr_cast);
      if ((at(TokenKind::dot) && !at_dot_dot()) || at(TokenKind::question) ||
          at(TokenKind::open_bracket))
        fail("casts cannot be followed by " + describe_current());
      // `x as T()` is a cast to the type `T()`; after a type that takes no `(`, a call.
      if (at(TokenKind::open_paren)) fail("cast cannot be followed by a function call");
      after_comparison = false;
      continue;
    }
    if (op.kind == NodeKind::expr_range) {
      parse_range_end_opt(restrictions, inclusive_range);
      finish(m, NodeKind::expr_range);
      break;
    }
    Restrictions rhs_restrictions = operand_restrictions;
    if (op.precedence != Precedence::logical_and) rhs_restrictions.allow_let = false;
    Precedence next = op.right_associative
                          ? op.precedence
                          : static_cast<Precedence>(static_cast<int>(op.precedence) + 1);
    const ExprEnd rhs = parse_expr_bp(next, rhs_restrictions);
    if (op.precedence == Precedence::logical_and && (lhs.has_let || rhs.has_let)) {
      if (!lhs.has_let) lhs.let_offset = rhs.let_offset;
      lhs.has_let = true;
      // `let` joined with `&&` is a let chain; match guards had them before the 2024 edition.
      if (edition_ != Edition::e2024 && !restrictions.match_guard)
        fail_at(lhs.let_offset, "let chains are only allowed in Rust 2024 or later");
    }
    finish(m, op.kind);
    after_comparison = op.is_comparison;
  }
  return lhs;
}

// The operators rustc takes as the continuation of a block-like expression it has ended a
// statement with, and so refuses there: `=`, `op=`, `^`, `/`, `%`, `>>`, `<=`, `>`, `>=`, `as`.
bool Parser::at_block_continuation() const {
  if (!may_be_at_binary_operator()) return false;
  const BinaryOperator op = binary_operator_at();
  if (op.length == 0) return false;
  switch (kind()) {
    case TokenKind::caret:
    case TokenKind::slash:
    case TokenKind::percent:
    case TokenKind::gt:     // `>`, `>=`, `>>`, `>>=`
    case TokenKind::ident:  // `as`
      return true;
    case TokenKind::lt:  // `<=`, `<<=`; not `<` or `<<`
      return op.precedence == Precedence::assign || (op.length == 2 && kind(1) == TokenKind::eq);
    default:  // the assignments; not `==`, `!=`, `+`, `-`, `*`, `&`, `|`, `&&`, `||` or ranges
      return op.precedence == Precedence::assign;
  }
}

// LoneOperand = LiteralExpression
//             | PathExpression        of one segment
// What parse_operator_expr makes of a lone operand, without its tests.
void Parser::parse_lone_operand() {
  if (at(TokenKind::ident) && keyword() == Keyword::none) {
    push_one_name_path_as(NodeKind::expr_path);
  } else {
    nodes_.push_back(PostorderNode{pos_, pos_ + 1, 1, NodeKind::expr_literal});
  }
  advance();
}

// RangeEnd = Expression, binding tighter than `||`; required after `..=`
// Never a `let`: `if 1 .. let x = y {}` is refused.
void Parser::parse_range_end_opt(Restrictions restrictions, bool inclusive) {
  if (!at_expr_start(restrictions)) {
    if (inclusive) fail("inclusive range with no end");
    return;
  }
  parse_expr_bp(Precedence::logical_or, restrictions.without_let());
}

// After one of the keywords that may begin a closure.
bool Parser::at_closure_start_with_keyword() const {
  // `for <` opens a closure's binder where it could open generic parameters, even in
  // `for <T>::X in y {}`; `for <T as Tr>::X in y {}` is a loop.
  if (keyword() == Keyword::for_ && at_generic_params(1)) return true;
  const uint32_t n = closure_qualifiers_length(false);
  return n > 0 && kind(n) == TokenKind::pipe;
}

// ClosureQualifiers = `const`? `static`? (`async` `gen`? | `gen`)? (`move` | `use`)?
// `const` only before `static`, a capture mode or the parameters: `const gen ||` is refused.
// `gen` alone begins a gen block, so it qualifies a closure only after a binder or another
// qualifier: `static gen ||`, `for<'a> gen ||`.
uint32_t Parser::closure_qualifiers_length(bool after_binder) const {
  uint32_t n = 0;
  if (at_keyword(Keyword::const_) &&
      (kind(1) == TokenKind::pipe || keyword(1) == Keyword::static_ ||
       keyword(1) == Keyword::move_ || keyword(1) == Keyword::use_)) {
    ++n;
  }
  if (keyword(n) == Keyword::static_) ++n;
  if (keyword(n) == Keyword::async_ && edition_ != Edition::e2015) {
    ++n;
    if (keyword(n) == Keyword::gen_ && edition_ == Edition::e2024) ++n;
  } else if ((after_binder || n > 0) && keyword(n) == Keyword::gen_ && edition_ == Edition::e2024) {
    ++n;
  }
  if (keyword(n) == Keyword::move_ || keyword(n) == Keyword::use_) ++n;
  return n;
}

// UnaryOperand = `..` RangeEnd?
//              | `..=` RangeEnd
//              | Prefix
// A prefix range is an operand too: `-..2` negates `..2`, and `&..2 .. 3` is `(&..2)..3`.
void Parser::parse_unary_operand(Restrictions restrictions) {
  if (!at_dot_dot() || at_dot_dot_dot()) {
    parse_prefix(restrictions);
    return;
  }
  Marker m = start();
  const bool inclusive = at_dot_dot_eq();
  bump_n(inclusive ? 3 : 2);
  parse_range_end_opt(restrictions, inclusive);
  finish(m, NodeKind::expr_range);
}

// Prefix = OuterAttribute* (`-` | `!` | `*`) UnaryOperand
//        | OuterAttribute* `&` (`raw` `const` | `raw` `mut` | `pin` `const` | `pin` `mut` | `mut`)?
//            UnaryOperand
//        | OuterAttribute* ClosureExpression Postfix*
//        | OuterAttribute* LetExpression
//        | OuterAttribute* PrimaryExpression Postfix*
ExprEnd Parser::parse_prefix(Restrictions restrictions) {
  Nest nest(*this);
  const Restrictions outer = std::exchange(restrictions_, restrictions);
  struct Restore {
    Parser& parser;
    Restrictions value;
    ~Restore() { parser.restrictions_ = value; }
  } restore{*this, outer};
  Marker m = start();
  parse_outer_attributes();
  const Restrictions inner = restrictions.without_let();
  switch (kind()) {
    case TokenKind::bang:
      if (!at_lone_bang()) break;
      [[fallthrough]];
    case TokenKind::minus:
    case TokenKind::star:
      bump();
      parse_unary_operand(inner);
      finish(m, NodeKind::expr_unary);
      return {};
    case TokenKind::amp:
      bump();
      // `&raw const x`, `&raw mut x`, `&pin const x`, `&pin mut x`
      if ((keyword(1) == Keyword::const_ || keyword(1) == Keyword::mut_) &&
          (at_keyword(Keyword::raw_) || (at(TokenKind::ident) && text() == "pin"))) {
        bump_n(2);
      } else {
        eat_keyword(Keyword::mut_);
      }
      parse_unary_operand(inner);
      finish(m, NodeKind::expr_ref);
      return {};
    default:
      break;
  }
  if (at_closure_start()) {
    // A closure is a primary: `|| -> T { .. }()` calls it.
    parse_closure(m, inner);
    // `|| -> u8 {}.match {} - 1;` is two statements, as after any postfix `match`.
    return {.block_like = parse_postfix(m, restrictions, false)};
  }
  if (at_keyword(Keyword::let_)) {
    if (!restrictions.allow_let) fail("expected expression, found `let` statement");
    const uint32_t offset = peek().begin;
    parse_let_expr(restrictions);
    finish(m, NodeKind::expr_let);
    // A scrutinee that ends in `..` leaves a postfix `match` to the `let` itself, which rustc
    // takes as an operand like any other: `if let _ = .. .match {} {}`.
    if (at(TokenKind::dot) && keyword(1) == Keyword::match_ && kind(2) == TokenKind::open_brace)
      return {.block_like = parse_postfix(m, restrictions, false)};
    return {.has_let = true, .let_offset = offset};
  }
  // Most operands are paths that begin with a plain identifier (`builtin #` aside), which
  // parse_primary would only reach after testing for everything else.
  const bool plain_path =
      at(TokenKind::ident) && keyword() == Keyword::none && kind(1) != TokenKind::pound;
  bool block_like = false;
  if (plain_path) {
    parse_path_expression(restrictions, m);
  } else {
    block_like = parse_primary(restrictions, m);
  }
  // Most operands have no postfix operator: one test settles those.
  constexpr uint64_t postfix_starts = token_kind_mask(
      TokenKind::question, TokenKind::dot, TokenKind::open_paren, TokenKind::open_bracket);
  if (!token_kind_in(kind(), postfix_starts)) return {.block_like = block_like};
  return {.block_like = parse_postfix(m, restrictions, block_like)};
}

// LetExpression = `let` Pattern `=` Scrutinee
// only in conditions and their `&&` chains; the scrutinee binds tighter than `&&`.
void Parser::parse_let_expr(Restrictions restrictions) {
  bump();
  parse_pattern();
  expect(TokenKind::eq);
  parse_expr_bp(Precedence::compare, restrictions.without_statement().without_let());
}

// ClosureExpression = ClosureQualifiers (`||` | `|` ClosureParams? `|`) Expression
//                   | ClosureQualifiers (`||` | `|` ClosureParams? `|`) `->` Type
//                       BlockExpression
// ClosureQualifiers = ForLifetimes? `const`? `static`? (`async` `gen`? | `gen`)? (`move` | `use`)?
// ClosureParams = ClosureParam (`,` ClosureParam)* `,`?
// ClosureParam = OuterAttribute* PatternNoTopAlt (`:` Type)?
void Parser::parse_closure(Marker m, Restrictions restrictions) {
  const bool binder = at_keyword(Keyword::for_);
  parse_for_binder_opt();
  bump_n(closure_qualifiers_length(binder));
  Marker params = start();
  if (at2(TokenKind::pipe, TokenKind::pipe)) {
    bump_n(2);
  } else {
    expect(TokenKind::pipe);
    while (!at(TokenKind::pipe)) {
      Marker p = start();
      parse_outer_attributes();
      parse_pattern_no_alt();
      if (eat(TokenKind::colon)) parse_type();
      finish(p, NodeKind::param);
      if (!eat(TokenKind::comma)) break;
    }
    expect(TokenKind::pipe);
  }
  finish(params, NodeKind::closure_params);
  if (at_thin_arrow()) {
    parse_ret_type();  // `+` allowed: `|x| -> A + B { x }`
    if (!at(TokenKind::open_brace)) fail_expected("`{`");
    Marker body = start();
    parse_block();
    finish(body, NodeKind::expr_block);
  } else {
    // The body is no statement: `|| {} as u8;` casts the block.
    parse_expr_bp(Precedence::assign, restrictions.without_statement().without_let());
  }
  finish(m, NodeKind::expr_closure);
}

// Label = LIFETIME_OR_LABEL, after `break` and `continue`
void Parser::parse_label_opt() {
  if (at_lifetime()) parse_label_reference();
}

bool Parser::at_block_like_keyword() const {
  switch (keyword()) {
    case Keyword::if_:
    case Keyword::match_:
    case Keyword::loop_:
    case Keyword::while_:
    case Keyword::for_:
      return true;
    case Keyword::unsafe_:
      return kind(1) == TokenKind::open_brace;
    default:
      return false;
  }
}

// PrimaryExpression = LiteralExpression
//                   | GroupedExpression
//                   | TupleExpression
//                   | ArrayExpression
//                   | BlockExpression
//                   | LABEL `:` (BlockExpression | LoopExpression)
//                   | IfExpression
//                   | MatchExpression
//                   | LoopExpression
//                   | `unsafe` BlockExpression
//                   | `const` BlockExpression
//                   | `async` `gen`? (`move` | `use`)? BlockExpression
//                   | `gen` (`move` | `use`)? BlockExpression
//                   | `try` (`bikeshed` Type)? BlockExpression
//                   | (`return` | `yield`) Expression?
//                   | `become` Expression
//                   | `break` Label? Expression?
//                   | `continue` Label?
//                   | `do` `yeet` Expression?
//                   | `_`
//                   | BuiltinExpression
//                   | PathExpression
// `with_attributes` starts at the expression's outer attributes: a struct literal's node
// covers them, as the compiler's span does.
bool Parser::parse_primary(Restrictions restrictions, Marker with_attributes) {
  Marker m = start();
  if (at_literal()) {
    bump();
    finish(m, NodeKind::expr_literal);
    return false;
  }
  switch (kind()) {
    case TokenKind::open_paren:
      parse_paren_or_tuple_expr();
      return false;
    case TokenKind::open_bracket:
      parse_array_or_repeat();
      return false;
    case TokenKind::open_brace:
      parse_block();
      finish(m, NodeKind::expr_block);
      return true;
    case TokenKind::lifetime:
    case TokenKind::raw_lifetime: {
      if (kind(1) != TokenKind::colon || at_path_sep(1)) fail_expected("expression");
      Marker label = start();
      check_label_name();
      bump_n(2);
      finish(label, NodeKind::label);
      if (at(TokenKind::open_brace)) {
        parse_block();
        finish(m, NodeKind::expr_block);
      } else if (at_keyword(Keyword::loop_) || at_keyword(Keyword::while_) ||
                 at_keyword(Keyword::for_)) {
        parse_loop_like(m);
      } else {
        fail_expected("`while`, `for`, `loop` or `{` after a label");
      }
      return true;
    }
    default:
      break;
  }
  switch (keyword()) {
    case Keyword::if_:
      parse_if(m);
      return true;
    case Keyword::match_:
      parse_match(m);
      return true;
    case Keyword::loop_:
    case Keyword::while_:
    case Keyword::for_:
      parse_loop_like(m);
      return true;
    case Keyword::unsafe_:
      bump();
      if (!at(TokenKind::open_brace)) fail_expected("`{`");
      parse_block();
      finish(m, NodeKind::expr_unsafe);
      return true;
    case Keyword::const_:
      if (kind(1) == TokenKind::open_brace) {
        bump();
        parse_block();
        finish(m, NodeKind::expr_const_block);
        return true;
      }
      fail_expected("expression");
    case Keyword::async_:
      if (edition_ == Edition::e2015) break;
      bump();
      if (edition_ == Edition::e2024) eat_keyword(Keyword::gen_);
      eat_keyword(Keyword::move_) || eat_keyword(Keyword::use_);
      if (!at(TokenKind::open_brace)) fail_expected("`{`");
      parse_block();
      finish(m, NodeKind::expr_async);
      return false;  // unlike other blocks, needs a `;` or `,` after it
    case Keyword::gen_:
      if (edition_ != Edition::e2024) break;
      bump();
      eat_keyword(Keyword::move_) || eat_keyword(Keyword::use_);
      if (!at(TokenKind::open_brace)) fail_expected("`{`");
      parse_block();
      finish(m, NodeKind::expr_gen);
      return false;
    case Keyword::try_:
      // TryBlock = `try` (`bikeshed` Type)? BlockExpression      try bikeshed Option<u8> { .. }
      if (edition_ == Edition::e2015) break;
      bump();
      if (at(TokenKind::ident) && keyword() == Keyword::none && text() == "bikeshed") {
        bump();
        parse_type();
      }
      if (!at(TokenKind::open_brace)) fail_expected("`{`");
      parse_block();
      finish(m, NodeKind::expr_try_block);
      return true;
    // The operands of `return`, `yield`, `become`, `break` and `do yeet` are whole expressions,
    // free of the restrictions around them: `if return S { a: 1 } {}` returns a struct literal,
    // and `match return { .. }` returns a block. Only `break` leaves a `{` where struct literals
    // are barred: `if break {} {}`.
    case Keyword::return_:
    case Keyword::yield_:
    case Keyword::become_: {
      Keyword k = keyword();
      bump();
      if (k == Keyword::become_ || at_expr_start({})) parse_expr_bp(Precedence::assign, {});
      finish(m, k == Keyword::return_  ? NodeKind::expr_return
                : k == Keyword::yield_ ? NodeKind::expr_yield
                                       : NodeKind::expr_become);
      return false;
    }
    case Keyword::break_:
      bump();
      parse_label_opt();
      if (at_expr_start(restrictions)) parse_expr_bp(Precedence::assign, {});
      finish(m, NodeKind::expr_break);
      return false;
    case Keyword::continue_:
      bump();
      // rustc takes any name after a bare `continue` for a label without its `'`: even
      // `continue as u8` is refused.
      if (!at_lifetime() && (at(TokenKind::ident) || at(TokenKind::raw_ident)))
        fail("expected a label, found an identifier");
      parse_label_opt();
      finish(m, NodeKind::expr_continue);
      return false;
    case Keyword::do_:
      if (text(1) == "yeet") {
        bump_n(2);
        if (at_expr_start({})) parse_expr_bp(Precedence::assign, {});
        finish(m, NodeKind::expr_yeet);
        return false;
      }
      fail_expected("expression");
    case Keyword::underscore:
      bump();
      finish(m, NodeKind::expr_underscore);
      return false;
    case Keyword::let_:
      fail_expected("expression");
    default:
      break;
  }
  if (at_builtin()) {
    parse_builtin_expr(m);
    return false;
  }
  if (!at_path_start()) fail_expected("expression");
  parse_path_expression(restrictions, with_attributes);
  return false;
}

// PathExpression = PathInExpression
//                | PathInExpression `!` DelimTokenTree
//                | PathInExpression StructExprStruct
// A struct literal is not taken where the restrictions bar it (`if S {}` is a path and a block).
// None is block-like: only a statement that begins with `m! {}` ends after it
// (parse_statement_macro); elsewhere it is an operand, `X => m! {} | Y,` a `|` operation and
// `*m! {}[0]` an index.
void Parser::parse_path_expression(Restrictions restrictions, Marker with_attributes) {
  Marker m = start();
  parse_path(PathStyle::expression);
  if (at(TokenKind::bang) && is_open_delimiter(kind(1))) {
    if (token_at(m.token_start).kind == TokenKind::lt) fail("macros cannot use qualified paths");
    advance();
    parse_delimited_token_tree();
    finish(m, NodeKind::expr_macro);
  } else if (at(TokenKind::open_brace) && !restrictions.no_struct_literal) {
    parse_struct_literal_body();
    finish(with_attributes, NodeKind::expr_struct);
  } else {
    finish(m, NodeKind::expr_path);
  }
}

// Postfix = `?`
//         | `.` DotSuffix
//         | CallParams
//         | `[` Expression `]`
bool Parser::parse_postfix(Marker m, Restrictions restrictions, bool block_like) {
  for (;;) {
    if (block_like && restrictions.statement && !at(TokenKind::dot) && !at(TokenKind::question))
      return true;
    switch (kind()) {
      case TokenKind::question:
        advance();
        finish(m, NodeKind::expr_try);
        break;
      case TokenKind::dot:
        if (at_dot_dot()) return block_like;
        advance();
        // A postfix `match` is block-like: `x.match {} - 1;` is two statements.
        block_like = parse_dot_suffix(m);
        continue;
      case TokenKind::open_paren:
        parse_call_args();
        finish(m, NodeKind::expr_call);
        break;
      case TokenKind::open_bracket:
        advance();
        parse_expr();
        expect(TokenKind::close_bracket);
        finish(m, NodeKind::expr_index);
        break;
      default:
        return block_like;
    }
    block_like = false;
  }
}

// DotSuffix = `await`
//           | `match` MatchBody
//           | `use`
//           | `yield`
//           | IDENTIFIER (`::` GenericArgs)? CallParams
//           | IDENTIFIER
//           | TUPLE_INDEX
// Reports whether the suffix was a `match`.
bool Parser::parse_dot_suffix(Marker m) {
  if (at_keyword(Keyword::await_) && edition_ != Edition::e2015) {
    advance();
    // `x.await()` is refused, as `x.use()` is; `x.await(1)` calls what `x.await` gives.
    if (at(TokenKind::open_paren) && kind(1) == TokenKind::close_paren)
      fail("incorrect use of `await`");
    finish(m, NodeKind::expr_await);
  } else if (at_keyword(Keyword::match_) && kind(1) == TokenKind::open_brace) {
    parse_match_body();
    finish(m, NodeKind::expr_postfix_match);
    return true;
  } else if (at_keyword(Keyword::use_)) {
    bump();
    // `x.use()` is refused; `x.use(1)` calls what `x.use` gives.
    if (at(TokenKind::open_paren) && kind(1) == TokenKind::close_paren)
      fail_at(token_at(pos_ - 1).begin, "incorrect use of `use`");
    finish(m, NodeKind::expr_field);
  } else if (at_keyword(Keyword::yield_)) {  // postfix `x.yield`
    bump();
    finish(m, NodeKind::expr_yield);
  } else if (at_path_segment_start() || at_keyword(Keyword::await_)) {  // `x.f`, also `x.self`
    token_node(NodeKind::name_ref);
    if (at_path_sep() && kind(2) == TokenKind::lt) {
      bump_n(2);
      parse_generic_args();
    }
    if (at(TokenKind::open_paren)) {
      parse_call_args();
      finish(m, NodeKind::expr_method_call);
    } else {
      if (nodes_.back().kind == NodeKind::generic_args)
        fail("field expressions cannot have generic arguments");
      finish(m, NodeKind::expr_field);
    }
  } else if (at(TokenKind::lit_int)) {
    if (integer_has_suffix(text())) fail("suffixes on a tuple index are invalid");
    token_node(NodeKind::name_ref);
    finish(m, NodeKind::expr_field);
  } else if (at(TokenKind::lit_float)) {
    // `x.0.1` arrives as the float `0.1`, `x.0. 1` as `0.` then `1`: both are two indices.
    // The compiler also takes `x.1e5` here, but not a signed exponent or a suffix.
    std::string_view float_text = text();
    for (char c : float_text)
      if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '_'))
        fail("unexpected token: " + describe_current());
    token_node(NodeKind::name_ref);
    finish(m, NodeKind::expr_field);
    if (float_text.back() == '.') return parse_dot_suffix(m);
  } else if (at(TokenKind::ident)) {
    fail_expected("identifier");  // a keyword
  } else {
    fail("unexpected token: " + describe_current());  // rustc's words after a `.`
  }
  return false;
}

// CallParams = `(` (Expression (`,` Expression)* `,`?)? `)`
void Parser::parse_call_args() {
  Marker m = start();
  expect(TokenKind::open_paren);
  while (!at(TokenKind::close_paren)) {
    parse_expr();
    if (at(TokenKind::close_paren)) break;
    if (!eat(TokenKind::comma)) fail_expected("one of `,` or `)`");
  }
  expect(TokenKind::close_paren);
  finish(m, NodeKind::arg_list);
}

// TupleExpression = `(` ((Expression `,`)+ Expression?)? `)`
// GroupedExpression = `(` Expression `)`
void Parser::parse_paren_or_tuple_expr() {
  Marker m = start();
  bump();
  int count = 0;
  bool trailing_comma = false;
  while (!at(TokenKind::close_paren)) {
    parse_expr();
    ++count;
    if (at(TokenKind::close_paren)) {
      trailing_comma = false;
      break;
    }
    if (!eat(TokenKind::comma)) fail_expected("one of `,` or `)`");
    trailing_comma = true;
  }
  expect(TokenKind::close_paren);
  finish(m, count == 1 && !trailing_comma ? NodeKind::expr_paren : NodeKind::expr_tuple);
}

// ArrayExpression = `[` (Expression (`,` Expression)* `,`?)? `]`
//                 | `[` Expression `;` Expression `]`
void Parser::parse_array_or_repeat() {
  Marker m = start();
  bump();
  if (at(TokenKind::close_bracket)) {
    bump();
    finish(m, NodeKind::expr_array);
    return;
  }
  parse_expr();
  if (eat(TokenKind::semi)) {
    parse_expr();
    expect(TokenKind::close_bracket);
    finish(m, NodeKind::expr_array_repeat);
    return;
  }
  while (eat(TokenKind::comma)) {
    if (at(TokenKind::close_bracket)) break;
    parse_expr();
  }
  expect(TokenKind::close_bracket);
  finish(m, NodeKind::expr_array);
}

// StructExprStruct = `{` (StructExprField (`,` StructExprField)* `,`?)? `}`
//                  | `{` (StructExprField `,`)* StructBase `}`
// StructBase = `..` Expression?
void Parser::parse_struct_literal_body() {
  expect(TokenKind::open_brace);
  while (!at(TokenKind::close_brace)) {
    if (at_dot_dot() && !at_dot_dot_eq() && !at_dot_dot_dot()) {
      Marker base = start();
      bump_n(2);
      if (!at(TokenKind::close_brace)) parse_expr();
      finish(base, NodeKind::struct_base);
      if (at(TokenKind::comma)) fail("cannot use a comma after the base struct");
      break;
    }
    parse_field_init();
    if (at(TokenKind::close_brace)) break;
    if (!eat(TokenKind::comma)) fail_after_field_init();
  }
  expect(TokenKind::close_brace);
}

// StructExprField = OuterAttribute* IDENTIFIER
//                 | OuterAttribute* (IDENTIFIER | TUPLE_INDEX) `:` Expression
void Parser::parse_field_init() {
  Marker m = start();
  parse_outer_attributes();
  if (at(TokenKind::lit_int) && kind(1) == TokenKind::colon && !at_path_sep(1)) {
    if (integer_has_suffix(text())) fail("suffixes on a tuple index are invalid");
    token_node(NodeKind::name_ref);
    bump();
    parse_expr();
  } else if (at_ident()) {
    token_node(NodeKind::name_ref);
    if (at(TokenKind::colon) && !at_path_sep()) {
      bump();
      parse_expr();
    }
  } else {
    fail_expected("identifier");
  }
  finish(m, NodeKind::field_init);
}

// IfExpression = `if` Condition BlockExpression
//              | `if` Condition BlockExpression `else` BlockExpression
//              | `if` Condition BlockExpression `else` IfExpression
// Chains of `else if` are parsed in a loop: real code has thousands of them. Neither block takes
// inner attributes.
void Parser::parse_if(Marker m) {
  std::vector<Marker> chain{m};
  for (;;) {
    bump();  // if
    parse_condition();
    if (!at(TokenKind::open_brace)) fail_expected("`{`");
    refuse_inner_attribute_after_brace();
    parse_block();
    if (!eat_keyword(Keyword::else_)) break;
    Marker branch = start();
    if (at_keyword(Keyword::if_)) {
      chain.push_back(branch);
      continue;
    }
    if (!at(TokenKind::open_brace)) fail_expected("`{`");
    refuse_inner_attribute_after_brace();
    parse_block();
    finish(branch, NodeKind::expr_block);
    break;
  }
  for (size_t i = chain.size(); i-- > 0;) finish(chain[i], NodeKind::expr_if);
}

// Condition = Expression, without struct literals, where `let` may stand
void Parser::parse_condition() {
  parse_expr_bp(Precedence::assign, {.no_struct_literal = true, .allow_let = true});
}

// MatchExpression = `match` Scrutinee MatchBody
// Scrutinee = Expression, without struct literals
void Parser::parse_match(Marker m) {
  bump();
  parse_expr_bp(Precedence::assign, {.no_struct_literal = true});
  parse_match_body();
  finish(m, NodeKind::expr_match);
}

// MatchBody = `{` InnerAttribute* MatchArm* `}`
// The postfix `x.match { .. }` comes here at its `match` keyword.
void Parser::parse_match_body() {
  if (at_keyword(Keyword::match_)) bump();
  expect(TokenKind::open_brace);
  parse_inner_attributes();
  while (!at(TokenKind::close_brace)) {
    if (at_eof()) fail_expected("`}`");
    parse_match_arm();
  }
  bump();
}

// MatchArm = OuterAttribute* Pattern MatchGuard? `=>` Expression `,`?
//          | OuterAttribute* Pattern MatchGuard? `,`?
// MatchGuard = `if` Expression
// The `,` is required unless the arm's value is block-like or the arm is the last.
void Parser::parse_match_arm() {
  Marker m = start();
  parse_outer_attributes();
  const size_t pattern_nodes = nodes_.size();
  parse_pattern();
  // `(x if c) => ..`: a guard in parentheses around the whole pattern is refused.
  if (nodes_.back().kind == NodeKind::pat_paren &&
      nodes_[nodes_.size() - 2].kind == NodeKind::pat_guard)
    fail_at(token_at(nodes_.back().token_begin).begin,
            "unexpected parentheses surrounding `match` arm pattern");
  if (at_keyword(Keyword::if_)) {
    Marker g = start();
    bump();
    parse_expr_bp(Precedence::assign, {.allow_let = true, .match_guard = true});
    finish(g, NodeKind::match_guard);
  }
  if (!at_fat_arrow()) {
    // An arm may lack a body (rejected after parsing unless its pattern is never-typed): the
    // last arm always, others when their pattern holds `!` or they have a guard.
    bool has_never_or_guard = false;
    for (size_t i = pattern_nodes; i < nodes_.size(); ++i)
      has_never_or_guard = has_never_or_guard || nodes_[i].kind == NodeKind::pat_never ||
                           nodes_[i].kind == NodeKind::pat_macro ||
                           nodes_[i].kind == NodeKind::match_guard;
    if (at(TokenKind::close_brace) || (has_never_or_guard && eat(TokenKind::comma))) {
      finish(m, NodeKind::match_arm);
      return;
    }
    fail_expected("one of `=>`, `if`, or `|`");
  }
  bump_n(2);
  bool ended_block_like = parse_expr_bp(Precedence::assign, {.statement = true}).block_like;
  if (!eat(TokenKind::comma) && !ended_block_like && !at(TokenKind::close_brace))
    fail_expected("one of `,`, `.`, `?`, `}`, or an operator");
  finish(m, NodeKind::match_arm);
}

// LoopExpression = `loop` BlockExpression
//                | `while` Condition BlockExpression
//                | `for` `await`? Pattern (`if` Expression)? `in` Scrutinee BlockExpression
void Parser::parse_loop_like(Marker m) {
  Keyword k = keyword();
  bump();
  if (k == Keyword::while_) {
    parse_condition();
  } else if (k == Keyword::for_) {
    if (edition_ != Edition::e2015) eat_keyword(Keyword::await_);  // `for await x in s`
    parse_pattern_in_list();  // a guard may follow: `for x if c in s`
    expect_keyword(Keyword::in_);
    parse_expr_bp(Precedence::assign, {.no_struct_literal = true});
  }
  if (!at(TokenKind::open_brace)) fail_expected("`{`");
  parse_block();
  finish(m, k == Keyword::loop_    ? NodeKind::expr_loop
            : k == Keyword::while_ ? NodeKind::expr_while
                                   : NodeKind::expr_for);
}

// BlockExpression = `{` InnerAttribute* Statements? `}`
void Parser::parse_block() {
  Nest nest(*this);
  Marker m = start();
  bool outer_in_trait = in_trait_;
  bool outer_in_extern = in_extern_block_;
  const Restrictions outer_restrictions = restrictions_;
  in_trait_ = in_extern_block_ = false;
  restrictions_ = restrictions_.around_block();
  expect(TokenKind::open_brace);
  parse_inner_attributes();
  while (parse_statement_opt()) {
  }
  expect(TokenKind::close_brace);
  in_trait_ = outer_in_trait;
  in_extern_block_ = outer_in_extern;
  restrictions_ = outer_restrictions;
  finish(m, NodeKind::block);
}

// Statement = `;`
//           | OuterAttribute* Item
//           | OuterAttribute* `super`? LetStatement
//           | OuterAttribute* Expression `;`
//           | OuterAttribute* ExpressionWithBlock `;`?
//           | OuterAttribute* MacroInvocation `;`?
// Returns false at the block's `}`.
bool Parser::parse_statement_opt() {
  if (at(TokenKind::close_brace)) return false;
  if (at_eof()) fail_expected("`}`");
  Marker m = start();
  if (at(TokenKind::semi)) {
    bump();
    finish(m, NodeKind::stmt_empty);
    return true;
  }
  parse_outer_attributes();
  bool has_attributes = pos_ != m.token_start;
  if (has_attributes && at(TokenKind::close_brace))
    fail_expected("statement after outer attribute");
  if (has_attributes && at_dot_dot() && !at_dot_dot_dot())
    fail("attributes are not allowed on range expressions starting with `..`");
  if (at_keyword(Keyword::let_)) {
    parse_let_statement(m);
    return true;
  }
  if (at_keyword(Keyword::super_) && keyword(1) == Keyword::let_) {  // `super let x = ..;`
    bump();
    parse_let_statement(m);
    return true;
  }
  // Only a keyword (or `pub`), or `reuse` before a path, can begin an item inside a block.
  if ((keyword() != Keyword::none || at_reuse_item()) && parse_item_opt(m, true)) return true;
  if (at_statement_macro()) {
    parse_statement_macro(m);
    return true;
  }
  bool ended_block_like = parse_expr_bp(Precedence::assign, {.statement = true}).block_like;
  if (!eat(TokenKind::semi) && !ended_block_like && !at(TokenKind::close_brace))
    fail_expected("one of `.`, `;`, `?`, `}`, or an operator");
  finish(m, NodeKind::stmt_expr);
  return true;
}

// Whether the statement begins with a macro call: a path of plain segments, `!`, a delimiter.
bool Parser::at_statement_macro() const {
  uint32_t n = at_path_sep() ? 2 : 0;
  while (at_path_segment_start(n)) {
    if (!at_path_sep(n + 1)) return at_lone_bang(n + 1) && is_open_delimiter(kind(n + 2));
    n += 3;
  }
  return false;
}

// StatementMacro = SimplePath `!` DelimTokenTree
//                    ((Postfix* BinaryTail* RangeTail?) (BinaryTail* RangeTail?))?
// rustc reads what follows a macro call that begins a statement in two steps: first with the
// restrictions of the expression around the block (in `if { m!(1) - S {} } {}` that is the
// condition's, which bar the struct literal), then as a statement. Each step ends after a
// range, so `m!(1) .. 2 .. 3` is `(m!(1)..2)..3`. A braced call ends the statement unless a
// `.` or `?` follows it, any call at a `;`.
void Parser::parse_statement_macro(Marker statement) {
  const Restrictions around = restrictions_;
  Marker m = start();
  parse_path(PathStyle::expression);
  advance();  // `!`
  const bool braces = at(TokenKind::open_brace);
  parse_delimited_token_tree();
  finish(m, NodeKind::expr_macro);
  bool ended_block_like =
      braces && !(at(TokenKind::dot) && !at_dot_dot()) && !at(TokenKind::question);
  if (!ended_block_like && !at(TokenKind::semi) && !at_eof()) {
    // A postfix `match` that nothing follows ends the statement: `m!().match {} x`.
    const bool postfix_match = parse_postfix(m, around, false);
    const TokenIndex after_postfix = pos_;
    ExprEnd end = parse_binary_tail(m, Precedence::assign, around, {.block_like = postfix_match});
    end = parse_binary_tail(m, Precedence::assign, {.statement = true}, end);
    ended_block_like = end.block_like || (postfix_match && pos_ == after_postfix);
  }
  if (!eat(TokenKind::semi) && !ended_block_like && !at(TokenKind::close_brace))
    fail_expected("one of `.`, `;`, `?`, `}`, or an operator");
  finish(statement, NodeKind::stmt_expr);
}

// LetStatement = `let` PatternNoTopAlt (`:` Type)? `;`
//              | `let` PatternNoTopAlt (`:` Type)? `=` Expression `;`
//              | `let` PatternNoTopAlt (`:` Type)? `=` Expression `else` BlockExpression `;`
void Parser::parse_let_statement(Marker m) {
  bump();
  parse_pattern_no_alt();
  if (at(TokenKind::pipe) && !at2(TokenKind::pipe, TokenKind::pipe))
    fail("`let` bindings require top-level or-patterns in parentheses");
  if (eat(TokenKind::colon)) parse_type();
  if (eat(TokenKind::eq)) {
    parse_expr();
    if (at_keyword(Keyword::else_)) {
      // A postfix `yield` passes the brace of its operand on: `if c {} else {}.yield else`.
      TokenIndex last = pos_ - 1;
      while (token_at(last).kind == TokenKind::ident && token_at(last).keyword == Keyword::yield_ &&
             token_at(last - 1).kind == TokenKind::dot)
        last = last - 2;
      if (token_at(last).kind == TokenKind::close_brace)
        fail("right curly brace `}` before `else` in a `let...else` statement not allowed");
      const PostorderNode& init = nodes_.back();
      if (init.kind == NodeKind::expr_binary) {
        // The operator follows the left operand: the child before the right operand, the last
        // one, and its attributes, children too (`#[x] a && #[y] b`).
        size_t child = nodes_.size() - 2;
        do {
          child -= nodes_[child].subtree_size;
        } while (nodes_[child].kind == NodeKind::attribute);
        TokenIndex op = nodes_[child].token_end;
        TokenKind k = token_at(op).kind;
        if ((k == TokenKind::amp || k == TokenKind::pipe) && token_at(op + 1).kind == k &&
            tokens_joint(op))
          fail(std::string("a `") + (k == TokenKind::amp ? "&&" : "||") +
               "` expression cannot be directly assigned in `let...else`");
      }
      Marker e = start();
      bump();
      if (!at(TokenKind::open_brace)) fail_expected("`{`");
      refuse_inner_attribute_after_brace();
      parse_block();
      finish(e, NodeKind::let_else);
    }
  }
  expect(TokenKind::semi);
  finish(m, NodeKind::stmt_let);
}

}  // namespace syntax

namespace syntax {

// BuiltinHead = `builtin` `#` IDENTIFIER
// Returns the offset of `builtin`, with the name's token at the cursor.
uint32_t Parser::parse_builtin_head() {
  const uint32_t offset = peek().begin;
  bump_n(2);
  if (!at(TokenKind::ident)) fail_expected("identifier after `builtin #`");
  return offset;
}

[[noreturn]] void Parser::fail_unknown_builtin(uint32_t offset, std::string_view name) const {
  fail_at(offset, "unknown `builtin #` construct `" + std::string(name) + "`");
}

// BuiltinExpression = `builtin` `#` `offset_of` `(` Type `,` OffsetOfFields `,`? `)`
//                   | `builtin` `#` `type_ascribe` `(` Expression `,` Type `)`
//                   | `builtin` `#` (`wrap_binder` | `unwrap_binder`) `(` Expression
//                       (`,` Type)? `)`
//   builtin # offset_of(S, a.0)   builtin # type_ascribe(S { a: 1 }, S)
void Parser::parse_builtin_expr(Marker m) {
  const uint32_t offset = parse_builtin_head();
  const std::string_view name = text();
  token_node(NodeKind::name_ref);
  expect(TokenKind::open_paren);
  if (name == "offset_of") {
    parse_type();
    expect(TokenKind::comma);
    parse_offset_of_fields();
    eat(TokenKind::comma);
  } else if (name == "type_ascribe") {
    parse_expr();
    expect(TokenKind::comma);
    parse_type();
  } else if (name == "wrap_binder" || name == "unwrap_binder") {
    parse_expr();
    if (eat(TokenKind::comma)) parse_type();
  } else {
    fail_unknown_builtin(offset, name);
  }
  expect(TokenKind::close_paren);
  finish(m, NodeKind::expr_builtin);
}

// OffsetOfFields = Expression+, each a chain of names and numbers joined by `.` (`a.0.b`); a
// number that ends in a dot (`0.`) may be followed by the next expression.
void Parser::parse_offset_of_fields() {
  for (;;) {
    parse_expr();
    const uint32_t trailing_dot = offset_of_trailing_dot(nodes_.size() - 1);
    if (at(TokenKind::close_paren) || at(TokenKind::comma)) {
      if (trailing_dot)
        fail_at(trailing_dot, "offset_of expects dot-separated field and variant names");
      return;
    }
    if (!trailing_dot) fail("offset_of expects dot-separated field and variant names");
  }
}

// Checks the expression whose node is `i` (postorder) as an offset_of field chain; returns the
// offset of the trailing dot of a number like `0.` at its start, or 0.
uint32_t Parser::offset_of_trailing_dot(uint32_t i) const {
  for (;;) {
    const PostorderNode& node = nodes_[i];
    const Token& first = token_at(node.token_begin);
    switch (node.kind) {
      case NodeKind::expr_field:
        i -= 2;  // past the member's name_ref, a single node
        continue;
      case NodeKind::expr_index:
        fail_at(token_at(nodes_[i - 1].token_begin - 1).begin,
                "array indexing not supported in offset_of");
      case NodeKind::expr_path:
        if (node.token_end - node.token_begin == 1) return 0;
        break;
      case NodeKind::expr_literal: {
        const std::string_view literal = token_list_.text_of(first, source_);
        if (first.kind == TokenKind::lit_int) {
          if (integer_has_suffix(literal))
            fail_at(first.begin, "suffixes on a tuple index are invalid");
          return 0;
        }
        if (first.kind != TokenKind::lit_float) break;
        for (char c : literal)
          if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '_'))
            fail_at(first.begin, "unexpected token: `" + std::string(literal) + "`");
        return literal.back() == '.' ? first.begin + static_cast<uint32_t>(literal.size()) - 1 : 0;
      }
      default:
        break;
    }
    fail_at(first.begin, "offset_of expects dot-separated field and variant names");
  }
}

// What rustc says when a field initializer is followed by neither `,` nor `}`: it lists what
// could continue the field's expression, which depends on how that expression ends.
void Parser::fail_after_field_init() const {
  const Token& last = token_at(pos_ - 1);
  const bool name = (last.kind == TokenKind::ident && last.keyword == Keyword::none) ||
                    last.kind == TokenKind::raw_ident;
  const TokenKind before = token_at(pos_ - 2).kind;
  if (name && (before == TokenKind::comma || before == TokenKind::open_brace))
    fail("expected one of `,`, `:`, or `}`, found " + quote_current());  // `S { a x }`
  if (name && before == TokenKind::dot)
    fail_expected("one of `(`, `,`, `.`, `::`, `?`, `}`, or an operator");
  if (name) fail_expected("one of `!`, `,`, `.`, `::`, `?`, `{`, `}`, or an operator");
  fail_expected("one of `,`, `.`, `?`, `}`, or an operator");
}

}  // namespace syntax
