// Grammar rules for items: functions, structs, enums, traits, impls, modules, uses, macros.
#include "syntax/parser_internal.h"

namespace syntax {

// Visibility <- `pub`
//             | `pub` `(` `crate` `)`
//             | `pub` `(` `self` `)`
//             | `pub` `(` `super` `)`
//             | `pub` `(` `in` SimplePath `)`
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

// Abi <- STRING_LITERAL
//      | RAW_STRING_LITERAL
void Parser::parse_abi_opt() {
  if (!at(TokenKind::lit_str)) return;
  char last = text().back();
  if (last != '"' && last != '#') fail("suffixes on string literals are invalid");
  token_node(NodeKind::abi);
}

// Whether the tokens from n on begin a function: qualifiers then `fn`.
bool Parser::at_fn_start(uint32_t n) const {
  for (;; ++n) {
    switch (keyword(n)) {
      case Keyword::fn_:
        return true;
      case Keyword::async_:
        if (edition_ == Edition::e2015) return false;
        continue;
      case Keyword::const_:
      case Keyword::unsafe_:
      case Keyword::safe_:
      case Keyword::default_:
      case Keyword::final_:
        continue;
      case Keyword::gen_:
        if (edition_ == Edition::e2024) continue;
        return false;
      case Keyword::extern_:
        if (kind(n + 1) == TokenKind::lit_str) ++n;
        continue;
      default:
        return false;
    }
  }
}

// Item <- OuterAttr* Visibility? ItemKind
// ItemKind <- Function
//           | Struct
//           | Enumeration
//           | Union
//           | Trait
//           | TraitAlias
//           | Implementation
//           | Module
//           | UseDeclaration
//           | ConstantItem
//           | StaticItem
//           | TypeAlias
//           | ConstBlockItem
//           | ExternBlock
//           | ExternCrate
//           | Delegation
//           | MacroRulesDefinition
//           | MacroDefinition
//           | MacroInvocationSemi
bool Parser::opt_item(Marker m, bool in_block) {
  Nest nest(*this);
  const bool has_visibility = at_keyword(Keyword::pub_);
  parse_visibility_opt();
  if (at_fn_item(in_block)) {
    parse_fn(m);
    return true;
  }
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

// Whether a function item begins here: its qualifiers, in any order, then `fn`. `safe` and
// `default` qualify items of modules, traits and impls, not of blocks; in 2024 `async gen`
// begins a function whatever follows.
bool Parser::at_fn_item(bool in_block) const {
  const Keyword k = keyword();
  if (in_block && (k == Keyword::safe_ || k == Keyword::default_)) return false;
  if (k == Keyword::async_ && keyword(1) == Keyword::gen_ && edition_ == Edition::e2024)
    return true;
  return at_fn_start();
}

// The items other than functions, each chosen by its first keyword and, after a qualifier,
// by the keyword that follows; false when none begins here.
bool Parser::parse_keyword_item_opt(Marker m, bool in_block, bool has_visibility) {
  const Keyword k1 = keyword(1);
  switch (keyword()) {
    case Keyword::use_:
      if (kind(1) == TokenKind::pipe) return false;  // a closure that captures by `use`
      parse_use(m);
      return true;
    case Keyword::struct_:
      parse_struct(m, NodeKind::item_struct);
      return true;
    case Keyword::union_:
      if (!at_ident(1)) return false;
      parse_struct(m, NodeKind::item_union);
      return true;
    case Keyword::enum_:
      parse_enum(m);
      return true;
    case Keyword::trait_:
      parse_trait(m);
      return true;
    case Keyword::auto_:
      if (k1 != Keyword::trait_) return false;
      parse_trait(m);
      return true;
    case Keyword::impl_:
      parse_impl(m);
      return true;
    case Keyword::mod_:
      parse_mod(m);
      return true;
    case Keyword::type_:
      parse_type_alias_or_type_const(m);
      return true;
    case Keyword::macro_rules_:
      if (kind(1) != TokenKind::bang || (!at_ident(2) && keyword(2) == Keyword::none)) return false;
      if (has_visibility) fail("can't qualify macro_rules invocation with `pub`");
      parse_macro_rules(m);
      return true;
    case Keyword::macro_:
      parse_macro_def(m);
      return true;
    case Keyword::static_:
      // Anything but a closure's `move`, `use` or `|` after `static` makes a static item.
      if (kind(1) == TokenKind::pipe || k1 == Keyword::move_ || k1 == Keyword::use_) return false;
      parse_const_or_static(m, NodeKind::item_static);
      return true;
    case Keyword::extern_:
      if (k1 == Keyword::crate_) {
        parse_extern_crate(m);
        return true;
      }
      parse_extern_block(m);
      return true;
    case Keyword::const_:
      return parse_const_qualified_item_opt(m, in_block);
    case Keyword::unsafe_:
      return parse_unsafe_qualified_item_opt(m);
    case Keyword::safe_:
      if (in_block || k1 != Keyword::static_) return false;
      bump();
      parse_const_or_static(m, NodeKind::item_static);
      return true;
    case Keyword::default_:
      if (in_block) return false;
      return parse_default_qualified_item_opt(m);
    case Keyword::final_:
      return parse_default_qualified_item_opt(m);
    default:
      return false;
  }
}

// After `const`: a constant, a const block (outside blocks, where it is an expression), a
// const impl or a const trait.
bool Parser::parse_const_qualified_item_opt(Marker m, bool in_block) {
  const Keyword k1 = keyword(1);
  if (at_ident(1) || k1 == Keyword::underscore) {
    if (in_extern_block_) fail("extern items cannot be `const`");
    parse_const_or_static(m, NodeKind::item_const);
    return true;
  }
  if (kind(1) == TokenKind::open_brace && !in_block) {
    parse_const_block_item(m);
    return true;
  }
  if (k1 == Keyword::impl_) {
    parse_impl(m);
    return true;
  }
  if (k1 == Keyword::trait_ || k1 == Keyword::auto_ ||
      (k1 == Keyword::unsafe_ && (keyword(2) == Keyword::trait_ || keyword(2) == Keyword::auto_))) {
    parse_trait(m);
    return true;
  }
  return false;
}

// After `unsafe`: an impl, a trait, an extern block, a module or a static.
bool Parser::parse_unsafe_qualified_item_opt(Marker m) {
  switch (keyword(1)) {
    case Keyword::impl_:
      parse_impl(m);
      return true;
    case Keyword::trait_:
    case Keyword::auto_:
      parse_trait(m);
      return true;
    case Keyword::extern_:
      parse_extern_block(m);
      return true;
    case Keyword::mod_:
      bump();
      parse_mod(m);
      return true;
    case Keyword::static_:
      bump();
      parse_const_or_static(m, NodeKind::item_static);
      return true;
    default:
      return false;
  }
}

// After `default` or `final`: an impl, an associated type or an associated constant.
bool Parser::parse_default_qualified_item_opt(Marker m) {
  const Keyword k1 = keyword(1);
  if (k1 == Keyword::impl_ || (k1 == Keyword::unsafe_ && keyword(2) == Keyword::impl_)) {
    parse_impl(m);
    return true;
  }
  if (k1 == Keyword::type_) {
    bump();
    parse_type_alias_or_type_const(m);
    return true;
  }
  if (k1 == Keyword::const_ && (at_ident(2) || keyword(2) == Keyword::underscore)) {
    bump();
    parse_const_or_static(m, NodeKind::item_const);
    return true;
  }
  return false;
}

// ExternCrate <- `extern` `crate` (Ident | `self`) (`as` (Ident | `_`))? `;`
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

// MacroInvocationSemi <- SimplePath `!` `(` TokenTree* `)` `;`
//                      | SimplePath `!` `[` TokenTree* `]` `;`
//                      | SimplePath `!` `{` TokenTree* `}`
void Parser::parse_item_macro_call(Marker m) {
  parse_path(PathStyle::module);
  expect(TokenKind::bang);
  bool braces = at(TokenKind::open_brace);
  parse_delimited_token_tree();
  if (!braces) expect(TokenKind::semi);
  finish(m, NodeKind::item_macro_call);
}

// MacroRulesDefinition <- `macro_rules` `!` Ident MacroRulesDef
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

// MacroDefinition <- `macro` Ident `(` TokenTree* `)` `{` TokenTree* `}`
//                  | `macro` Ident `{` TokenTree* `}`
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

// Function <- FunctionQualifiers `fn` Ident GenericParams? `(` FunctionParameters? `)`
//             FunctionReturnType? WhereClause? (BlockExpression | `;`)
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
  if (at(TokenKind::ident) && keyword() == Keyword::none && text() == "contract_ensures") {
    bump();  // a postcondition: `contract_ensures |r| r > 0`
    parse_expr_bp(Precedence::assign, {.no_struct_literal = true});
  }
  parse_where_clause_opt();
  if (!eat(TokenKind::semi)) {
    if (!at(TokenKind::open_brace)) fail_expected("one of `->`, `where`, or `{`");
    parse_block();
  }
  finish(m, NodeKind::item_fn);
}

// FunctionReturnType <- `->` Type
void Parser::parse_ret_type() {
  Marker m = start();
  bump_n(2);
  parse_type();
  finish(m, NodeKind::ret_type);
}

// SelfParam <- `&` Lifetime? (`mut` | `pin` `mut` | `pin` `const`)? `self`
//            | `mut`? `self` (`:` Type)?
bool Parser::parse_self_param_opt() {
  uint32_t n = 0;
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

// FunctionParameters <- SelfParam `,`?
//                     | (SelfParam `,`)? FunctionParam (`,` FunctionParam)* `,`?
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

// FunctionParam <- OuterAttr* PatternNoTopAlt `:` Type
//                | OuterAttr* PatternNoTopAlt `:` `...`
//                | OuterAttr* `...`
//                | OuterAttr* Type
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

// Struct <- `struct` Ident GenericParams? WhereClause? `{` StructFields? `}`
//         | `struct` Ident GenericParams? WhereClause? `;`
//         | `struct` Ident GenericParams? `(` TupleFields? `)` WhereClause? `;`
// Union <- `union` Ident GenericParams? WhereClause? `{` StructFields `}`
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

// StructFields <- StructField (`,` StructField)* `,`?
// StructField <- OuterAttr* Visibility? `unsafe`? Ident `:` Type (`=` Expression)?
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

// TupleFields <- TupleField (`,` TupleField)* `,`?      TupleField <- OuterAttr* Visibility? Type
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

// Enumeration <- `enum` Ident GenericParams? WhereClause? `{` EnumVariants? `}`
// EnumVariant <- OuterAttr* Visibility? Ident (StructFields | TupleFields)? (`=` Expression)?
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

// Trait <- `const`? `unsafe`? `auto`? `trait` Ident GenericParams? (`:` Bounds?)? WhereClause?
//            `{` InnerAttr* AssociatedItem* `}`
// TraitAlias <- `trait` Ident GenericParams? `=` Bounds WhereClause? `;`
void Parser::parse_trait(Marker m) {
  eat_keyword(Keyword::const_);
  const bool is_unsafe = eat_keyword(Keyword::unsafe_);
  const bool is_auto = eat_keyword(Keyword::auto_);
  expect_keyword(Keyword::trait_);
  parse_name();
  parse_generic_params_opt();
  if (at(TokenKind::eq)) {
    if (is_auto) fail_at(tokens_[m.token_start].begin, "trait aliases cannot be `auto`");
    if (is_unsafe) fail_at(tokens_[m.token_start].begin, "trait aliases cannot be `unsafe`");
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
// `impl<T> X`, `impl<> X`, `impl<'a, T: Tr> X` versus `impl <T as Tr>::X {}`.
bool Parser::at_generic_params(uint32_t n) const {
  if (kind(n) != TokenKind::lt) return false;
  TokenKind next = kind(n + 1);
  if (next == TokenKind::pound || next == TokenKind::gt) return true;
  if (keyword(n + 1) == Keyword::const_) return true;
  if (at_lifetime(n + 1) || at_ident(n + 1)) {
    TokenKind after = kind(n + 2);
    return after == TokenKind::gt || after == TokenKind::comma ||
           (after == TokenKind::colon && !at_path_sep(n + 2)) || after == TokenKind::eq;
  }
  return false;
}

// Implementation <- (`default` | `final`)? (`const` | `unsafe`)? `impl` GenericParams? `const`?
//                     `!`? (TypePath `for`)? Type WhereClause? `{` InnerAttr* AssociatedItem* `}`
void Parser::parse_impl(Marker m) {
  const uint32_t start_offset = peek().begin;
  // `final impl` is a trait impl's qualifier; only `default` is refused on an inherent impl.
  const bool is_default = eat_keyword(Keyword::default_);
  if (!is_default) eat_keyword(Keyword::final_);
  const bool is_unsafe = !eat_keyword(Keyword::const_) && eat_keyword(Keyword::unsafe_);
  if (!at_keyword(Keyword::impl_)) fail_expected("`impl`");
  if (at_generic_params(1)) {
    bump();
    parse_generic_params_opt();
  } else {
    bump();
  }
  eat_keyword(Keyword::const_);
  bool negative = false;
  if (at_lone_bang() && kind(1) != TokenKind::open_brace) {  // `impl !Trait for T`
    bump();
    negative = true;
  }
  parse_type();
  if (at_keyword(Keyword::for_)) {
    // The trait is a path with no qualified self: not `(Tr)`, not `<T as Tr>::X`.
    const Node& trait = nodes_.back();
    if (trait.kind != NodeKind::type_path || tokens_[trait.token_begin].kind == TokenKind::lt)
      fail("expected a trait, found type");
    bump();
    if (at_dot_dot() && !at_dot_dot_dot() && !at_dot_dot_eq()) {
      bump_n(2);  // the obsolete `impl Trait for .. {}`, rejected only after parsing
    } else {
      parse_type();
    }
  } else if (negative || is_default || is_unsafe) {
    fail_at(start_offset, negative     ? "inherent impls cannot be negative"
                          : is_default ? "inherent impls cannot be default"
                                       : "inherent impls cannot be unsafe");
  }
  parse_where_clause_opt();
  parse_assoc_item_list();
  finish(m, NodeKind::item_impl);
}

// AssociatedItems <- `{` InnerAttr* AssociatedItem* `}`
// AssociatedItem <- OuterAttr* MacroInvocationSemi
//                 | OuterAttr* Visibility? TypeAlias
//                 | OuterAttr* Visibility? ConstantItem
//                 | OuterAttr* Visibility? Function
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
    if (!opt_item(item, false)) {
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

// ExternBlock <- `unsafe`? `extern` Abi? `{` InnerAttr* ExternalItem* `}`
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

// TypeAlias <- `type` Ident GenericParams? (`:` Bounds)? WhereClause? (`=` Type WhereClause?)? `;`
void Parser::parse_type_alias(Marker m) {
  bump();
  parse_name();
  parse_generic_params_opt();
  if (eat(TokenKind::colon)) parse_bounds();
  parse_where_clause_opt();
  if (eat(TokenKind::eq)) {
    parse_type();
    parse_where_clause_opt();
  }
  expect(TokenKind::semi);
  finish(m, NodeKind::item_type_alias);
}

// TypeConst <- `type` ConstantItem        type const N: usize = 3;
void Parser::parse_type_alias_or_type_const(Marker m) {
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

// ConstBlockItem <- `const` BlockExpression        const { assert!(N > 0) }
void Parser::parse_const_block_item(Marker m) {
  bump();
  Marker block = start();
  parse_block();
  finish(block, NodeKind::expr_block);
  finish(m, NodeKind::item_const_block);
}

// Whether a delegation item starts here: `reuse` and a path (not one that begins with `::`).
bool Parser::at_reuse_item() const {
  return at(TokenKind::ident) && keyword() == Keyword::none &&
         (at_path_segment_start(1) || kind(1) == TokenKind::lt) && text() == "reuse";
}

// Delegation <- `reuse` (QualifiedPath | Path)
//   (`::` (`*` | `{` (DelegationSuffix (`,` DelegationSuffix)* `,`?)? `}`) | (`as` Ident)?)
//   (BlockExpression | `;`)
// DelegationSuffix <- PathIdentSegment (`as` Ident)?
//   reuse Trait::method;   reuse Trait::{a, b as c} { self.0 }   reuse <S as Tr>::*;
void Parser::parse_reuse(Marker m) {
  bump();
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
  if (at(TokenKind::open_brace)) {
    Marker body = start();
    parse_block();
    finish(body, NodeKind::expr_block);
  } else if (!eat(TokenKind::semi)) {
    fail_expected("one of `::`, `;`, `as`, or `{`");
  }
  finish(m, NodeKind::item_reuse);
}

// ConstantItem <- `const` (Ident | `_`) GenericParams? `:` Type (`=` Expression)? WhereClause? `;`
// StaticItem <- `static` `mut`? Ident `:` Type (`=` Expression)? `;`
void Parser::parse_const_or_static(Marker m, NodeKind kind) {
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

// Module <- `unsafe`? `mod` Ident (`;` | `{` InnerAttr* Item* `}`)
void Parser::parse_mod(Marker m) {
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

// Item* `}`, after a module's `{` and inner attributes.
void Parser::parse_item_list_until_close() {
  while (!at(TokenKind::close_brace)) {
    if (at_eof()) fail_expected("`}`");
    Marker item = start();
    parse_outer_attributes();
    if (!opt_item(item, false)) {
      if (item.token_start != pos_) fail_expected("item after attributes");
      fail_no_item();
    }
  }
  bump();
}

// UseDeclaration <- `use` UseTree `;`
void Parser::parse_use(Marker m) {
  bump();
  parse_use_tree();
  // rustc's wording: a path may go on, or be renamed, where the tree ends in a name.
  if (!at(TokenKind::semi) && use_tree_ends_in_path())
    fail("expected one of `::`, `;`, or `as`, found " + describe_current());
  expect(TokenKind::semi);
  finish(m, NodeKind::item_use);
}

bool Parser::use_tree_ends_in_path() const {
  return pos_ >= 2 &&
         (tokens_[pos_ - 1].kind == TokenKind::ident ||
          tokens_[pos_ - 1].kind == TokenKind::raw_ident) &&
         !(tokens_[pos_ - 2].kind == TokenKind::ident && tokens_[pos_ - 2].keyword == Keyword::as_);
}

// UseTree <- (SimplePath? `::`)? `*`
//          | (SimplePath? `::`)? `{` (UseTree (`,` UseTree)* `,`?)? `}`
//          | SimplePath (`as` (Ident | `_`))?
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
