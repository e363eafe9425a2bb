// The recursive-descent parser's state and rules, shared by the parse_*.cpp files.
// One function per grammar rule, named as the rule section of Parser says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/parser.h"
#include "syntax/token.h"
#include "syntax/tree.h"

namespace syntax {

// Whether an integer literal carries a suffix (`0u8`, `1_i32`); `0x1f` and `0b1` do not.
bool integer_has_suffix(std::string_view text);

// Thrown at the first syntax error; caught by parse().
struct ParseFailure {
  SyntaxError error;
};

// Where a node began: its first node's place in the postorder array and its first token.
struct Marker {
  uint32_t node_start;
  TokenIndex token_start;
};

// A node as the parser finishes it: a Node that knows the size of its subtree, not yet where
// the subtree ends in the tree.
struct PostorderNode {
  TokenIndex token_begin;
  TokenIndex token_end;
  uint32_t subtree_size;
  NodeKind kind;
};
// postorder_to_preorder copies one into the other whole.
static_assert(sizeof(PostorderNode) == sizeof(Node) &&
              offsetof(PostorderNode, token_begin) == offsetof(Node, token_begin) &&
              offsetof(PostorderNode, token_end) == offsetof(Node, token_end) &&
              offsetof(PostorderNode, kind) == offsetof(Node, kind));

// The nodes in the order the parser finishes them (postorder), indexed by their place in that
// order, which is not a NodeId. A plain buffer: appending is the parser's most frequent step.
class NodeArray {
 public:
  // Room for `capacity` nodes, of which about `expected` will be written.
  NodeArray(size_t capacity, size_t expected) { allocate(capacity, expected); }
  ~NodeArray() {
    base::free_array(storage_, capacity_ * sizeof(PostorderNode),
                     expected_ * sizeof(PostorderNode));
  }
  NodeArray(const NodeArray&) = delete;
  NodeArray& operator=(const NodeArray&) = delete;

  uint32_t size() const { return static_cast<uint32_t>(size_); }
  const PostorderNode* data() const { return storage_; }
  const PostorderNode& operator[](size_t i) const { return storage_[i]; }
  const PostorderNode& back() const { return storage_[size_ - 1]; }
  void push_back(const PostorderNode& node) {
    if (size_ == capacity_) [[unlikely]]
      grow();
    // Field by field: a copy of the whole record goes through the stack, as GCC builds it.
    PostorderNode& slot = storage_[size_++];
    slot.token_begin = node.token_begin;
    slot.token_end = node.token_end;
    slot.subtree_size = node.subtree_size;
    slot.kind = node.kind;
  }

 private:
  void allocate(size_t capacity, size_t expected);
  void grow();
  PostorderNode* storage_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  size_t expected_ = 0;
};

// Context that changes how expressions parse. Passed by value: it fits in a register.
struct Restrictions {
  bool no_struct_literal = false;  // `if`/`while` conditions, `match` scrutinees, `for` iterables
  bool statement = false;          // an expression statement ends after a block-like expression
  bool allow_let = false;          // `let` is an expression here (conditions and their `&&` chains)
  bool match_guard = false;        // a match arm's guard

  constexpr Restrictions without_statement() const {
    Restrictions r = *this;
    r.statement = false;
    return r;
  }
  constexpr Restrictions without_let() const {
    Restrictions r = *this;
    r.allow_let = false;
    return r;
  }
  // What a block passes on to its statements: rustc keeps these two for the rest of a statement
  // that begins with a macro call (`if { m!(1) - S {} } {}` refuses the struct literal).
  constexpr Restrictions around_block() const {
    return {.no_struct_literal = no_struct_literal, .statement = statement};
  }
};

// What parsing an expression tells the rule around it.
struct ExprEnd {
  // From parse_prefix: the operand is block-like. From parse_expr_bp: in statement position,
  // the statement ended after a block-like expression.
  bool block_like = false;
  // The expression is a `let`, or a chain of them joined by `&&` (for let chains).
  bool has_let = false;
  uint32_t let_offset = 0;  // of the first such `let`
};

// The qualifiers before an item's keyword, as Parser::item_qualifiers_at reads them.
struct ItemQualifiers {
  uint32_t length = 0;  // tokens, an ABI string included
  uint32_t count = 0;   // qualifiers
  Keyword first = Keyword::none;
  Keyword second = Keyword::none;
  uint64_t keywords = 0;  // bit k: Keyword k is one of them
  bool in_order = true;   // each at most once, and in the order the items' rules take them

  template <class... Keywords>
  static constexpr uint64_t bits(Keywords... keywords) {
    return (uint64_t{0} | ... | (uint64_t{1} << static_cast<unsigned>(keywords)));
  }
  // Whether the qualifiers are in order and each is one of `allowed`.
  template <class... Keywords>
  bool only(Keywords... allowed) const {
    return in_order && (keywords & ~bits(allowed...)) == 0;
  }
};

// Binary operators in increasing binding strength.
enum class Precedence : uint8_t {
  lowest,
  assign,
  range,
  logical_or,
  logical_and,
  compare,
  bit_or,
  bit_xor,
  bit_and,
  shift,
  sum,
  product,
  cast,
  prefix,
};

struct BinaryOperator {
  Precedence precedence = Precedence::lowest;
  uint8_t length = 0;  // tokens
  NodeKind kind = NodeKind::expr_binary;
  bool right_associative = false;
  bool is_comparison = false;
};

// Turns the parser's postorder nodes into a tree's preorder array.
void postorder_to_preorder(const NodeArray& post,
                           std::vector<Node, DefaultInitAllocator<Node>>& pre);

class Parser {
 public:
  // `padded_tokens` ends with `lookahead_padding` extra copies of its `eof` token.
  Parser(std::string_view source, const TokenList& padded_tokens, Edition edition,
         size_t node_capacity);
  void parse_source_file();
  void parse_macro_arguments(bool pattern_second);  // macro_arguments.cpp
  void parse_macro_items();                         // macro_arguments.cpp
  const NodeArray& nodes() const { return nodes_; }

  // --- tokens (parser.cpp) ---
  // parse() pads the token array with `lookahead_padding` copies of `eof`, so looking a few
  // tokens ahead, or scanning ahead up to the first `eof`, needs no bounds check.
  static constexpr uint32_t lookahead_padding = 16;
  const Token& peek(uint32_t n = 0) const { return tokens_[pos_.index + n]; }
  const Token& token_at(TokenIndex index) const { return tokens_[index.index]; }
  TokenKind kind(uint32_t n = 0) const { return peek(n).kind; }
  Keyword keyword(uint32_t n = 0) const {
    const Token& t = peek(n);
    return t.kind == TokenKind::ident ? t.keyword : Keyword::none;
  }
  bool at(TokenKind k) const { return kind() == k; }
  bool at_keyword(Keyword k) const { return keyword() == k; }
  bool at_eof() const { return kind() == TokenKind::eof; }
  // Whether token n ends exactly where token n+1 begins.
  bool joint(uint32_t n = 0) const { return tokens_joint(pos_ + n); }
  // The same for the tokens at `index` and `index + 1` in the array.
  bool tokens_joint(TokenIndex index) const {
    return token_list_.end_of(token_at(index)) == token_at(index + 1).begin;
  }
  bool at2(TokenKind a, TokenKind b, uint32_t n = 0) const {
    return kind(n) == a && kind(n + 1) == b && joint(n);
  }
  bool at_path_sep(uint32_t n = 0) const { return at2(TokenKind::colon, TokenKind::colon, n); }
  bool at_fat_arrow() const { return at2(TokenKind::eq, TokenKind::gt) && !at_split_remainder(); }
  // Whether the token at the cursor is what is left of a glued token after generic arguments
  // closed on its first `>`, and so joins nothing after it. The compiler glues a run of `>`s in
  // pairs from its start, and a `>` or `>>` with a `=` after it: `a::<u8>>> b` is `a::<u8>` `>`
  // `>` `b` and `a::<u8>== b` is `a::<u8>` `=` `=` `b`, but `a::<u8>>>= b` ends in `>=`.
  bool at_split_remainder() const {
    if (pos_ == TokenIndex(0) || token_at(pos_ - 1).kind != TokenKind::gt ||
        !tokens_joint(pos_ - 1))
      return false;
    if (at(TokenKind::eq)) return true;
    if (!at(TokenKind::gt)) return false;
    TokenIndex run = pos_ - 1;
    while (run > TokenIndex(0) && token_at(run - 1).kind == TokenKind::gt && tokens_joint(run - 1))
      --run;
    return (pos_ - run) % 2 == 1 && !at2(TokenKind::gt, TokenKind::eq);
  }
  bool at_thin_arrow() const { return at2(TokenKind::minus, TokenKind::gt); }
  bool at_dot_dot(uint32_t n = 0) const { return at2(TokenKind::dot, TokenKind::dot, n); }
  bool at_dot_dot_dot() const { return at_dot_dot() && kind(2) == TokenKind::dot && joint(1); }
  bool at_dot_dot_eq() const { return at_dot_dot() && kind(2) == TokenKind::eq && joint(1); }
  // A `!` on its own: joint with a following `=` it is the `!=` operator, as the compiler lexes it.
  bool at_lone_bang(uint32_t n = 0) const {
    return kind(n) == TokenKind::bang && !at2(TokenKind::bang, TokenKind::eq, n);
  }
  // An identifier usable as a name here.
  bool at_ident(uint32_t n = 0) const {
    const Token& t = peek(n);
    if (t.kind == TokenKind::ident) return keyword_in(t.keyword, name_keywords_);
    return t.kind == TokenKind::raw_ident;
  }
  // Whether `k` (`none` included) may stand as a name in this edition.
  bool is_weak_or_edition_keyword(Keyword k) const { return keyword_in(k, name_keywords_); }
  static bool keyword_in(Keyword k, uint64_t mask) {
    return (mask >> static_cast<unsigned>(k)) & 1;
  }
  bool at_lifetime(uint32_t n = 0) const {
    return kind(n) == TokenKind::lifetime || kind(n) == TokenKind::raw_lifetime;
  }
  bool at_literal(uint32_t n = 0) const {
    const Token& t = peek(n);
    if (t.kind == TokenKind::ident)
      return t.keyword == Keyword::true_ || t.keyword == Keyword::false_;
    return is_literal_kind(t.kind);
  }
  void bump() {
    if (pos_ < last_) ++pos_;
  }
  // As bump(), when the caller has seen that the current token is not `eof`.
  void advance() { ++pos_; }
  void bump_n(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) bump();
  }
  bool eat(TokenKind k) {
    if (!at(k)) return false;
    // A `:` joint with another is the first half of a `::`: the compiler glues a run of colons
    // in pairs from its start, so `x:::a` is `x` `::` `:a`, never `x` `:` `::a`.
    if (k == TokenKind::colon && at_path_sep()) return false;
    if (k != TokenKind::eof) ++pos_;  // as bump(), which never passes `eof`
    return true;
  }
  bool eat_keyword(Keyword k) {
    if (!at_keyword(k)) return false;
    bump();
    return true;
  }
  void expect(TokenKind k) {
    if (!eat(k)) [[unlikely]]
      fail_expected_token(k);
  }
  [[noreturn]] void fail_expected_token(TokenKind k) const;
  void expect_keyword(Keyword k);
  void expect_path_sep();
  [[noreturn]] void fail(std::string message) const;
  [[noreturn]] void fail_expected(std::string_view what) const;
  [[noreturn]] void fail_at(uint32_t offset, std::string message) const;
  std::string describe_current() const;
  std::string quote_current() const;   // the text alone, as rustc quotes it in a few messages
  bool use_tree_ends_in_path() const;  // the use tree just parsed ends in a name, not `as` one
  [[noreturn]] void fail_after_field_init() const;
  [[noreturn]] void fail_no_item();
  std::string_view text(uint32_t n = 0) const { return token_list_.text_of(peek(n), source_); }

  // --- tree building ---
  Marker start() const { return Marker{nodes_.size(), pos_}; }
  // Appends the node that began at `m`.
  void finish(Marker m, NodeKind k) {
    nodes_.push_back(PostorderNode{m.token_start, pos_, nodes_.size() - m.node_start + 1, k});
  }
  // Wraps the single token at the cursor in a node of kind k. Every caller has checked what
  // the token is, so it is not `eof`.
  void token_node(NodeKind k) {
    nodes_.push_back(PostorderNode{pos_, pos_ + 1, 1, k});
    advance();
  }

  // --- depth guard ---
  struct Nest {
    explicit Nest(Parser& p) : parser(p) {
      if (++parser.depth_ > max_nesting_depth) parser.fail_too_deep();
    }
    ~Nest() { --parser.depth_; }
    Parser& parser;
  };
  [[noreturn]] void fail_too_deep() const;

  // --- grammar rules ---
  // Each production has its rule above it, in the Rust Reference's notation: `Name = ...`, one
  // alternative per line, tokens in backquotes, the lexer's tokens (IDENTIFIER) in capitals.
  // Naming: `parse_x` must produce an X and reports an error when none is there; `parse_x_opt`
  // may produce nothing (and says whether it did when that matters to its caller); `at_x`
  // looks ahead without consuming, `x_at` reads what stands ahead the same way, and
  // `may_be_at_x` is a quick test, true wherever an X begins, that a fuller look-ahead or a
  // `parse_x_opt` then settles.

  // --- attributes and token trees (parser.cpp) ---
  bool at_outer_attribute() const {
    return at(TokenKind::outer_doc) || (at(TokenKind::pound) && kind(1) == TokenKind::open_bracket);
  }
  bool at_inner_attribute() const {
    return at(TokenKind::inner_doc) || (at(TokenKind::pound) && kind(1) == TokenKind::bang &&
                                        kind(2) == TokenKind::open_bracket);
  }
  void parse_outer_attributes() {
    while (at_outer_attribute()) parse_attribute(false);
    // `#` only ever starts an attribute here; rustc words it so.
    if (at(TokenKind::pound) && kind(1) != TokenKind::bang) {
      bump();
      fail_expected("one of `!` or `[`");
    }
  }
  void parse_inner_attributes() {
    while (at_inner_attribute()) parse_attribute(true);
  }
  void parse_attribute(bool inner);
  void parse_token_tree();  // one token, or a whole delimited group
  void parse_delimited_token_tree();

  // --- items (parse_items.cpp) ---
  void parse_item();                             // where only an item may stand
  bool parse_item_opt(Marker m, bool in_block);  // after outer attributes
  void parse_item_list_until_close();            // items of a module body up to `}`
  // The `_opt` rules test their first token here, so the common case of nothing to parse
  // costs no call.
  void parse_visibility_opt() {
    if (at_keyword(Keyword::pub_)) parse_visibility();
  }
  void parse_visibility();
  void parse_name() {
    if (!at_ident()) fail_expected("identifier");
    token_node(NodeKind::name);
  }
  ItemQualifiers item_qualifiers_at() const;
  bool parse_keyword_item_opt(Marker m, bool in_block, bool has_visibility);
  void parse_extern_crate(Marker m);
  bool at_item_macro_call() const;
  void parse_fn(Marker m);
  void parse_param_list(bool names_required);
  void parse_param(bool names_required);
  bool at_named_param() const;
  bool parse_self_param_opt();
  void parse_ret_type_opt() {
    if (at_thin_arrow()) parse_ret_type();
  }
  void parse_ret_type();
  void parse_struct(Marker m, NodeKind kind);
  void parse_record_field_list();
  void parse_tuple_field_list();
  void parse_enum(Marker m);
  void parse_trait(Marker m);
  void parse_impl(Marker m, bool reuse = false);
  void parse_assoc_item_list();
  void check_item_allowed_in_list(NodeKind kind, uint32_t offset) const;
  void parse_extern_block(Marker m);
  void parse_type_alias(Marker m);
  void parse_type_alias_or_type_const(Marker m);
  void parse_const_block_item(Marker m);
  bool at_reuse_item(uint32_t n = 0) const;
  void parse_reuse(Marker m);
  bool at_reused_impl(uint32_t n) const;
  void parse_delegation_body();
  void refuse_inner_attribute_after_brace() const;
  void parse_const_or_static(Marker m, NodeKind kind);
  void parse_mod(Marker m);
  void parse_use(Marker m);
  void parse_use_tree();
  void parse_macro_rules(Marker m);
  void parse_macro_def(Marker m);
  void parse_item_macro_call(Marker m);
  void parse_abi_opt();
  bool at_generic_params(uint32_t n) const;

  // --- generics, types, paths (parse_types.cpp) ---
  void parse_generic_params_opt() {
    if (at(TokenKind::lt)) parse_generic_params();
  }
  void parse_generic_params();
  void parse_generic_param();
  void parse_where_clause_opt() {
    if (at_keyword(Keyword::where_)) parse_where_clause();
  }
  void parse_where_clause();
  void parse_where_predicate(Marker m);
  bool parse_bounds(bool allow_plus = true);
  void parse_impl_or_dyn_bounds(Marker m, bool allow_plus);
  void parse_bound();
  void parse_trait_bound();
  void parse_precise_capturing_args();
  void parse_for_binder_opt();
  // Most types are one plain name that nothing continues (no `::`, `<`, `(`, `!` or `+`):
  // those make their four nodes here, unless parse_type_in_full would find the nesting too deep.
  void parse_type(bool allow_plus = true) {
    constexpr uint64_t continuations = token_kind_mask(
        TokenKind::colon, TokenKind::lt, TokenKind::open_paren, TokenKind::bang, TokenKind::plus);
    if (!at(TokenKind::ident) || keyword() != Keyword::none ||
        token_kind_in(kind(1), continuations) || depth_ >= max_nesting_depth) {
      parse_type_in_full(allow_plus);
      return;
    }
    push_one_name_path_as(NodeKind::type_path);
    advance();
  }
  void parse_type_in_full(bool allow_plus);
  void parse_type_no_bounds() { parse_type(false); }
  void parse_type_path_or_macro(bool allow_plus);
  void parse_fn_ptr_type(Marker m);
  void parse_paren_or_tuple_type(bool allow_plus);
  enum class PathStyle : uint8_t { expression, type, module };
  // Most paths are one name that nothing continues (no `::`, and in types no `<` or `(`):
  // those make their three nodes here.
  void parse_path(PathStyle style) {
    constexpr uint64_t type_arguments = token_kind_mask(TokenKind::lt, TokenKind::open_paren);
    if (!at_path_segment_start() || kind(1) == TokenKind::colon ||
        (style == PathStyle::type && token_kind_in(kind(1), type_arguments))) {
      parse_path_in_full(style);
      return;
    }
    push_one_name_path();
    advance();
  }
  // The nodes of a path that is the name at the cursor alone, as parse_path_in_full makes
  // them; then, given a kind, the node that wraps the path (a type or an expression).
  void push_one_name_path() {
    const TokenIndex token = pos_;
    nodes_.push_back(PostorderNode{token, token + 1, 1, NodeKind::name_ref});
    nodes_.push_back(PostorderNode{token, token + 1, 2, NodeKind::path_segment});
    nodes_.push_back(PostorderNode{token, token + 1, 3, NodeKind::path});
  }
  void push_one_name_path_as(NodeKind wrapper) {
    push_one_name_path();
    nodes_.push_back(PostorderNode{pos_, pos_ + 1, 4, wrapper});
  }
  void parse_path_in_full(PathStyle style);
  // PathSegment = IDENTIFIER (`::`? GenericArgs | ParenthesizedArgs)?
  //   Vec<u8>   HashMap::<K, V>   Fn(u8) -> u8   f::<T>
  void parse_path_segment(PathStyle style) {
    Marker m = start();
    if (!at_path_segment_start()) fail_expected("identifier");
    token_node(NodeKind::name_ref);
    if (style != PathStyle::module && may_be_at_path_segment_arguments(style))
      parse_path_segment_arguments_opt(style);
    finish(m, NodeKind::path_segment);
  }
  // Most segments end at the name: only `::<` and `::(` go on, and in types `<` and `(`.
  bool may_be_at_path_segment_arguments(PathStyle style) const {
    constexpr uint64_t opening = token_kind_mask(TokenKind::lt, TokenKind::open_paren);
    if (at(TokenKind::colon)) return token_kind_in(kind(2), opening) && at_path_sep();
    return style == PathStyle::type && token_kind_in(kind(), opening);
  }
  void parse_path_segment_arguments_opt(PathStyle style);
  void fail_on_trailing_angle_brackets() const;
  void parse_generic_args();
  void parse_generic_arg();
  bool is_single_segment_type_path(uint32_t node) const;
  bool is_single_bare_bound(uint32_t node) const;
  void parse_parenthesized_args_or_return_type_notation();
  // `dyn` as the keyword: always from 2018; in 2015 only before what may begin a bound
  // (`dyn Send`, `dyn 'a`, `dyn ?Sized`, `dyn for<..>`, `dyn (Tr)`), not in `dyn::x`, `dyn<T>`.
  bool at_dyn_keyword() const {
    if (!at_keyword(Keyword::dyn_)) return false;
    if (edition_ != Edition::e2015) return true;
    return at_path_segment_start(1) || at_lifetime(1) || kind(1) == TokenKind::question ||
           kind(1) == TokenKind::open_paren || keyword(1) == Keyword::for_;
  }
  // `pin const` or `pin mut` after `&`.
  bool at_pin_mutability() const {
    return (keyword(1) == Keyword::mut_ || keyword(1) == Keyword::const_) && at(TokenKind::ident) &&
           keyword() == Keyword::none && text() == "pin";
  }
  void parse_const_arg();
  bool at_path_start(uint32_t n = 0) const {
    return at_path_segment_start(n) || at_path_sep(n) || kind(n) == TokenKind::lt;
  }
  bool at_path_segment_start(uint32_t n = 0) const {
    const Token& t = peek(n);
    if (t.kind == TokenKind::ident) return keyword_in(t.keyword, segment_keywords_);
    return t.kind == TokenKind::raw_ident;
  }
  void parse_qualified_self();
  void parse_ret_type_no_bounds_opt();
  void parse_parenthesized_args();
  uint32_t skip_angle_brackets(uint32_t n) const;
  void parse_const_param_default();
  bool at_bound_start() const;
  bool at_type_start(uint32_t n = 0) const;
  bool at_fn_ptr_type(uint32_t n) const;

  // --- patterns (parse_patterns.cpp) ---
  void parse_pattern();  // with top-level `|` alternatives
  void parse_pattern_no_alt();
  void parse_pattern_single();
  void parse_pattern_in_list();
  void parse_ref_mutability_opt();
  void check_literal_pattern_suffix() const;
  void parse_pattern_path_tail(Marker m);
  void parse_struct_pattern_fields();
  void parse_pattern_range_end_opt(Marker m);
  bool at_range_pattern_end_start() const;
  void parse_pattern_literal_or_path();
  void parse_builtin_pattern(Marker m);

  // --- expressions and statements (parse_expressions.cpp) ---
  void parse_expr(Restrictions restrictions = {}) {
    parse_expr_bp(Precedence::assign, restrictions);
  }
  ExprEnd parse_expr_bp(Precedence min, Restrictions restrictions) {
    if (at_lone_operand()) {
      parse_lone_operand();
      return {};
    }
    return parse_operator_expr(min, restrictions);
  }
  ExprEnd parse_operator_expr(Precedence min, Restrictions restrictions);
  ExprEnd parse_binary_tail(Marker m, Precedence min, Restrictions restrictions, ExprEnd lhs);
  bool at_block_continuation() const;
  // Whether the expression is one name or literal that a `,`, `;` or closing delimiter ends, as
  // most arguments, initializers and field values are; not when the general path would find
  // the nesting too deep (it counts two levels before the operand).
  bool at_lone_operand() const {
    constexpr uint64_t operand_ends =
        token_kind_mask(TokenKind::comma, TokenKind::semi, TokenKind::close_paren,
                        TokenKind::close_bracket, TokenKind::close_brace);
    if (!token_kind_in(kind(1), operand_ends) || depth_ + 1 >= max_nesting_depth) return false;
    const Token& t = peek();
    if (t.kind == TokenKind::ident)
      return t.keyword == Keyword::none || t.keyword == Keyword::true_ ||
             t.keyword == Keyword::false_;
    return is_literal_kind(t.kind);
  }
  void parse_lone_operand();
  ExprEnd parse_prefix(Restrictions restrictions);
  bool parse_primary(Restrictions restrictions, Marker with_attributes);  // true if block-like
  void parse_path_expression(Restrictions restrictions, Marker with_attributes);
  bool parse_postfix(Marker m, Restrictions restrictions, bool block_like);
  BinaryOperator binary_operator_at() const;
  bool may_be_at_binary_operator() const;
  void parse_block();
  void parse_block_body();     // after `{`, through `}`
  bool parse_statement_opt();  // false at `}`
  bool at_statement_macro() const;
  void parse_statement_macro(Marker statement);
  void parse_let_statement(Marker m);
  void parse_if(Marker m);
  void parse_match(Marker m);
  void parse_match_arm();
  void parse_closure(Marker m, Restrictions restrictions);
  void parse_match_body();
  void parse_struct_literal_body();
  void parse_field_init();
  bool parse_dot_suffix(Marker m);
  void parse_array_or_repeat();
  void parse_paren_or_tuple_expr();
  void parse_call_args();
  void parse_label_opt();
  bool lifetime_names_keyword(bool label) const;
  void parse_lifetime();
  void check_label_name() const;
  void parse_label_reference();
  void parse_loop_like(Marker m);
  void parse_range_end_opt(Restrictions restrictions, bool inclusive);
  void parse_unary_operand(Restrictions restrictions);
  // Whether an expression may begin here; a `{` does not where struct literals may not.
  bool at_expr_start(Restrictions restrictions) const;
  bool at_block_like_keyword() const;
  bool at_closure_start() const {
    return at(TokenKind::pipe) || (keyword() != Keyword::none && at_closure_start_with_keyword());
  }
  bool at_closure_start_with_keyword() const;
  uint32_t closure_qualifiers_length(bool after_binder) const;
  // `async gen {`, `async gen move {`, `async gen use {`: a block, not a function's qualifiers.
  bool at_async_gen_block() const {
    const uint32_t n = keyword(2) == Keyword::move_ || keyword(2) == Keyword::use_ ? 3 : 2;
    return at_keyword(Keyword::async_) && keyword(1) == Keyword::gen_ &&
           kind(n) == TokenKind::open_brace;
  }
  void parse_condition();
  void parse_let_expr(Restrictions restrictions);
  // `builtin #`: compiler built-ins in expressions and patterns.
  bool at_builtin() const {
    return at(TokenKind::ident) && kind(1) == TokenKind::pound && keyword() == Keyword::none &&
           text() == "builtin";
  }
  uint32_t parse_builtin_head();
  [[noreturn]] void fail_unknown_builtin(uint32_t offset, std::string_view name) const;
  void parse_builtin_expr(Marker m);
  void parse_offset_of_fields();
  uint32_t offset_of_trailing_dot(uint32_t node) const;

  std::string_view source_;
  const TokenList& token_list_;
  const Token* tokens_;  // token_list_.tokens.data()
  TokenIndex last_;      // of the eof token
  TokenIndex pos_{0};
  Edition edition_;
  uint64_t name_keywords_;     // bit k: Keyword k may be a name (bit 0, `none`, always)
  uint64_t segment_keywords_;  // the same plus `self`, `Self`, `super` and `crate`
  NodeArray nodes_;
  int depth_ = 0;
  // rustc's restrictions where the parser stands: those of the innermost expression, or between
  // statements those of the expression around the block (which items inside it inherit too).
  Restrictions restrictions_;
  bool in_trait_ = false;         // directly inside a trait body
  bool in_extern_block_ = false;  // directly inside an extern block
};

}  // namespace syntax
