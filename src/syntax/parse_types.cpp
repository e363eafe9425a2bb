// Grammar rules for paths, generics, bounds and types.
#include "syntax/parser_internal.h"

namespace syntax {

// QualifiedPathType = `<` Type (`as` TypePath)? `>`      <Vec<T> as IntoIterator>
// (the TypePath begins with a name or `::`, never `<`: `<A as <B>::C>::D` is refused)
void Parser::parse_qualified_self() {
  Marker m = start();
  expect(TokenKind::lt);
  parse_type();
  if (eat_keyword(Keyword::as_)) {
    // The trait is a path with no qualified self of its own: not `<T as <U as Tr>::A>::B`.
    if (at(TokenKind::lt)) fail_expected("identifier");
    parse_path(PathStyle::type);
  }
  expect(TokenKind::gt);
  finish(m, NodeKind::qualified_self);
  if (!at_path_sep()) fail_expected("`::`");
}

// Path = (QualifiedPathType | `::`)? PathSegment (`::` PathSegment)*
void Parser::parse_path_in_full(PathStyle style) {
  Marker m = start();
  if (at(TokenKind::lt) && style != PathStyle::module) {
    parse_qualified_self();
  } else if (at_path_sep()) {
    pos_ += 2;  // `::`
    parse_path_segment(style);
  } else {
    parse_path_segment(style);
  }
  while (at_path_sep() && at_path_segment_start(2)) {
    pos_ += 2;  // `::`
    parse_path_segment(style);
  }
  finish(m, NodeKind::path);
}

// PathSegmentArguments = `::`? GenericArgs
//                      | `::`? ParenthesizedArgs
//                      | `::`? ReturnTypeNotation
// A path segment's arguments after its name (see parse_path_segment), if any.
void Parser::parse_path_segment_arguments_opt(PathStyle style) {
  switch (kind()) {
    case TokenKind::colon:
      if (!at_path_sep()) break;
      if (kind(2) == TokenKind::lt) {
        bump_n(2);
        parse_generic_args();
        if (style == PathStyle::expression) fail_on_trailing_angle_brackets();
      } else if (kind(2) == TokenKind::open_paren) {
        // `Fn::(A, B)`, `f::(..)`; in expressions accepted by the parser and rejected later
        bump_n(2);
        parse_parenthesized_args_or_return_type_notation();
      }
      break;
    case TokenKind::lt:
      // `<=` and `<<=` after a type are comparisons and shifts, never generic arguments.
      if (style == PathStyle::type && !(kind(1) == TokenKind::eq && joint(0)) &&
          !(kind(1) == TokenKind::lt && joint(0) && kind(2) == TokenKind::eq && joint(1)))
        parse_generic_args();
      break;
    case TokenKind::open_paren:
      if (style == PathStyle::type) parse_parenthesized_args_or_return_type_notation();
      break;
    default:
      break;
  }
}

// `a::<T>>::b`, `a::<T> > ::b`: rustc reads `>`s between an expression path's generic
// arguments and a following `::` as stray closers, not as a comparison with a global path, and
// refuses them. `>=` and `>>=` end the run of `>`s.
void Parser::fail_on_trailing_angle_brackets() const {
  uint32_t n = 0;
  while (kind(n) == TokenKind::gt) ++n;
  if (n == 0 || (joint(n - 1) && kind(n) == TokenKind::eq) || !at_path_sep(n)) return;
  fail(n == 1 ? "unmatched angle bracket" : "unmatched angle brackets");
}

// ParenthesizedArgsOrReturnTypeNotation = ReturnTypeNotation
//                                       | ParenthesizedArgs
// ReturnTypeNotation = `(` `..` `)`        f(..)
void Parser::parse_parenthesized_args_or_return_type_notation() {
  if (at_dot_dot(1) && kind(3) == TokenKind::close_paren) {
    Marker args = start();  // return type notation `f(..)`
    bump_n(4);
    finish(args, NodeKind::return_type_notation);
  } else {
    parse_parenthesized_args();
  }
}

// ParenthesizedArgs = `(` (Type (`,` Type)* `,`?)? `)` (`->` TypeNoBounds)?    Fn(u8) -> u8
void Parser::parse_parenthesized_args() {
  Marker m = start();
  expect(TokenKind::open_paren);
  while (!at(TokenKind::close_paren)) {
    // rustc reads these as a function's parameters, and refuses `self` among them.
    uint32_t n = at(TokenKind::amp) ? 1 : 0;
    if (n && at_lifetime(n)) ++n;
    if (n && keyword(n) == Keyword::mut_) ++n;
    if (keyword(n) == Keyword::self_value && !at_path_sep(n + 1))
      fail_at(peek(n).begin, "unexpected `self` parameter in function");
    parse_type();
    if (!eat(TokenKind::comma)) break;
  }
  expect(TokenKind::close_paren);
  parse_ret_type_no_bounds_opt();
  finish(m, NodeKind::parenthesized_args);
}

// FunctionReturnTypeNoBounds = `->` TypeNoBounds
// A `+` after it belongs to the enclosing bound.
void Parser::parse_ret_type_no_bounds_opt() {
  if (!at_thin_arrow()) return;
  Marker m = start();
  bump_n(2);
  parse_type(false);
  finish(m, NodeKind::ret_type);
}

// Skips a balanced `<...>` starting at token n; returns the index after it, or 0.
uint32_t Parser::skip_angle_brackets(uint32_t n) const {
  int depth = 0;
  for (uint32_t i = n;; ++i) {
    switch (kind(i)) {
      case TokenKind::lt:
        ++depth;
        break;
      case TokenKind::gt:
        if (i > 0 && kind(i - 1) == TokenKind::minus && joint(i - 1)) break;
        if (--depth == 0) return i + 1;
        break;
      case TokenKind::eof:
      case TokenKind::semi:
      case TokenKind::open_brace:
      case TokenKind::close_brace:
        return 0;
      default:
        break;
    }
  }
}

// GenericArgs = `<` (GenericArg (`,` GenericArg)* `,`?)? `>`
void Parser::parse_generic_args() {
  Marker m = start();
  expect(TokenKind::lt);
  while (!at(TokenKind::gt)) {
    parse_generic_arg();
    if (!eat(TokenKind::comma)) break;
  }
  expect(TokenKind::gt);
  finish(m, NodeKind::generic_args);
}

// GenericArg = Lifetime
//            | Type
//            | ConstArg
//            | AssocItemConstraint
// AssocItemConstraint = IDENTIFIER (GenericArgs | ParenthesizedArgs | `(` `..` `)`)?
//                       (`=` (Type | ConstArg) | `:` TypeParamBounds)
//   Vec<u8>   Iterator<Item = u8>   Tr<Item<'a>: Clone, f(..): Send, Item::<T> = X>
// As the compiler does, the argument is parsed as a type first; a type that is one path
// segment and is followed by `=` or `:` names the associated item instead.
void Parser::parse_generic_arg() {
  Nest nest(*this);
  Marker m = start();
  if (at_lifetime() && kind(1) != TokenKind::plus) {  // `'a + Tr` is a trait object
    parse_lifetime();
    finish(m, NodeKind::generic_arg);
    return;
  }
  if (at(TokenKind::open_brace) || at_literal() || (at(TokenKind::minus) && at_literal(1)) ||
      at_keyword(Keyword::const_)) {  // `{ N }`, `1`, `-1`, `const { N }`
    parse_const_arg();
    finish(m, NodeKind::generic_arg);
    return;
  }
  if (at(TokenKind::tilde)) fail("`~` cannot be used as a unary operator");
  // Only what can begin a type: not `gen fn()` in 2024, where `gen` is reserved.
  if (!at_type_start()) fail_expected("one of `>`, a const expression, lifetime, or type");
  parse_type();
  const bool is_eq = at(TokenKind::eq) && !(kind(1) == TokenKind::eq && joint(0));
  const bool is_colon = at(TokenKind::colon) && !at_path_sep();
  if ((!is_eq && !is_colon) || !is_single_segment_type_path(nodes_.size() - 1)) {
    finish(m, NodeKind::generic_arg);
    return;
  }
  if (eat(TokenKind::eq)) {
    if (at_lifetime() && kind(1) != TokenKind::plus) fail("associated lifetimes are not supported");
    if (at(TokenKind::open_brace) || at_literal() || at(TokenKind::minus) ||
        (at_keyword(Keyword::const_) && kind(1) == TokenKind::open_brace))
      parse_const_arg();
    else
      parse_type();
  } else {
    bump();
    parse_bounds();
  }
  finish(m, NodeKind::assoc_constraint);
}

// Whether the node at `i` (postorder) is a type that is a path of one segment, with no
// qualified self or leading `::`: `Item`, `Item<T>`, `f(..)`.
bool Parser::is_single_segment_type_path(uint32_t i) const {
  const PostorderNode& type = nodes_[i];
  if (type.kind != NodeKind::type_path) return false;
  if (token_at(type.token_begin).kind == TokenKind::colon ||
      token_at(type.token_begin).kind == TokenKind::lt)
    return false;
  // The path is the type's only child; one segment means its last child spans all of it.
  const PostorderNode& path = nodes_[i - 1];
  const PostorderNode& last_segment = nodes_[i - 2];
  return last_segment.kind == NodeKind::path_segment &&
         last_segment.subtree_size + 1 == path.subtree_size;
}

// Whether the node at `i` (postorder) is a bare trait object of one bound with no `+`:
// `?Sized`, `for<'a> Tr<'a>`, `~const Tr`.
bool Parser::is_single_bare_bound(uint32_t i) const {
  const PostorderNode& type = nodes_[i];
  if (type.kind != NodeKind::type_dyn_trait) return false;
  if (token_at(type.token_end - 1).kind == TokenKind::plus) return false;
  const PostorderNode& bounds = nodes_[i - 1];  // made by parse_bounds, if any
  if (bounds.kind != NodeKind::type_bounds || bounds.subtree_size != type.subtree_size - 1 ||
      bounds.token_begin != type.token_begin)  // not after `dyn`
    return false;
  const PostorderNode& last_bound = nodes_[i - 2];
  return last_bound.kind == NodeKind::type_bound &&
         last_bound.subtree_size + 1 == bounds.subtree_size;
}

// ConstArg = `const`? BlockExpression
//          | `-`? Literal
void Parser::parse_const_arg() {
  if (at_keyword(Keyword::const_)) {  // `S<const { N }>`
    Marker m = start();
    bump();
    if (!at(TokenKind::open_brace)) fail_expected("`{`");
    parse_block();
    finish(m, NodeKind::expr_const_block);
    return;
  }
  if (at(TokenKind::open_brace)) {
    Marker m = start();
    parse_block();
    finish(m, NodeKind::expr_block);
    return;
  }
  Marker m = start();
  if (eat(TokenKind::minus)) {
    if (!at_literal()) fail_expected("literal");
    Marker lit = start();
    bump();
    finish(lit, NodeKind::expr_literal);
    finish(m, NodeKind::expr_unary);
    return;
  }
  bump();
  finish(m, NodeKind::expr_literal);
}

// GenericParams = `<` (GenericParam (`,` GenericParam)* `,`?)? `>`
void Parser::parse_generic_params() {
  Marker m = start();
  bump();
  while (!at(TokenKind::gt)) {
    parse_generic_param();
    if (!eat(TokenKind::comma)) break;
  }
  expect(TokenKind::gt);
  finish(m, NodeKind::generic_params);
}

// GenericParam = OuterAttribute* Lifetime (`:` Lifetimes)?
//              | OuterAttribute* IDENTIFIER (`:` TypeParamBounds)? (`=` Type)?
//              | OuterAttribute* `const` IDENTIFIER `:` Type (`=` ConstParamDefault)?
void Parser::parse_generic_param() {
  Marker m = start();
  parse_outer_attributes();
  if (at_lifetime()) {
    parse_lifetime();
    if (eat(TokenKind::colon)) {
      Marker bounds = start();
      while (at_lifetime()) {
        Marker b = start();
        parse_lifetime();
        finish(b, NodeKind::type_bound);
        if (!eat(TokenKind::plus)) break;
      }
      finish(bounds, NodeKind::type_bounds);
    }
  } else if (at_keyword(Keyword::const_)) {
    bump();
    parse_name();
    expect(TokenKind::colon);
    parse_type();
    if (eat(TokenKind::eq)) parse_const_param_default();
  } else if (at_ident()) {
    parse_name();
    if (eat(TokenKind::colon)) parse_bounds();
    if (eat(TokenKind::eq)) parse_type();
  } else {
    fail_expected("one of `#`, `>`, `const`, identifier, or lifetime");
  }
  finish(m, NodeKind::generic_param);
}

// A const generic parameter's default, which rustc parses as an expression (outer attributes
// included) and then limits to these forms:
// ConstParamDefault = OuterAttribute* ConstArg
//                   | OuterAttribute* IDENTIFIER   (one name, no arguments)
void Parser::parse_const_param_default() {
  parse_outer_attributes();
  if (at(TokenKind::open_brace) || at_literal() || at(TokenKind::minus) ||
      at_keyword(Keyword::const_)) {
    parse_const_arg();
    return;
  }
  constexpr uint64_t continuations =
      token_kind_mask(TokenKind::colon, TokenKind::lt, TokenKind::open_paren, TokenKind::bang,
                      TokenKind::dot, TokenKind::open_bracket);
  if (!at_path_segment_start() && !at(TokenKind::lt)) fail_expected("const argument");
  if (at(TokenKind::lt) || token_kind_in(kind(1), continuations))
    fail("expressions must be enclosed in braces to be used as const generic arguments");
  push_one_name_path_as(NodeKind::type_path);
  advance();
}

// WhereClause = `where` (WherePredicate (`,` WherePredicate)* `,`?)? OuterAttribute*
void Parser::parse_where_clause() {
  Marker m = start();
  bump();
  for (;;) {
    // Predicates may carry outer attributes (`#[cfg(x)] T: Copy`), which may also end the list.
    Marker p = start();
    parse_outer_attributes();
    if (!(at_lifetime() || at_keyword(Keyword::for_) || at_type_start())) {
      if (p.token_start != pos_ && at(TokenKind::comma))
        fail_expected("one of `#`, `{`, lifetime, or type");
      break;
    }
    if (at(TokenKind::lt) && at_generic_params(0))
      fail("generic parameters on `where` clauses are reserved for future use");
    parse_where_predicate(p);
    const bool comma = eat(TokenKind::comma);
    if (at_keyword(Keyword::where_)) {
      bump();  // rustc points past the second `where`
      fail("cannot define duplicate `where` clauses on an item");
    }
    if (!comma) break;
  }
  finish(m, NodeKind::where_clause);
}

// WherePredicate = OuterAttribute* ForLifetimes? Type `:` TypeParamBounds?
//                | OuterAttribute* Lifetime `:` Lifetimes?
void Parser::parse_where_predicate(Marker m) {
  if (at_keyword(Keyword::for_) && kind(1) == TokenKind::lt) {
    uint32_t after = skip_angle_brackets(1);
    if (after && at_lifetime(after))
      fail("`for<...>` binders are not allowed before a lifetime bound");
  }
  if (at_lifetime()) {
    parse_lifetime();
    expect(TokenKind::colon);
    Marker bounds = start();
    while (at_lifetime()) {
      Marker b = start();
      parse_lifetime();
      finish(b, NodeKind::type_bound);
      if (!eat(TokenKind::plus)) break;
    }
    finish(bounds, NodeKind::type_bounds);
  } else {
    parse_for_binder_opt();
    parse_type();
    if (at(TokenKind::eq) || (at(TokenKind::eq) && kind(1) == TokenKind::eq)) {
      bump();
      if (at(TokenKind::eq)) bump();
      parse_type();
    } else {
      expect(TokenKind::colon);
      parse_bounds();
    }
  }
  finish(m, NodeKind::where_predicate);
}

// ForLifetimes = `for` GenericParams
void Parser::parse_for_binder_opt() {
  if (!(at_keyword(Keyword::for_) && kind(1) == TokenKind::lt)) return;
  Marker m = start();
  bump();
  parse_generic_params_opt();
  finish(m, NodeKind::for_binder);
}

bool Parser::at_bound_start() const {
  if (at(TokenKind::bang)) return at_lone_bang();
  switch (kind()) {
    case TokenKind::lifetime:
    case TokenKind::raw_lifetime:
    case TokenKind::question:
    case TokenKind::tilde:
    case TokenKind::open_paren:
    case TokenKind::lt:
    case TokenKind::bang:
      return true;
    case TokenKind::open_bracket:
      return keyword(1) == Keyword::const_;
    case TokenKind::colon:
      return at_path_sep();
    default:
      break;
  }
  switch (keyword()) {
    case Keyword::for_:
    case Keyword::const_:
    case Keyword::async_:
    case Keyword::use_:
    case Keyword::dyn_:
      return true;
    default:
      return at_path_segment_start();
  }
}

// TypeParamBounds = TypeParamBound (`+` TypeParamBound)* `+`?
// Reports whether a `+` was taken.
bool Parser::parse_bounds(bool allow_plus) {
  Marker m = start();
  bool plus = false;
  if (at_bound_start()) {
    parse_bound();
    while (allow_plus && at(TokenKind::plus)) {
      bump();
      plus = true;
      if (!at_bound_start()) break;
      parse_bound();
    }
  }
  finish(m, NodeKind::type_bounds);
  return plus;
}

// The bounds after `impl` or `dyn`, taken whole even where the type may not have a `+` (after
// `as`, `&` or `->`): rustc refuses `x as dyn A + B` there rather than read `+ B` as addition.
void Parser::parse_impl_or_dyn_bounds(Marker m, bool allow_plus) {
  if (parse_bounds(true) && !allow_plus)
    fail_at(token_at(m.token_start).begin, "ambiguous `+` in a type");
}

// PreciseCapturingArgs = `<` (PreciseCapturingArg (`,` PreciseCapturingArg)* `,`?)? `>`
// PreciseCapturingArg = Lifetime
//                     | `Self`
//                     | IDENTIFIER
// Names only: `use<T: A>` and `use<1>` are refused.
void Parser::parse_precise_capturing_args() {
  Marker m = start();
  expect(TokenKind::lt);
  while (!at(TokenKind::gt)) {
    Marker arg = start();
    if (at_lifetime()) {
      parse_lifetime();
    } else if (at_ident() || at_keyword(Keyword::self_type)) {
      push_one_name_path_as(NodeKind::type_path);
      advance();
    } else {
      fail_expected("one of `>`, `Self`, identifier, or lifetime");
    }
    finish(arg, NodeKind::generic_arg);
    if (!eat(TokenKind::comma)) {
      if (!at(TokenKind::gt)) fail_expected("one of `,` or `>`");
      break;
    }
  }
  expect(TokenKind::gt);
  finish(m, NodeKind::generic_args);
}

// TypeParamBound = Lifetime
//                | `use` PreciseCapturingArgs
//                | `(` TraitBound `)`
//                | TraitBound
void Parser::parse_bound() {
  Nest nest(*this);
  Marker m = start();
  // `dyn` may not begin a bound, in any edition: `T: dyn A`, `A + dyn B`; `r#dyn` names a trait.
  if (at(TokenKind::ident) && text() == "dyn") fail("invalid `dyn` keyword");
  if (at_lifetime()) {
    parse_lifetime();
    finish(m, NodeKind::type_bound);
    return;
  }
  if (at_keyword(Keyword::use_) && kind(1) == TokenKind::lt) {
    bump();
    parse_precise_capturing_args();
    finish(m, NodeKind::type_bound);
    return;
  }
  if (at(TokenKind::open_paren)) {
    // One pair only, around a trait: `((Tr))` is refused.
    bump();
    if (at_lifetime()) fail("parenthesized lifetime bounds are not supported");
    if (at_keyword(Keyword::use_) && kind(1) == TokenKind::lt)
      fail_at(token_at(m.token_start).begin, "precise capturing lists may not be parenthesized");
    parse_trait_bound();
    expect(TokenKind::close_paren);
    finish(m, NodeKind::type_bound);
    return;
  }
  parse_trait_bound();
  finish(m, NodeKind::type_bound);
}

// TraitBound = ForLifetimes? (`~`? `const` | `[const]`)? `async`? (`?` | `!`)? TypePath
void Parser::parse_trait_bound() {
  const bool has_binder = at_keyword(Keyword::for_);
  parse_for_binder_opt();
  // Modifiers in their fixed order: constness, asyncness, polarity.
  bool constness = true;
  if (at(TokenKind::tilde) && keyword(1) == Keyword::const_) {
    bump_n(2);
  } else if (at(TokenKind::open_bracket) && keyword(1) == Keyword::const_ &&
             kind(2) == TokenKind::close_bracket) {
    bump_n(3);
  } else if (!eat_keyword(Keyword::const_)) {
    constness = false;
  }
  const bool asyncness = edition_ != Edition::e2015 && eat_keyword(Keyword::async_);
  if (at(TokenKind::question)) {
    if (constness) fail("`const` trait not allowed with `?` trait polarity modifier");
    if (asyncness) fail("`async` trait not allowed with `?` trait polarity modifier");
    if (has_binder) fail("`for<...>` binder not allowed with `?` trait polarity modifier");
    bump();
  } else if (at_lone_bang()) {
    if (constness) fail("`const` trait not allowed with `!` trait polarity modifier");
    if (asyncness) fail("`async` trait not allowed with `!` trait polarity modifier");
    if (has_binder) fail("`for<...>` binder not allowed with `!` trait polarity modifier");
    bump();
  }
  if (at_keyword(Keyword::for_))
    fail("`for<...>` binder should be placed before trait bound modifiers");
  // After a binder or a modifier the trait is a plain path: `for<'a> (Tr<'a>)`, `?(Sized)` and
  // `const <T as Tr>::A` are refused.
  if (at(TokenKind::open_paren)) fail("expected a trait, found type");
  if (at(TokenKind::lt)) fail_expected("identifier");
  parse_path(PathStyle::type);
}

// Whether token n can begin a type.
bool Parser::at_type_start(uint32_t n) const {
  if (kind(n) == TokenKind::bang) return at_lone_bang(n);
  switch (kind(n)) {
    case TokenKind::open_paren:
    case TokenKind::open_bracket:
    case TokenKind::bang:
    case TokenKind::star:
    case TokenKind::amp:
    case TokenKind::lt:
    case TokenKind::question:
    case TokenKind::lifetime:
    case TokenKind::raw_lifetime:
      return true;
    case TokenKind::colon:
      return at_path_sep(n);
    default:
      break;
  }
  switch (keyword(n)) {
    case Keyword::fn_:
    case Keyword::unsafe_:
    case Keyword::extern_:
    case Keyword::for_:
    case Keyword::impl_:
    case Keyword::dyn_:
    case Keyword::underscore:
    case Keyword::typeof_:
      return true;
    default:
      return at_path_segment_start(n);
  }
}

// Type = TypeNoBounds
//      | ImplTraitType
//      | TraitObjectType
void Parser::parse_type_in_full(bool allow_plus) {
  Nest nest(*this);
  Marker m = start();
  switch (kind()) {
    case TokenKind::open_paren:
      parse_paren_or_tuple_type(allow_plus);
      return;
    case TokenKind::bang:
      if (!at_lone_bang()) break;
      bump();
      finish(m, NodeKind::type_never);
      return;
    case TokenKind::star:
      bump();
      if (!eat_keyword(Keyword::const_) && !eat_keyword(Keyword::mut_))
        fail_expected("`mut` or `const` keyword");
      parse_type(false);
      finish(m, NodeKind::type_ptr);
      return;
    case TokenKind::open_bracket:
      bump();
      parse_type();
      if (eat(TokenKind::semi)) {
        parse_expr();
        expect(TokenKind::close_bracket);
        finish(m, NodeKind::type_array);
      } else {
        expect(TokenKind::close_bracket);
        finish(m, NodeKind::type_slice);
      }
      return;
    case TokenKind::amp:  // `&'a mut T`, `&pin mut T`, `&pin const T`
      bump();
      if (at_lifetime()) parse_lifetime();
      if (at_pin_mutability())
        bump_n(2);
      else
        eat_keyword(Keyword::mut_);
      parse_type(false);
      finish(m, NodeKind::type_ref);
      return;
    case TokenKind::lt:
      parse_type_path_or_macro(allow_plus);
      return;
    case TokenKind::question:
    case TokenKind::tilde:
    case TokenKind::lifetime:
    case TokenKind::raw_lifetime:
      if (at_lifetime() && kind(1) != TokenKind::plus)
        fail("lifetime in trait object type must be followed by `+`");
      parse_bounds(allow_plus);  // bare trait object: `?Sized + 'a`, `~const Tr`
      finish(m, NodeKind::type_dyn_trait);
      return;
    default:
      break;
  }
  switch (keyword()) {
    case Keyword::underscore:
      bump();
      finish(m, NodeKind::type_infer);
      return;
    case Keyword::unsafe_:
      if (kind(1) == TokenKind::lt) {  // unsafe binder: `unsafe<'a> &'a T`
        bump();
        parse_generic_params();
        parse_type();
        finish(m, NodeKind::type_unsafe_binder);
        return;
      }
      parse_fn_ptr_type(m);
      return;
    case Keyword::safe_:  // `safe fn()`, `safe extern "C" fn()`; else a path
    case Keyword::gen_:   // `gen fn()` in 2024
    case Keyword::fn_:
    case Keyword::extern_:
      if (!at_fn_ptr_type(0)) break;
      parse_fn_ptr_type(m);
      return;
    case Keyword::for_:
      if (kind(1) == TokenKind::lt) {
        uint32_t after = skip_angle_brackets(1);
        if (after && at_fn_ptr_type(after)) {
          parse_for_binder_opt();
          parse_fn_ptr_type(m);
          return;
        }
        parse_bounds(allow_plus);
        finish(m, NodeKind::type_dyn_trait);
        return;
      }
      break;
    case Keyword::impl_:
      bump();
      parse_impl_or_dyn_bounds(m, allow_plus);
      finish(m, NodeKind::type_impl_trait);
      return;
    case Keyword::const_:  // a bare trait object with a constness modifier: `const Tr`
      parse_bounds(allow_plus);
      finish(m, NodeKind::type_dyn_trait);
      return;
    case Keyword::dyn_:
      if (at_dyn_keyword()) {
        bump();
        parse_impl_or_dyn_bounds(m, allow_plus);
        finish(m, NodeKind::type_dyn_trait);
        return;
      }
      break;
    case Keyword::typeof_:
      fail("`typeof` is a reserved keyword but unimplemented");
    default:
      break;
  }
  if (at_path_start()) {
    parse_type_path_or_macro(allow_plus);
    return;
  }
  fail_expected("type");
}

// TypePathOrMacro = TypePath
//                 | MacroInvocation
//                 | TypePath (`+` TypeParamBound)*        a bare trait object: Trait + Send
void Parser::parse_type_path_or_macro(bool allow_plus) {
  Marker m = start();
  parse_path(PathStyle::type);
  if (at(TokenKind::bang) &&
      (kind(1) == TokenKind::open_paren || kind(1) == TokenKind::open_bracket ||
       kind(1) == TokenKind::open_brace)) {
    if (token_at(m.token_start).kind == TokenKind::lt) fail("macros cannot use qualified paths");
    bump();
    parse_delimited_token_tree();
    finish(m, NodeKind::type_macro);
    return;
  }
  if (allow_plus && at(TokenKind::plus)) {  // bare trait object `Trait + Send`
    // A qualified path names a type, never a trait: `<A as B>::C + D` is refused.
    if (token_at(m.token_start).kind == TokenKind::lt)
      fail_at(token_at(m.token_start).begin, "expected a path on the left-hand side of `+`");
    while (eat(TokenKind::plus)) {
      if (!at_bound_start()) break;
      parse_bound();
    }
    finish(m, NodeKind::type_dyn_trait);
    return;
  }
  finish(m, NodeKind::type_path);
}

// TupleType = `(` (Type `,`)* Type? `)`
// ParenthesizedType = `(` Type `)`
void Parser::parse_paren_or_tuple_type(bool allow_plus) {
  Marker m = start();
  bump();
  int count = 0;
  bool trailing_comma = false;
  while (!at(TokenKind::close_paren)) {
    parse_type();
    ++count;
    trailing_comma = eat(TokenKind::comma);
    if (!trailing_comma) break;
  }
  expect(TokenKind::close_paren);
  if (count == 1 && !trailing_comma) {
    if (allow_plus && at(TokenKind::plus)) {
      // `(Trait) + Send` is a trait object; only a path or a single bound may stand before
      // the `+`: `(?Sized) + Send`, `(for<'a> Tr<'a>) + Send`.
      const uint32_t inner = nodes_.size() - 1;
      const bool path = nodes_[inner].kind == NodeKind::type_path &&
                        token_at(m.token_start + 1).kind != TokenKind::lt;
      if (!path && !is_single_bare_bound(inner))
        fail("expected a path on the left-hand side of `+`");
      while (eat(TokenKind::plus)) {
        if (!at_bound_start()) break;
        parse_bound();
      }
      finish(m, NodeKind::type_dyn_trait);
      return;
    }
    finish(m, NodeKind::type_paren);
    return;
  }
  finish(m, NodeKind::type_tuple);
}

// Whether a function pointer type begins at token n (after any `for<..>`): `fn`, `unsafe`,
// `extern`, or `safe` or (in 2024) `gen` before one of those. rustc's parser takes `gen fn()`;
// only `const` and `async` it refuses on a function pointer.
bool Parser::at_fn_ptr_type(uint32_t n) const {
  switch (keyword(n)) {
    case Keyword::fn_:
    case Keyword::unsafe_:
    case Keyword::extern_:
      return true;
    case Keyword::safe_:
      return keyword(n + 1) == Keyword::fn_ || keyword(n + 1) == Keyword::extern_;
    case Keyword::gen_:
      return edition_ == Edition::e2024 &&
             (keyword(n + 1) == Keyword::fn_ || keyword(n + 1) == Keyword::unsafe_ ||
              keyword(n + 1) == Keyword::extern_);
    default:
      return false;
  }
}

// BareFunctionType = ForLifetimes? `gen`? (`unsafe` | `safe`)? (`extern` Abi?)? `fn`
//                    `(` Params? `)` (`->` Type)?
void Parser::parse_fn_ptr_type(Marker m) {
  if (edition_ == Edition::e2024) eat_keyword(Keyword::gen_);
  eat_keyword(Keyword::unsafe_) || eat_keyword(Keyword::safe_);
  if (eat_keyword(Keyword::extern_)) parse_abi_opt();
  expect_keyword(Keyword::fn_);
  parse_param_list(false);
  parse_ret_type_no_bounds_opt();
  finish(m, NodeKind::type_fn_ptr);
}

}  // namespace syntax
