// Grammar rules for patterns.
#include <cctype>
#include <string>

#include "syntax/parser_internal.h"

namespace syntax {

// Pattern = `|`? PatternNoTopAlt (`|` PatternNoTopAlt)*        Some(1) | None
void Parser::parse_pattern() {
  // The marker is finished only when a `|` was taken, so `A` leaves just its own node, while `| A`
  // and `A | B` are wrapped in a pat_or that starts at the leading `|`, if there is one.
  Marker m = start();
  bool leading = at(TokenKind::pipe) && !at2(TokenKind::pipe, TokenKind::pipe);
  if (leading) bump();
  parse_pattern_no_alt();
  bool alternatives = leading;
  // A pair of pipes that at2 matches is no separator, so in `A || B` the pattern ends after `A`
  // and the pair is left for the caller.
  while (at(TokenKind::pipe) && !at2(TokenKind::pipe, TokenKind::pipe)) {
    bump();
    parse_pattern_no_alt();
    alternatives = true;
  }
  if (alternatives) finish(m, NodeKind::pat_or);
}

// Tells whether `..` is followed by an upper bound. After `1..` a `]`, `,` or `=` answers no and
// the range stays open, while `5`, `-5` or a path answers yes. A `-` counts only with a literal
// right after it.
bool Parser::at_range_pattern_end_start() const {
  if (at_literal()) return true;
  if (at(TokenKind::minus) && at_literal(1)) return true;
  return at_path_start() && !at_keyword(Keyword::underscore);
}

// RangePatternEnd = `..=` RangePatternBound
//                 | `...` RangePatternBound
//                 | `..` RangePatternBound?
// The rest of a range pattern after its start, if there.
void Parser::parse_pattern_range_end_opt(Marker m) {
  // The three-token operators are tested before `..`, because they also begin with two dots; the
  // other order would leave their last token behind.
  if (at_dot_dot_dot()) {
    bump_n(3);
    parse_pattern_literal_or_path();
  } else if (at_dot_dot_eq()) {
    bump_n(3);
    parse_pattern_literal_or_path();
  } else if (at_dot_dot()) {
    bump_n(2);
    if (at_range_pattern_end_start()) parse_pattern_literal_or_path();
  } else {
    // With no range operator nothing is added, and the start pattern the caller has already
    // finished stands by itself.
    return;
  }
  // The caller has finished its start pattern with this same marker, so finishing it again wraps
  // that node. `1..=5` gives a pat_literal for `1`, a pat_literal for `5`, then a pat_range over
  // both.
  finish(m, NodeKind::pat_range);
}

// RangePatternBound = `-`? Literal
//                   | Path
void Parser::parse_pattern_literal_or_path() {
  Marker m = start();
  if (at(TokenKind::minus) && at_literal(1)) {
    bump_n(2);
    finish(m, NodeKind::pat_literal);
  } else if (at_literal()) {
    bump();
    finish(m, NodeKind::pat_literal);
  } else if (at_path_start()) {
    parse_path(PathStyle::expression);
    finish(m, NodeKind::pat_path);
  } else {
    fail_expected("range pattern bound");
  }
}

// PatternNoTopAlt = RangePattern
//                 | LiteralPattern
//                 | IdentifierPattern
//                 | WildcardPattern
//                 | RestPattern
//                 | ReferencePattern
//                 | StructPattern
//                 | TupleStructPattern
//                 | TuplePattern
//                 | GroupedPattern
//                 | SlicePattern
//                 | PathPattern
//                 | MacroInvocation
//                 | `box` PatternWithoutRange
//                 | BuiltinPattern
void Parser::parse_pattern_no_alt() {
  Nest nest(*this);
  Marker m = start();
  switch (kind()) {
    case TokenKind::dot:
      // Each dot is a token of its own, so index 2 is the token after `..`. `..5` is a range with
      // no start, while `..` before `]` or `,` is a rest pattern. `..=` is taken as a range
      // whatever follows, so a missing bound is reported by parse_pattern_literal_or_path.
      if (at_dot_dot_eq() ||
          (at_dot_dot() && !at_dot_dot_dot() &&
           (at_literal(2) || (kind(2) == TokenKind::minus) || at_path_start(2)))) {
        bump_n(at_dot_dot_eq() ? 3 : 2);
        parse_pattern_literal_or_path();
        finish(m, NodeKind::pat_range);
        return;
      }
      if (at_dot_dot() && !at_dot_dot_dot()) {
        bump_n(2);
        finish(m, NodeKind::pat_rest);
        return;
      }
      // A leading `...` ends up here; no later branch takes a dot, so it is reported as a missing
      // pattern.
      break;
    case TokenKind::amp:  // `&x`, `&mut x`, `&pin mut x`, `&pin const x`
      bump();
      // A `mut` here belongs to the reference, not to a binding: `&mut x` is a pat_ref around a
      // plain `x`. To bind mutably behind a reference the source has to write `&(mut x)`.
      if (at_pin_mutability())
        bump_n(2);
      else
        eat_keyword(Keyword::mut_);
      // Only one alternative is taken, so `&A | B` groups as `(&A) | B`.
      parse_pattern_single();
      finish(m, NodeKind::pat_ref);
      return;
    case TokenKind::open_paren: {
      bump();
      int count = 0;
      bool trailing_comma = false;
      while (!at(TokenKind::close_paren)) {
        parse_pattern_in_list();
        ++count;
        trailing_comma = eat(TokenKind::comma);
        if (!trailing_comma) break;
      }
      expect(TokenKind::close_paren);
      // The comma tells a one-element tuple from grouping: `(a)` has count 1 and no trailing comma
      // and becomes pat_paren, `(a,)` becomes pat_tuple, and `()` with count 0 is a pat_tuple too.
      finish(m, count == 1 && !trailing_comma ? NodeKind::pat_paren : NodeKind::pat_tuple);
      return;
    }
    case TokenKind::open_bracket:
      bump();
      while (!at(TokenKind::close_bracket)) {
        parse_pattern_in_list();
        if (!eat(TokenKind::comma)) break;
      }
      expect(TokenKind::close_bracket);
      finish(m, NodeKind::pat_slice);
      return;
    case TokenKind::bang:
      if (!at_lone_bang()) break;
      bump();
      finish(m, NodeKind::pat_never);
      return;
    case TokenKind::minus:
      if (at_literal(1)) {
        // The `-` is passed first because the suffix check looks at the current token. The marker
        // was set before it, so the pat_literal covers `-1` whole, and in `-1..=1` the range
        // starts at the sign.
        bump();
        check_literal_pattern_suffix();
        bump();
        finish(m, NodeKind::pat_literal);
        parse_pattern_range_end_opt(m);
        return;
      }
      break;
    default:
      break;
  }
  switch (keyword()) {
    case Keyword::underscore:
      bump();
      finish(m, NodeKind::pat_wild);
      return;
    case Keyword::box_:
      bump();
      parse_pattern_single();
      finish(m, NodeKind::pat_box);
      return;
    case Keyword::ref_:
    case Keyword::mut_:
      // `mut` may come before `ref` but not the other way round as a prefix of its own: a `mut`
      // after `ref` is the mutability of the reference. In the else branch the current token is
      // `ref`.
      if (eat_keyword(Keyword::mut_)) {  // `mut x`, `mut ref x`, `mut ref mut x`
        if (eat_keyword(Keyword::ref_)) parse_ref_mutability_opt();
      } else {
        bump();
        parse_ref_mutability_opt();
      }
      if (!at_ident()) fail_expected("identifier");
      parse_name();
      // The subpattern stops before a `|`, so `x @ A | B` is an alternative between `x @ A` and
      // `B`; binding both needs `x @ (A | B)`.
      if (eat(TokenKind::at)) parse_pattern_no_alt();
      finish(m, NodeKind::pat_ident);
      return;
    case Keyword::const_:
      if (kind(1) == TokenKind::open_brace) fail("const blocks cannot be used as patterns");
      break;
    default:
      break;
  }
  // This has to precede the identifier branch, which does not exclude a following `#`.
  if (kind(1) == TokenKind::pound && at_builtin()) {
    parse_builtin_pattern(m);
    return;
  }
  if (at_literal()) {
    check_literal_pattern_suffix();
    bump();
    finish(m, NodeKind::pat_literal);
    parse_pattern_range_end_opt(m);
    return;
  }
  // A lone name becomes a pat_ident even if it names a constant or a unit variant, as in `None`,
  // since syntax cannot tell them apart. The token after the name rules this out for `a::b`,
  // `S(..)`, `S { .. }`, `m!(..)` and `S<..`. Two joined dots do as well, so `MIN..=5` goes on as
  // a path and can start a range.
  if (at_ident() && !at_path_sep(1) && kind(1) != TokenKind::open_paren &&
      kind(1) != TokenKind::open_brace && kind(1) != TokenKind::bang &&
      !(kind(1) == TokenKind::dot && joint(1) && kind(2) == TokenKind::dot) &&
      kind(1) != TokenKind::lt) {
    parse_name();
    if (eat(TokenKind::at)) parse_pattern_no_alt();
    finish(m, NodeKind::pat_ident);
    return;
  }
  if (at_path_start()) {
    parse_path(PathStyle::expression);
    parse_pattern_path_tail(m);
    return;
  }
  fail_expected("pattern");
}

// PathPatternTail = MacroInvocation
//                 | TupleStructPattern
//                 | StructPattern
//                 | RangePattern
//                 | PathPattern
// The pattern a path begins, after the path.
void Parser::parse_pattern_path_tail(Marker m) {
  // A `!` is part of the pattern only before an opening delimiter. The marker must stand at the
  // first token of the path, because that token shows whether the path is qualified, as in
  // `<T>::m!()`.
  if (at(TokenKind::bang) &&
      (kind(1) == TokenKind::open_paren || kind(1) == TokenKind::open_bracket ||
       kind(1) == TokenKind::open_brace)) {
    if (token_at(m.token_start).kind == TokenKind::lt) fail("macros cannot use qualified paths");
    bump();
    parse_delimited_token_tree();
    finish(m, NodeKind::pat_macro);
    return;
  }
  if (at(TokenKind::open_paren)) {
    bump();
    while (!at(TokenKind::close_paren)) {
      parse_pattern_in_list();
      if (!eat(TokenKind::comma)) break;
    }
    expect(TokenKind::close_paren);
    finish(m, NodeKind::pat_tuple_struct);
    return;
  }
  if (at(TokenKind::open_brace)) {
    parse_struct_pattern_fields();
    finish(m, NodeKind::pat_struct);
    return;
  }
  // The path is finished before looking for a range, so in `A..=B` the pat_path for `A` becomes
  // the first child of the pat_range.
  finish(m, NodeKind::pat_path);
  parse_pattern_range_end_opt(m);
}

// StructPatternElements = `{` (StructPatternField (`,` StructPatternField)* `,`?)? (`..`)? `}`
// StructPatternField = OuterAttribute* (IDENTIFIER | TUPLE_INDEX) `:` Pattern (`if` Expression)?
//                    | OuterAttribute* `box`? (`mut`? `ref` | `mut`)? IDENTIFIER
void Parser::parse_struct_pattern_fields() {
  expect(TokenKind::open_brace);
  while (!at(TokenKind::close_brace)) {
    Marker f = start();
    parse_outer_attributes();
    // `..` has to be the last element: the loop ends without taking a comma, so `S { .., a }`
    // fails at the closing brace.
    if (at_dot_dot() && !at_dot_dot_dot() && !at_dot_dot_eq()) {
      // The position differs from the start of the marker only if parse_outer_attributes took
      // something.
      if (f.token_start != pos_) fail_expected("identifier");  // no attributes on `..`
      bump_n(2);
      finish(f, NodeKind::pat_rest);
      break;
    }
    // `a: p` and `0: p` name the field apart from its pattern. Excluding `::` keeps the first
    // colon of a path separator from being read as that colon.
    if ((at_ident() || at(TokenKind::lit_int)) && kind(1) == TokenKind::colon && !at_path_sep(1)) {
      if (at(TokenKind::lit_int) && integer_has_suffix(text()))
        fail("suffixes on a tuple index are invalid");
      // token_node also steps over the name, which leaves the `:` for the bump.
      token_node(NodeKind::name_ref);
      bump();
      parse_pattern_in_list();  // `S { a: b if c }`
    } else {
      // In the shorthand form the field name is also the binding. The second marker starts after
      // the attributes, so for `#[a] ref x` the pat_ident covers `ref x` and the enclosing
      // pat_field covers everything.
      Marker binding = start();
      eat_keyword(Keyword::box_);
      if (eat_keyword(Keyword::mut_)) {
        if (eat_keyword(Keyword::ref_)) parse_ref_mutability_opt();
      } else if (eat_keyword(Keyword::ref_)) {
        parse_ref_mutability_opt();
      }
      if (at(TokenKind::lit_int)) {  // `S { 0 }`, accepted by the parser and rejected later
        token_node(NodeKind::name_ref);
      } else {
        if (!at_ident()) fail_expected("identifier");
        parse_name();
      }
      finish(binding, NodeKind::pat_ident);
    }
    finish(f, NodeKind::pat_field);
    if (!eat(TokenKind::comma)) break;
  }
  expect(TokenKind::close_brace);
}

// BuiltinPattern = `builtin` `#` `deref` `(` Pattern (`if` Expression)? `)`
//   builtin # deref(Some(x))
void Parser::parse_builtin_pattern(Marker m) {
  const uint32_t offset = parse_builtin_head();
  // The name is read before token_node moves past it. It is judged only after the `(`, so a
  // missing parenthesis is reported ahead of an unknown name.
  const std::string_view name = text();
  token_node(NodeKind::name_ref);
  expect(TokenKind::open_paren);
  if (name != "deref") fail_unknown_builtin(offset, name);
  parse_pattern_in_list();
  expect(TokenKind::close_paren);
  finish(m, NodeKind::pat_deref);
}

// A number at the start of a literal pattern must carry a valid suffix, if any: `1u8`, not `1u7`.
void Parser::check_literal_pattern_suffix() const {
  // Other literals, such as strings and characters, pass without a check.
  if (!at(TokenKind::lit_int) && !at(TokenKind::lit_float)) return;
  std::string_view literal = text();
  size_t digits = 0;
  // After a prefix, hexadecimal digits are all part of the number, so `0x1f32` has no suffix,
  // while `0xffu8` stops at `u` and leaves `u8`.
  if (literal.size() > 2 && literal[0] == '0' &&
      (literal[1] == 'x' || literal[1] == 'o' || literal[1] == 'b')) {
    digits = 2;
    while (digits < literal.size() &&
           (std::isxdigit(static_cast<unsigned char>(literal[digits])) || literal[digits] == '_'))
      ++digits;
  } else {
    while (digits < literal.size()) {
      char c = literal[digits];
      // A sign belongs to the number only straight after the exponent letter: in `1e-5f32` the
      // scan takes `1e-5` and stops at `f`, leaving `f32`. Underscores count as digits, so `1_u8`
      // leaves `u8`.
      bool exponent_sign = (c == '+' || c == '-') && digits > 0 &&
                           (literal[digits - 1] == 'e' || literal[digits - 1] == 'E');
      if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == 'e' ||
            c == 'E' || exponent_sign))
        break;
      ++digits;
    }
  }
  std::string_view suffix = literal.substr(digits);
  if (suffix.empty()) return;
  static constexpr std::string_view integer_suffixes[] = {
      "i8", "i16", "i32", "i64", "i128", "isize", "u8", "u16", "u32", "u64", "u128", "usize"};
  static constexpr std::string_view float_suffixes[] = {"f16", "f32", "f64", "f128"};
  // Float suffixes are allowed on both kinds of number, so `1f32` passes; integer suffixes need an
  // integer literal, so `1.0u8` is refused.
  for (std::string_view valid : float_suffixes)
    if (suffix == valid) return;
  if (at(TokenKind::lit_int))
    for (std::string_view valid : integer_suffixes)
      if (suffix == valid) return;
  fail("invalid suffix `" + std::string(suffix) + "` for number literal");
}

// After `ref` in a binding: `mut`, `pin mut` or `pin const`, if there.
void Parser::parse_ref_mutability_opt() {
  // `pin` is special only before `mut` or `const`; otherwise it is left in place, and `ref pin`
  // binds a variable called `pin`.
  if (at(TokenKind::ident) && keyword() == Keyword::none && text() == "pin" &&
      (keyword(1) == Keyword::mut_ || keyword(1) == Keyword::const_)) {
    bump_n(2);
    return;
  }
  eat_keyword(Keyword::mut_);
}

// PatternInList = Pattern (`if` Expression)?
// An element of a delimited pattern list, a struct pattern's field or a `for` loop's pattern,
// which may carry a guard: `Some(x if x > 0)`, `S { a: x if x > 0 }`, `for x if x > 0 in s`.
void Parser::parse_pattern_in_list() {
  // Set before the pattern so that a guard can wrap it. A guard applies to all alternatives: `A |
  // B if c` is a pat_guard holding the pat_or and the match_guard. Without `if` the marker goes
  // unused and no node is added.
  Marker m = start();
  parse_pattern();
  if (at_keyword(Keyword::if_)) {
    Marker g = start();
    bump();
    parse_expr();
    finish(g, NodeKind::match_guard);
    finish(m, NodeKind::pat_guard);
  }
}

// PatternWithoutRange = PatternNoTopAlt        but a range pattern, bar the obsolete `a...b`
// After `&` or `box`.
void Parser::parse_pattern_single() {
  // Saved now because the range is recognised only after it has been parsed, while the error
  // should point at its start.
  const uint32_t begin = peek().begin;
  parse_pattern_no_alt();
  // Nodes are stored in postorder, so the last one is the root of the operand just parsed.
  // `&(1..=2)` therefore passes: its root is a pat_paren, not a pat_range.
  const PostorderNode& operand = nodes_.back();
  if (operand.kind != NodeKind::pat_range) return;
  // `&1...2` (the obsolete form) is accepted; `&1..=2` and `&1..` are ambiguous.
  for (TokenIndex i = operand.token_begin; i + 2 < operand.token_end; ++i)
    if (token_at(i).kind == TokenKind::dot && token_at(i + 1).kind == TokenKind::dot &&
        token_at(i + 2).kind == TokenKind::dot && tokens_joint(i) && tokens_joint(i + 1))
      return;
  // Reached when no three joined dots lie within the operand. `1..=2` has only two dots before its
  // `=`, and `1..` has three tokens, the first of them a literal.
  fail_at(begin, "the range pattern here has ambiguous interpretation");
}

}  // namespace syntax
