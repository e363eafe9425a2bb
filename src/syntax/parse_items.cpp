// Grammar rules for items: functions, structs, enums, traits, impls, modules, uses, macros.
#include "syntax/parser_internal.h"

namespace syntax {

// Visibility = `pub`
//            | `pub` `(` `crate` `)`
//            | `pub` `(` `self` `)`
//            | `pub` `(` `super` `)`
//            | `pub` `(` `in` SimplePath `)`
void Parser::parse_visibility() {
  Marker m = start();
  bump();
  if (at(TokenKind::open_paren)) {
    Keyword k = keyword(1);
    if ((k == Keyword::crate_ || k == Keyword::self_value || k == Keyword::super_) &&
        kind(2) == TokenKind::close_paren) {
      bump_n(3);
    } else if (k == Keyword::in_) {
      bump_n(2);
      parse_path(PathStyle::module);
      expect(TokenKind::close_paren);
    }
  }
  finish(m, NodeKind::visibility);
}

// Abi = STRING_LITERAL
//     | RAW_STRING_LITERAL
void Parser::parse_abi_opt() {
  if (!at(TokenKind::lit_str)) return;
  char last = text().back();
  if (last != '"' && last != '#') fail("suffixes on string literals are invalid");
  token_node(NodeKind::abi);
}

// The qualifiers at the cursor: each of `default` `final` `const` `async` `gen` `unsafe`
// `safe` `extern` Abi?, in any order and number, as a function may have them before its rule
// reports one out of place. `async` is a name in 2015, `gen` one before 2024.
ItemQualifiers Parser::item_qualifiers_at() const {
  ItemQualifiers q;
  uint8_t last_rank = 0;
  for (;; ++q.length) {
    const Keyword k = keyword(q.length);
    uint8_t rank;  // the order in which the items' rules take their qualifiers
    switch (k) {
      case Keyword::default_:
      case Keyword::final_:
        rank = 1;
        break;
      case Keyword::const_:
        rank = 2;
        break;
      case Keyword::async_:
        if (edition_ == Edition::e2015) return q;
        rank = 3;
        break;
      case Keyword::gen_:
        if (edition_ != Edition::e2024) return q;
        rank = 4;
        break;
      case Keyword::unsafe_:
      case Keyword::safe_:
        rank = 5;
        break;
      case Keyword::extern_:
        if (kind(q.length + 1) == TokenKind::lit_str) ++q.length;
        rank = 6;
        break;
      default:
        return q;
    }
    if (rank <= last_rank) q.in_order = false;
    last_rank = rank;
    q.keywords |= ItemQualifiers::bits(k);
    if (q.count == 0) q.first = k;
    if (q.count == 1) q.second = k;
    ++q.count;
  }
}

// Item = OuterAttribute* (VisItem | MacroItem)        (the caller takes the attributes)
// VisItem = Visibility? ItemKind
// MacroItem = MacroInvocationSemi
//           | MacroRulesDefinition
// ItemKind = Function
//          | Struct
//          | Enumeration
//          | Union
//          | Trait
//          | TraitAlias
//          | Implementation
//          | Module
//          | UseDeclaration
//          | ConstantItem
//          | StaticItem
//          | TypeAlias
//          | ConstBlockItem
//          | ExternBlock
//          | ExternCrate
//          | Delegation
//          | MacroDefinition
bool Parser::parse_item_opt(Marker m, bool in_block) {
  Nest nest(*this);
  const bool has_visibility = at_keyword(Keyword::pub_);
  parse_visibility_opt();
  if (parse_keyword_item_opt(m, in_block, has_visibility)) return true;
  if (at_reuse_item()) {
    parse_reuse(m);
    return true;
  }
  if (!in_block && at_item_macro_call()) {
    if (has_visibility) fail("can't qualify macro invocation with `pub`");
    parse_item_macro_call(m);
    return true;
  }
  if (has_visibility) fail_expected("item after visibility");
  return false;
}

// KeywordItem = ItemKind        but Delegation, which a name begins
//             | MacroRulesDefinition
// The qualifiers are read once, then the keyword after them chooses the item if the item allows
// them, and the item's rule takes them, so it reports one out of place where it stands. False
// when no such item begins here.
bool Parser::parse_keyword_item_opt(Marker m, bool in_block, bool has_visibility) {
  // `safe` and `default` qualify items of modules, traits and impls; at the start of a statement
  // they are names, but after `pub` an item follows as in a module.
  if (in_block && !has_visibility && (at_keyword(Keyword::safe_) || at_keyword(Keyword::default_)))
    return false;
  const ItemQualifiers q = item_qualifiers_at();
  const Keyword item_keyword = keyword(q.length);
  // Any qualifiers before `fn`; in 2024 `async gen` begins a function whatever follows but a
  // block (`async gen {`, `async gen move {`, `async gen use {`). But
  // `safe` is no keyword after `const` (nor after `default const`): `const safe fn` is a
  // constant named `safe`.
  const bool defaultness = q.first == Keyword::default_ || q.first == Keyword::final_;
  // Whether `k safe` comes first after any `default` or `final`.
  auto before_safe = [&](Keyword k) {
    const uint32_t first = defaultness ? 1 : 0;
    return keyword(first) == k && keyword(first + 1) == Keyword::safe_;
  };
  // `async safe` and `gen safe` begin a function only on rustc's second look, which a bare
  // `pub` before them forestalls: `pub async safe fn f() {}` is refused, `pub(crate) ..` not.
  if (has_visibility && token_at(pos_ - 1).keyword == Keyword::pub_ &&
      item_keyword == Keyword::fn_ && (before_safe(Keyword::async_) || before_safe(Keyword::gen_)))
    fail_at(token_at(pos_ - 1).begin, "visibility `pub` is not followed by an item");
  if ((item_keyword == Keyword::fn_ && !before_safe(Keyword::const_)) ||
      (q.first == Keyword::async_ && q.second == Keyword::gen_ && !at_async_gen_block())) {
    parse_fn(m);
    return true;
  }
  // `extern` and `const` are qualifiers and items' keywords too. `extern` not before a
  // function begins an extern block or is `extern crate`.
  if (q.first == Keyword::extern_ ||
      (q.first == Keyword::unsafe_ && q.second == Keyword::extern_)) {
    if (q.first == Keyword::extern_ && keyword(1) == Keyword::crate_)
      parse_extern_crate(m);
    else
      parse_extern_block(m);
    return true;
  }
  // A name after `const` (`safe`, `default` and `auto` too) makes a constant; `{` a const block,
  // outside blocks, where it is an expression.
  if (q.first == Keyword::const_ || (defaultness && q.second == Keyword::const_)) {
    const uint32_t name = defaultness ? 2 : 1;
    if ((at_ident(name) || keyword(name) == Keyword::underscore) &&
        !(!defaultness && keyword(1) == Keyword::auto_ && keyword(2) == Keyword::trait_)) {
      if (!defaultness && in_extern_block_) fail("extern items cannot be `const`");
      parse_const_or_static(m, NodeKind::item_const);
      return true;
    }
    if (!defaultness && kind(1) == TokenKind::open_brace && !in_block) {
      parse_const_block_item(m);
      return true;
    }
  }
  if (defaultness && q.count == 1 && at_reuse_item(1)) {  // `default reuse ...`
    bump();
    parse_reuse(m);
    return true;
  }
  switch (item_keyword) {
    case Keyword::impl_:  // (`default` | `final`)? (`const` | `unsafe`)? `impl`
      if (!q.only(Keyword::default_, Keyword::final_, Keyword::const_, Keyword::unsafe_) ||
          (q.keywords & ItemQualifiers::bits(Keyword::const_, Keyword::unsafe_)) ==
              ItemQualifiers::bits(Keyword::const_, Keyword::unsafe_))
        return false;
      parse_impl(m);
      return true;
    case Keyword::trait_:  // `const`? `unsafe`? `trait`
      if (!q.only(Keyword::const_, Keyword::unsafe_)) return false;
      parse_trait(m);
      return true;
    case Keyword::auto_:  // `const`? `unsafe`? `auto` `trait`
      // `auto` alone is a name unless `trait` follows; after a qualifier it goes to the trait's
      // rule, which reports a missing `trait`.
      if (q.count == 0 ? keyword(1) != Keyword::trait_ : !q.only(Keyword::const_, Keyword::unsafe_))
        return false;
      parse_trait(m);
      return true;
    case Keyword::mod_:  // `unsafe`? `mod`
      if (!q.only(Keyword::unsafe_)) return false;
      parse_mod(m);
      return true;
    case Keyword::static_:  // (`unsafe` | `safe`)? `static`
      if (!q.only(Keyword::unsafe_, Keyword::safe_)) return false;
      // Anything but a closure's `move`, `use` or `|` after `static` makes a static item.
      if (q.count == 0 && (kind(1) == TokenKind::pipe || keyword(1) == Keyword::move_ ||
                           keyword(1) == Keyword::use_))
        return false;
      parse_const_or_static(m, NodeKind::item_static);
      return true;
    case Keyword::type_:  // (`default` | `final`)? `type`
      if (!q.only(Keyword::default_, Keyword::final_)) return false;
      parse_type_alias_or_type_const(m);
      return true;
    case Keyword::use_:
      if (q.count != 0 || kind(1) == TokenKind::pipe) return false;  // `use ||`: a closure
      parse_use(m);
      return true;
    case Keyword::struct_:
      if (q.count != 0) return false;
      parse_struct(m, NodeKind::item_struct);
      return true;
    case Keyword::union_:
      if (q.count != 0 || !at_ident(1)) return false;
      parse_struct(m, NodeKind::item_union);
      return true;
    case Keyword::enum_:
      if (q.count != 0) return false;
      parse_enum(m);
      return true;
    case Keyword::macro_rules_:
      if (q.count != 0 || kind(1) != TokenKind::bang ||
          (!at_ident(2) && keyword(2) == Keyword::none))
        return false;
      if (has_visibility) fail("can't qualify macro_rules invocation with `pub`");
      parse_macro_rules(m);
      return true;
    case Keyword::macro_:
      if (q.count != 0) return false;
      parse_macro_def(m);
      return true;
    default:
      return false;
  }
}

// ExternCrate = `extern` `crate` (IDENTIFIER | `self`) (`as` (IDENTIFIER | `_`))? `;`
void Parser::parse_extern_crate(Marker m) {
  bump_n(2);
  if (!at_ident() && !at_keyword(Keyword::self_value)) fail_expected("identifier");
  token_node(NodeKind::name_ref);
  if (eat_keyword(Keyword::as_)) {
    if (at_keyword(Keyword::underscore))
      bump();
    else
      parse_name();
  }
  expect(TokenKind::semi);
  finish(m, NodeKind::item_extern_crate);
}

// Whether a macro call item begins here: a simple path, `!` and an opening delimiter.
bool Parser::at_item_macro_call() const {
  if (!at_path_start() || at(TokenKind::lt)) return false;
  uint32_t n = 0;
  if (at_path_sep()) n = 2;
  while (at_path_segment_start(n) && at_path_sep(n + 1)) n += 3;
  return at_path_segment_start(n) && kind(n + 1) == TokenKind::bang &&
         is_open_delimiter(kind(n + 2));
}

// MacroInvocationSemi = SimplePath `!` `(` TokenTree* `)` `;`
//                     | SimplePath `!` `[` TokenTree* `]` `;`
//                     | SimplePath `!` `{` TokenTree* `}`
void Parser::parse_item_macro_call(Marker m) {
  parse_path(PathStyle::module);
  expect(TokenKind::bang);
  bool braces = at(TokenKind::open_brace);
  parse_delimited_token_tree();
  if (!braces) expect(TokenKind::semi);
  finish(m, NodeKind::item_macro_call);
}

// MacroRulesDefinition = `macro_rules` `!` IDENTIFIER MacroRulesDef
void Parser::parse_macro_rules(Marker m) {
  bump_n(2);
  // Any word after `!` makes this a definition; its name must then be one a name may be.
  parse_name();
  if (!is_open_delimiter(kind())) fail_expected("`(`, `[`, or `{`");
  bool braces = at(TokenKind::open_brace);
  parse_delimited_token_tree();
  if (!braces) expect(TokenKind::semi);
  finish(m, NodeKind::item_macro_rules);
}

// MacroDefinition = `macro` IDENTIFIER `(` TokenTree* `)` `{` TokenTree* `}`
//                 | `macro` IDENTIFIER `{` TokenTree* `}`
void Parser::parse_macro_def(Marker m) {
  bump();
  parse_name();
  if (at(TokenKind::open_paren)) {
    parse_delimited_token_tree();
    if (!at(TokenKind::open_brace)) fail_expected("`{`");
    parse_delimited_token_tree();
  } else if (at(TokenKind::open_brace)) {
    parse_delimited_token_tree();
  } else {
    fail_expected("`(` or `{`");
  }
  finish(m, NodeKind::item_macro_def);
}

// Function = FunctionQualifiers `fn` IDENTIFIER GenericParams? `(` FunctionParameters? `)`
//            FunctionReturnType? FnContract? WhereClause? (BlockExpression | `;`)
// FnContract = `contract_requires` BlockExpression (`contract_ensures` Expression)?
//            | `contract_ensures` Expression
void Parser::parse_fn(Marker m) {
  eat_keyword(Keyword::default_) || eat_keyword(Keyword::final_);
  eat_keyword(Keyword::const_);
  if (edition_ != Edition::e2015 && eat_keyword(Keyword::async_)) {
    if (edition_ == Edition::e2024) eat_keyword(Keyword::gen_);
  } else if (edition_ == Edition::e2024) {
    eat_keyword(Keyword::gen_);
  }
  eat_keyword(Keyword::unsafe_) || eat_keyword(Keyword::safe_);
  if (eat_keyword(Keyword::extern_)) parse_abi_opt();
  expect_keyword(Keyword::fn_);
  parse_name();
  parse_generic_params_opt();
  parse_param_list(!(in_trait_ && edition_ == Edition::e2015));
  parse_ret_type_opt();
  if (at(TokenKind::ident) && keyword() == Keyword::none && text() == "contract_requires") {
    bump();  // a precondition, a block: `contract_requires { x > 0 }`
    if (!at(TokenKind::open_brace)) fail_expected("`{`");
    refuse_inner_attribute_after_brace();
    Marker block = start();
    parse_block();
    finish(block, NodeKind::expr_block);
  }
  if (at(TokenKind::ident) && keyword() == Keyword::none && text() == "contract_ensures") {
    bump();  // a postcondition, any expression: `contract_ensures |r| *r > 0`
    parse_expr();
  }
  parse_where_clause_opt();
  if (!eat(TokenKind::semi)) {
    if (!at(TokenKind::open_brace)) fail_expected("one of `->`, `where`, or `{`");
    parse_block();
  }
  finish(m, NodeKind::item_fn);
}

// FunctionReturnType = `->` Type
void Parser::parse_ret_type() {
  Marker m = start();
  bump_n(2);
  parse_type();
  finish(m, NodeKind::ret_type);
}

// SelfParam = `&` Lifetime? (`mut` | `pin` `mut` | `pin` `const`)? `self`
//           | `mut`? `self` (`:` Type)?
bool Parser::parse_self_param_opt() {
  uint32_t n = 0;
  if (kind() == TokenKind::star) {  // `*self`, `*const self`, `*mut self` are refused
    n = keyword(1) == Keyword::const_ || keyword(1) == Keyword::mut_ ? 2 : 1;
    if (keyword(n) == Keyword::self_value && !at_path_sep(n + 1))
      fail("cannot pass `self` by raw pointer");
    return false;
  }
  if (kind() == TokenKind::amp) {
    n = 1;
    if (at_lifetime(n)) ++n;
    if (keyword(n) == Keyword::mut_) {
      ++n;
    } else if (kind(n) == TokenKind::ident && keyword(n) == Keyword::none &&
               (keyword(n + 1) == Keyword::mut_ || keyword(n + 1) == Keyword::const_) &&
               text(n) == "pin") {
      n += 2;
    }
    if (keyword(n) != Keyword::self_value || at_path_sep(n + 1)) return false;
    Marker m = start();
    bump_n(n + 1);
    finish(m, NodeKind::self_param);
    return true;
  }
  if (keyword() == Keyword::mut_) n = 1;
  if (keyword(n) != Keyword::self_value || at_path_sep(n + 1)) return false;
  Marker m = start();
  bump_n(n + 1);
  if (eat(TokenKind::colon)) parse_type();
  finish(m, NodeKind::self_param);
  return true;
}

// FunctionParameters = SelfParam `,`?
//                    | (SelfParam `,`)? FunctionParam (`,` FunctionParam)* `,`?
// `names_required` is false for function pointer types and Rust 2015 trait methods, whose
// parameters may be bare types.
void Parser::parse_param_list(bool names_required) {
  Marker m = start();
  expect(TokenKind::open_paren);
  bool first = true;
  while (!at(TokenKind::close_paren)) {
    Marker p = start();
    parse_outer_attributes();
    const uint32_t param_offset = peek().begin;
    if (parse_self_param_opt()) {
      if (!first) fail_at(param_offset, "unexpected `self` parameter in function");
    } else {
      parse_param(names_required);
      finish(p, NodeKind::param);
    }
    first = false;
    if (at(TokenKind::close_paren)) break;
    if (!eat(TokenKind::comma)) fail_expected("one of `,` or `)`");
  }
  expect(TokenKind::close_paren);
  finish(m, NodeKind::param_list);
}

// Whether a parameter starts with a name and a colon: `x:`, `&x:`, `&&x:`, `mut x:`.
bool Parser::at_named_param() const {
  uint32_t n = 0;
  if (kind() == TokenKind::amp) {
    n = kind(1) == TokenKind::amp && joint(0) ? 2 : 1;
  } else if (keyword() == Keyword::mut_) {
    n = 1;
  }
  TokenKind k = kind(n);
  return (k == TokenKind::ident || k == TokenKind::raw_ident) && kind(n + 1) == TokenKind::colon &&
         !at_path_sep(n + 1);
}

// FunctionParam = OuterAttribute* PatternNoTopAlt `:` Type
//               | OuterAttribute* PatternNoTopAlt `:` `...`
//               | OuterAttribute* `...`
//               | OuterAttribute* Type
void Parser::parse_param(bool names_required) {
  if (at_dot_dot_dot()) {
    bump_n(3);
    return;
  }
  if (!names_required && !at_named_param()) {
    parse_type();
    return;
  }
  parse_pattern_no_alt();
  expect(TokenKind::colon);
  if (at_dot_dot_dot()) {
    bump_n(3);
    return;
  }
  parse_type();
}

// Struct = `struct` IDENTIFIER GenericParams? WhereClause? `{` StructFields? `}`
//        | `struct` IDENTIFIER GenericParams? WhereClause? `;`
//        | `struct` IDENTIFIER GenericParams? `(` TupleFields? `)` WhereClause? `;`
// Union = `union` IDENTIFIER GenericParams? WhereClause? `{` StructFields `}`
void Parser::parse_struct(Marker m, NodeKind kind) {
  bump();  // struct / union
  parse_name();
  parse_generic_params_opt();
  if (kind == NodeKind::item_struct && at(TokenKind::open_paren)) {
    parse_tuple_field_list();
    parse_where_clause_opt();
    expect(TokenKind::semi);
  } else {
    parse_where_clause_opt();
    if (kind == NodeKind::item_struct && eat(TokenKind::semi)) {
      // unit struct
    } else if (at(TokenKind::open_brace)) {
      parse_record_field_list();
    } else {
      fail_expected(kind == NodeKind::item_struct ? "`where`, `{`, `(`, or `;` after struct name"
                                                  : "`where` or `{` after union name");
    }
  }
  finish(m, kind);
}

// StructFields = StructField (`,` StructField)* `,`?
// StructField = OuterAttribute* Visibility? `unsafe`? IDENTIFIER `:` Type (`=` Expression)?
void Parser::parse_record_field_list() {
  Marker m = start();
  expect(TokenKind::open_brace);
  while (!at(TokenKind::close_brace)) {
    Marker f = start();
    parse_outer_attributes();
    parse_visibility_opt();
    if (at_keyword(Keyword::unsafe_) && at_ident(1)) bump();
    if (!at_ident()) {
      if (f.token_start != pos_ && at(TokenKind::close_brace))
        fail_expected("identifier after attributes");
      fail_expected("identifier");
    }
    parse_name();
    expect(TokenKind::colon);
    parse_type();
    if (at(TokenKind::eq)) {
      Marker d = start();
      bump();
      parse_expr();
      finish(d, NodeKind::field_default);
    }
    finish(f, NodeKind::record_field);
    if (at(TokenKind::close_brace)) break;
    if (at(TokenKind::outer_doc) || at(TokenKind::inner_doc))
      fail("found a documentation comment that doesn't document anything");  // as rustc
    if (!eat(TokenKind::comma)) fail_expected("`,`, or `}`");
  }
  expect(TokenKind::close_brace);
  finish(m, NodeKind::record_field_list);
}

// TupleFields = TupleField (`,` TupleField)* `,`?
// TupleField = OuterAttribute* Visibility? Type (`=` Expression)?
void Parser::parse_tuple_field_list() {
  Marker m = start();
  expect(TokenKind::open_paren);
  while (!at(TokenKind::close_paren)) {
    Marker f = start();
    parse_outer_attributes();
    parse_visibility_opt();
    parse_type();
    finish(f, NodeKind::tuple_field);
    if (at(TokenKind::eq)) {  // a default value, `S(u8 = 1)`, outside the field's span as rustc has
                              // it
      Marker d = start();
      bump();
      parse_expr();
      finish(d, NodeKind::field_default);
    }
    if (at(TokenKind::close_paren)) break;
    if (!eat(TokenKind::comma)) fail_expected("`,`, or `)`");
  }
  expect(TokenKind::close_paren);
  finish(m, NodeKind::tuple_field_list);
}

// Enumeration = `enum` IDENTIFIER GenericParams? WhereClause? `{` EnumVariants? `}`
// EnumVariant = OuterAttribute* Visibility? IDENTIFIER EnumVariantFields? (`=` Expression)?
// EnumVariantFields = `{` StructFields? `}`
//                   | `(` TupleFields? `)`
void Parser::parse_enum(Marker m) {
  bump();
  parse_name();
  parse_generic_params_opt();
  parse_where_clause_opt();
  Marker list = start();
  expect(TokenKind::open_brace);
  while (!at(TokenKind::close_brace)) {
    Marker v = start();
    parse_outer_attributes();
    parse_visibility_opt();
    parse_name();
    if (at(TokenKind::open_brace))
      parse_record_field_list();
    else if (at(TokenKind::open_paren))
      parse_tuple_field_list();
    if (eat(TokenKind::eq)) parse_expr();
    finish(v, NodeKind::variant);
    if (at(TokenKind::close_brace)) break;
    if (!eat(TokenKind::comma)) fail_expected("`,`, `=`, or `}`");
  }
  expect(TokenKind::close_brace);
  finish(list, NodeKind::variant_list);
  finish(m, NodeKind::item_enum);
}

// Trait = `const`? `unsafe`? `auto`? `trait` IDENTIFIER GenericParams? (`:` TypeParamBounds?)?
//           WhereClause? `{` InnerAttribute* AssociatedItem* `}`
// TraitAlias = `const`? `trait` IDENTIFIER GenericParams? `=` TypeParamBounds WhereClause? `;`
void Parser::parse_trait(Marker m) {
  eat_keyword(Keyword::const_);
  const bool is_unsafe = eat_keyword(Keyword::unsafe_);
  const bool is_auto = eat_keyword(Keyword::auto_);
  expect_keyword(Keyword::trait_);
  parse_name();
  parse_generic_params_opt();
  if (at(TokenKind::eq)) {
    if (is_auto) fail_at(token_at(m.token_start).begin, "trait aliases cannot be `auto`");
    if (is_unsafe) fail_at(token_at(m.token_start).begin, "trait aliases cannot be `unsafe`");
    bump();
    parse_bounds();
    parse_where_clause_opt();
    expect(TokenKind::semi);
    finish(m, NodeKind::item_trait_alias);
    return;
  }
  if (eat(TokenKind::colon)) parse_bounds();
  parse_where_clause_opt();
  bool outer_in_trait = in_trait_;
  in_trait_ = true;
  parse_assoc_item_list();
  in_trait_ = outer_in_trait;
  finish(m, NodeKind::item_trait);
}

// Whether the `<` at token n opens generic parameters rather than a qualified path:
// `impl<T> X`, `impl<> X`, `impl<'a, T: Tr> X` versus `impl <T as Tr>::X {}`; the same after
// `for` (a closure's binder or a loop's qualified path) and `where`. Any word counts as a name
// here, keywords and `_` too: `impl <_>::X {}` has a parameter named `_`.
bool Parser::at_generic_params(uint32_t n) const {
  if (kind(n) != TokenKind::lt) return false;
  TokenKind next = kind(n + 1);
  if (next == TokenKind::pound || next == TokenKind::gt) return true;
  if (keyword(n + 1) == Keyword::const_) return true;
  if (at_lifetime(n + 1) || next == TokenKind::ident || next == TokenKind::raw_ident) {
    TokenKind after = kind(n + 2);
    return after == TokenKind::gt || after == TokenKind::comma ||
           (after == TokenKind::colon && !at_path_sep(n + 2)) || after == TokenKind::eq;
  }
  return false;
}

// Implementation = (`default` | `final`)? (`const` | `unsafe`)? `impl` GenericParams? `const`?
//                    `!`? (TypePath `for`)? Type WhereClause?
//                    `{` InnerAttribute* AssociatedItem* `}`
// After `reuse` (`reuse impl Tr for S { self.0 }`) the trait is required and a delegation body
// stands for the item list.
void Parser::parse_impl(Marker m, bool reuse) {
  const uint32_t start_offset = peek().begin;
  // `final impl` is a trait impl's qualifier; only `default` is refused on an inherent impl.
  const bool is_default = eat_keyword(Keyword::default_);
  if (!is_default) eat_keyword(Keyword::final_);
  const bool const_before = eat_keyword(Keyword::const_);
  const bool is_unsafe = !const_before && eat_keyword(Keyword::unsafe_);
  if (!at_keyword(Keyword::impl_)) fail_expected("`impl`");
  if (at_generic_params(1)) {
    bump();
    parse_generic_params_opt();
  } else {
    bump();
  }
  if (!const_before) eat_keyword(Keyword::const_);  // one `const`: `const impl const Tr` is refused
  bool negative = false;
  // `impl !Trait for T`, unless what follows cannot begin a type: `impl ! {}`, `impl ! where ..`
  // implement the never type.
  if (at_lone_bang() && at_type_start(1)) {
    bump();
    negative = true;
  }
  parse_type();
  if (at_keyword(Keyword::for_)) {
    // The trait is a path with no qualified self: not `(Tr)`, not `<T as Tr>::X`.
    const PostorderNode& trait = nodes_.back();
    if (trait.kind != NodeKind::type_path || token_at(trait.token_begin).kind == TokenKind::lt)
      fail("expected a trait, found type");
    bump();
    if (at_dot_dot() && !at_dot_dot_dot() && !at_dot_dot_eq()) {
      bump_n(2);  // the obsolete `impl Trait for .. {}`, rejected only after parsing
    } else {
      parse_type();
    }
  } else if (negative || is_default || is_unsafe || reuse) {
    fail_at(start_offset, negative     ? "inherent impls cannot be negative"
                          : is_default ? "inherent impls cannot be default"
                          : is_unsafe  ? "inherent impls cannot be unsafe"
                                       : "only trait impls can be reused");
  }
  parse_where_clause_opt();
  if (reuse) {
    parse_delegation_body();
  } else {
    parse_assoc_item_list();
  }
  finish(m, NodeKind::item_impl);
}

// AssociatedItems = `{` InnerAttribute* AssociatedItem* `}`
// AssociatedItem = OuterAttribute* MacroInvocationSemi
//                | OuterAttribute* Visibility? TypeAlias
//                | OuterAttribute* Visibility? ConstantItem
//                | OuterAttribute* Visibility? Function
void Parser::parse_assoc_item_list() {
  Marker m = start();
  expect(TokenKind::open_brace);
  parse_inner_attributes();
  while (!at(TokenKind::close_brace)) {
    if (at_eof()) fail_expected("`}`");
    Marker item = start();
    parse_outer_attributes();
    if (at(TokenKind::semi)) fail("non-item in item list");
    const uint32_t item_offset = peek().begin;
    if (!parse_item_opt(item, false)) {
      if (item.token_start != pos_) fail_expected("item after attributes");
      fail_expected("one of `fn`, `type`, `const`, or `}`");
    }
    check_item_allowed_in_list(nodes_.back().kind, item_offset);
  }
  expect(TokenKind::close_brace);
  finish(m, NodeKind::assoc_item_list);
}

// Impls and traits hold functions, constants, types and macro calls; extern blocks hold
// functions, statics, types and macro calls.
void Parser::check_item_allowed_in_list(NodeKind kind, uint32_t offset) const {
  switch (kind) {
    case NodeKind::item_fn:
    case NodeKind::item_type_alias:
    case NodeKind::item_macro_call:
      return;
    case NodeKind::item_reuse:
      if (!in_extern_block_) return;
      fail_at(offset, "delegated function is not supported in `extern` blocks");
    case NodeKind::item_const_block:
      fail_at(offset, in_extern_block_ ? "const block is not supported in `extern` blocks"
                                       : "const block is not supported in `trait`s or `impl`s");
    case NodeKind::item_const:
      if (!in_extern_block_) return;
      break;
    case NodeKind::item_static:
      if (in_extern_block_) return;
      break;
    default:
      break;
  }
  fail_at(offset, in_extern_block_ ? "item kind not supported in `extern` block"
                                   : "item kind not supported in `trait`s or `impl`s");
}

// ExternBlock = `unsafe`? `extern` Abi? `{` InnerAttribute* ExternalItem* `}`
void Parser::parse_extern_block(Marker m) {
  eat_keyword(Keyword::unsafe_);
  expect_keyword(Keyword::extern_);
  parse_abi_opt();
  if (!at(TokenKind::open_brace)) fail_expected("`{`");
  bool outer_in_extern = in_extern_block_;
  in_extern_block_ = true;
  parse_assoc_item_list();
  in_extern_block_ = outer_in_extern;
  finish(m, NodeKind::item_extern_block);
}

// TypeAlias = `type` IDENTIFIER GenericParams? (`:` TypeParamBounds)? WhereClause?
//             (`=` Type)? WhereClause? `;`
// The second where clause may follow the first without a type between: `type A where where;`.
void Parser::parse_type_alias(Marker m) {
  bump();
  parse_name();
  parse_generic_params_opt();
  if (eat(TokenKind::colon)) parse_bounds();
  parse_where_clause_opt();
  if (eat(TokenKind::eq)) parse_type();
  parse_where_clause_opt();
  expect(TokenKind::semi);
  finish(m, NodeKind::item_type_alias);
}

// TypeItem = (`default` | `final`)? TypeAlias
//          | (`default` | `final`)? TypeConst
// TypeConst = `type` ConstantItem        type const N: usize = 3;
void Parser::parse_type_alias_or_type_const(Marker m) {
  eat_keyword(Keyword::default_) || eat_keyword(Keyword::final_);
  if (keyword(1) != Keyword::const_) {
    parse_type_alias(m);
    return;
  }
  bump();  // type
  if (in_extern_block_) fail("extern items cannot be `const`");
  if (!at_ident(1) && keyword(1) != Keyword::underscore) {
    bump();
    fail_expected("identifier");
  }
  parse_const_or_static(m, NodeKind::item_const);
}

// ConstBlockItem = `const` BlockExpression        const { assert!(N > 0) }
void Parser::parse_const_block_item(Marker m) {
  bump();
  refuse_inner_attribute_after_brace();  // unlike a block expression's
  Marker block = start();
  parse_block();
  finish(block, NodeKind::expr_block);
  finish(m, NodeKind::item_const_block);
}

// Whether a delegation item starts here: `reuse` and a path (not one that begins with `::`), or
// `reuse` and an impl header.
bool Parser::at_reuse_item(uint32_t n) const {
  return kind(n) == TokenKind::ident && keyword(n) == Keyword::none &&
         (at_path_segment_start(n + 1) || kind(n + 1) == TokenKind::lt || at_reused_impl(n + 1)) &&
         text(n) == "reuse";
}

// The blocks of const block items, delegations, `if`, `else` and `let ... else` take no inner
// attributes; the cursor is at the `{`.
void Parser::refuse_inner_attribute_after_brace() const {
  if (kind(1) == TokenKind::inner_doc ||
      (kind(1) == TokenKind::pound && kind(2) == TokenKind::bang &&
       kind(3) == TokenKind::open_bracket))
    fail_at(peek(1).begin, "an inner attribute is not permitted in this context");
}

// `impl`, `unsafe impl` or `const impl` at token n.
bool Parser::at_reused_impl(uint32_t n) const {
  if (keyword(n) == Keyword::unsafe_ || keyword(n) == Keyword::const_) ++n;
  return keyword(n) == Keyword::impl_;
}

// DelegationBody = `{` Statements? `}`   (a block without inner attributes)
//                | `;`
void Parser::parse_delegation_body() {
  if (at(TokenKind::open_brace)) {
    refuse_inner_attribute_after_brace();
    Marker body = start();
    parse_block();
    finish(body, NodeKind::expr_block);
  } else if (!eat(TokenKind::semi)) {
    fail_expected("one of `::`, `;`, `as`, or `{`");
  }
}

// Delegation = `reuse` (QualifiedPath | Path)
//   (`::` (`*` | `{` (DelegationSuffix (`,` DelegationSuffix)* `,`?)? `}`) | (`as` IDENTIFIER)?)
//   DelegationBody
//            | `reuse` (`unsafe` | `const`)? `impl` GenericParams? `const`? `!`? TypePath `for`
//   Type WhereClause? DelegationBody
// DelegationSuffix = PathIdentSegment (`as` IDENTIFIER)?
//   reuse Trait::method;   reuse Trait::{a, b as c} { self.0 }   reuse <S as Tr>::*;
//   reuse impl Trait for S { self.0 }
void Parser::parse_reuse(Marker m) {
  bump();
  if (at_reused_impl(0)) {  // made an impl node: it may stand where an impl may
    parse_impl(m, true);
    return;
  }
  parse_path(PathStyle::expression);
  if (at_path_sep()) {
    bump_n(2);
    if (!eat(TokenKind::star)) {
      if (!at(TokenKind::open_brace)) fail_expected("`*` or `{`");
      bump();
      while (!at(TokenKind::close_brace)) {
        if (!at_path_segment_start()) fail_expected("identifier");
        token_node(NodeKind::name_ref);
        if (eat_keyword(Keyword::as_)) parse_name();
        if (!eat(TokenKind::comma)) break;
      }
      expect(TokenKind::close_brace);
    }
  } else if (eat_keyword(Keyword::as_)) {
    parse_name();
  }
  parse_delegation_body();
  finish(m, NodeKind::item_reuse);
}

// ConstantItem = (`default` | `final`)? `const` (IDENTIFIER | `_`) GenericParams? `:` Type
//                  (`=` Expression)? WhereClause? `;`
// StaticItem = (`unsafe` | `safe`)? `static` `mut`? IDENTIFIER `:` Type (`=` Expression)? `;`
void Parser::parse_const_or_static(Marker m, NodeKind kind) {
  if (kind == NodeKind::item_static)
    eat_keyword(Keyword::unsafe_) || eat_keyword(Keyword::safe_);
  else
    eat_keyword(Keyword::default_) || eat_keyword(Keyword::final_);
  bump();  // const / static
  if (kind == NodeKind::item_static) eat_keyword(Keyword::mut_);
  if (at_keyword(Keyword::underscore) && kind == NodeKind::item_const)
    token_node(NodeKind::name);
  else
    parse_name();
  if (kind == NodeKind::item_const) parse_generic_params_opt();
  if (!eat(TokenKind::colon)) fail_expected("`:`");
  parse_type();
  if (eat(TokenKind::eq)) parse_expr();
  if (kind == NodeKind::item_const) parse_where_clause_opt();
  expect(TokenKind::semi);
  finish(m, kind);
}

// Module = `unsafe`? `mod` IDENTIFIER `;`
//        | `unsafe`? `mod` IDENTIFIER `{` InnerAttribute* Item* `}`
void Parser::parse_mod(Marker m) {
  eat_keyword(Keyword::unsafe_);
  bump();
  parse_name();
  if (!eat(TokenKind::semi)) {
    if (!at(TokenKind::open_brace)) fail_expected("`;` or `{`");
    bump();
    parse_inner_attributes();
    parse_item_list_until_close();
  }
  finish(m, NodeKind::item_mod);
}

// OuterAttribute* Item        where only an item may stand
void Parser::parse_item() {
  Marker item = start();
  parse_outer_attributes();
  if (!parse_item_opt(item, false)) {
    if (item.token_start != pos_) fail_expected("item after attributes");
    fail_no_item();
  }
}

// ModuleItems = Item* `}`        after a module's `{` and inner attributes
void Parser::parse_item_list_until_close() {
  while (!at(TokenKind::close_brace)) {
    if (at_eof()) fail_expected("`}`");
    parse_item();
  }
  bump();
}

// UseDeclaration = `use` UseTree `;`
void Parser::parse_use(Marker m) {
  bump();
  parse_use_tree();
  // rustc's wording: a path may go on, or be renamed, where the tree ends in a name.
  if (!at(TokenKind::semi) && use_tree_ends_in_path())
    fail("expected one of `::`, `;`, or `as`, found " + describe_current());
  expect(TokenKind::semi);
  finish(m, NodeKind::item_use);
}

// Whether the use tree just read ends in a path's name (not in `as name`, `*` or `}`).
bool Parser::use_tree_ends_in_path() const {
  return pos_ >= TokenIndex(2) &&
         (token_at(pos_ - 1).kind == TokenKind::ident ||
          token_at(pos_ - 1).kind == TokenKind::raw_ident) &&
         !(token_at(pos_ - 2).kind == TokenKind::ident &&
           token_at(pos_ - 2).keyword == Keyword::as_);
}

// UseTree = (SimplePath? `::`)? `*`
//         | (SimplePath? `::`)? `{` (UseTree (`,` UseTree)* `,`?)? `}`
//         | SimplePath (`as` (IDENTIFIER | `_`))?
void Parser::parse_use_tree() {
  Nest nest(*this);
  Marker m = start();
  if (at_path_sep()) bump_n(2);
  for (;;) {
    if (at(TokenKind::star)) {
      bump();
      break;
    }
    if (at(TokenKind::open_brace)) {
      Marker list = start();
      bump();
      while (!at(TokenKind::close_brace)) {
        parse_use_tree();
        if (!eat(TokenKind::comma)) break;
      }
      if (!at(TokenKind::close_brace) && use_tree_ends_in_path())
        fail("expected one of `,`, `::`, `as`, or `}`, found " + describe_current());
      expect(TokenKind::close_brace);
      finish(list, NodeKind::use_tree_list);
      break;
    }
    if (!at_path_segment_start()) fail_expected("identifier");
    token_node(NodeKind::name_ref);
    if (at_path_sep()) {
      bump_n(2);
      continue;
    }
    if (at(TokenKind::colon)) fail("expected `::`, found `:`");  // a lone `:`, as rustc says
    if (eat_keyword(Keyword::as_)) {
      if (at_keyword(Keyword::underscore))
        token_node(NodeKind::name);
      else
        parse_name();
    }
    break;
  }
  finish(m, NodeKind::use_tree);
}

}  // namespace syntax
