// Invariants the fuzz targets check; see fuzz_checks.h.
#include "fuzz_checks.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/big_stack.h"
#include "base/utf8.h"
#include "migration/edits.h"
#include "migration/leftovers.h"
#include "migration/pruning.h"
#include "syntax/lexer.h"
#include "syntax/parser.h"

namespace fuzz {
namespace {

using syntax::Edition;
using syntax::NodeKind;

// How prune_source's outcome ended, as FUZZ_STATS counts it.
enum class Outcome { unchanged, pruned, parse_failed, bad_ranges, edited_parse_failed };

// Unparsable covers two failures: its `edit` flag tells a source that parsed, but whose edited
// text did not, from a source that never parsed.
Outcome kind_of(const FileOutcome& outcome) {
  if (std::holds_alternative<Pruned>(outcome)) return Outcome::pruned;
  if (std::holds_alternative<UnappliedRemovals>(outcome)) return Outcome::bad_ranges;
  if (const auto* failure = std::get_if<Unparsable>(&outcome)) {
    return failure->edit ? Outcome::edited_parse_failed : Outcome::parse_failed;
  }
  return Outcome::unchanged;  // Leftovers does not come from prune_source
}

// check_front_end needs e2021 in this list, since it reads the error recorded for that edition.
constexpr Edition all_editions[] = {Edition::e2015, Edition::e2018, Edition::e2021, Edition::e2024};

// The typed views the edit collector uses must not read past their nodes (the sanitizers
// see to that; Tree::verify has checked that the fields they take spans of have tokens).
void check_views(const syntax::Tree& tree, syntax::NodeId id) {
  // Nodes of other kinds fall through untouched. The results are discarded, as the reading itself
  // is the test.
  const syntax::Node& node = tree.node(id);
  if (node.kind == NodeKind::item_struct) {
    syntax::StructDefinition definition{&tree, id};
    (void)definition.name();
    for (const syntax::StructField& field : definition.fields()) {
      (void)field.name();
      (void)field.span();
    }
  } else if (node.kind == NodeKind::expr_struct) {
    syntax::StructLiteral literal{&tree, id};
    (void)literal.type_name();
    for (const syntax::FieldInitializer& field : literal.fields()) {
      (void)field.member();
      (void)field.member_is_position();
      (void)field.span();
    }
  }
}

// With FUZZ_STATS set, how the pipeline's inputs ended is printed at exit, to
// show how much of a corpus gets past the parser.
struct OutcomeCounts {
  // Indexed by the value of Outcome, so its size and the order printed below must follow that
  // enum.
  size_t counts[5] = {};
  // Runs when the static object is destroyed at normal exit. std::abort skips such destructors, so
  // a run ended by fail() prints no counts.
  ~OutcomeCounts() {
    if (std::getenv("FUZZ_STATS") == nullptr) return;
    std::fprintf(stderr,
                 "outcomes: unchanged %zu, pruned %zu, parse_failed %zu, bad_ranges %zu, "
                 "edited_parse_failed %zu\n",
                 counts[0], counts[1], counts[2], counts[3], counts[4]);
  }
};
OutcomeCounts outcome_counts;

}  // namespace

void fail(std::string_view what) {
  // A string_view need not end in a null byte, hence the explicit length.
  std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

void on_big_stack(const std::function<void()>& body) {
  // A check that breaks inside `body` aborts the whole process, so it never comes back here as a
  // result.
  require(run_with_big_stack(body) == 0, "cannot start the big-stack thread");
}

void check_tokens(std::string_view source, const syntax::TokenList& tokens) {
  if (std::optional<std::string> fault = syntax::verify_tokens(source, tokens)) fail(*fault);
}

void check_tree(const syntax::Tree& tree) {
  if (std::optional<std::string> fault = tree.verify()) fail(*fault);
  // Verification comes first because the views rely on the tree's structure. Counting ids up from
  // the root visits the nodes without recursion.
  for (syntax::NodeId id = tree.root(); id < tree.nodes_end(); ++id) check_views(tree, id);
}

void check_front_end(std::string_view source) {
  std::optional<syntax::SyntaxError> error_2021;
  bool any_accepts = false;
  for (Edition edition : all_editions) {
    syntax::TokenList tokens;
    // The lexer also runs on its own, so that its verdict and token count can be held against
    // those of parse.
    std::optional<syntax::SyntaxError> lex_error = syntax::lex(source, edition, tokens);
    if (lex_error) {
      // An offset equal to the size is allowed, for an error at the very end: 3 bytes of text
      // permit offsets 0 to 3.
      require(lex_error->offset <= source.size(), "lex error offset past the end");
    } else {
      check_tokens(source, tokens);
    }
    syntax::Tree tree;
    std::optional<syntax::SyntaxError> error = syntax::parse(source, edition, tree);
    if (error) {
      require(error->offset <= source.size(), "parse error offset past the end");
      require(!error->message.empty(), "parse error without a message");
    } else {
      // This holds one way only: text that lexes may still fail to parse, but text that parses
      // must also lex.
      require(!lex_error, "parse accepts text the lexer rejects");
      require(tree.tokens.tokens.size() == tokens.tokens.size(),
              "parse and lex disagree on tokens");
      check_tree(tree);
      any_accepts = true;
    }
    // Kept past the loop, to compare with what parse_any_edition reports.
    if (edition == Edition::e2021) error_2021 = error;
  }
  syntax::Tree tree;
  std::optional<syntax::SyntaxError> any_error = syntax::parse_any_edition(source, tree);
  // One accepting edition is enough: text that only 2015 takes must be accepted here too.
  require(any_accepts == !any_error, "parse_any_edition disagrees with the editions");
  std::optional<syntax::SyntaxError> checked = syntax::check_any_edition(source);
  // Once both agree on having an error, a set `checked` means `any_error` is set as well, so both
  // can be dereferenced.
  require(checked.has_value() == any_error.has_value() &&
              (!checked ||
               (checked->offset == any_error->offset && checked->message == any_error->message)),
          "check_any_edition disagrees with parse_any_edition");
  if (any_error) {
    // `error_2021` is set here: the check above has shown that no edition accepted the text, 2021
    // included.
    require(any_error->offset == error_2021->offset && any_error->message == error_2021->message,
            "parse_any_edition does not report the 2021 error");
  } else {
    // Compares addresses, not contents: the tree must view the caller's bytes, so the source has
    // to outlive it.
    require(tree.source.data() == source.data(), "tree does not refer to the source");
  }
}

// The tokens of `text` but its commas, as 2021 lexes them; none when it does not lex.
std::optional<std::vector<std::string_view>> tokens_but_commas(std::string_view text) {
  syntax::TokenList tokens;
  if (syntax::lex(text, Edition::e2021, tokens)) return std::nullopt;
  std::vector<std::string_view> kept;
  for (const syntax::Token& token : tokens.tokens) {
    // `f(a, b,)` and `f(a, b)` thus both give f ( a b ).
    if (token.kind != syntax::TokenKind::comma) kept.push_back(tokens.text_of(token, text));
  }
  return kept;
}

// --tidy: where the plain edit parses, the tidy one is applied too; where that parses as well,
// it has the plain edit's tokens but for commas, and pruning it again finds nothing.
void check_tidy(std::string_view source, std::string_view plain) {
  const FileOutcome tidy = prune_source(source, false, true);
  const Outcome outcome = kind_of(tidy);
  // `unchanged` is refused too: the caller gets here only after the plain edit removed something.
  require(outcome == Outcome::pruned || outcome == Outcome::edited_parse_failed,
          "the tidy ranges cannot be applied where the plain ones can");
  // The tidy edit may fail to parse where the plain one does; then there is no text to compare.
  if (outcome != Outcome::pruned) return;
  const std::string& edited = std::get<Pruned>(tidy).edited;
  // Compares optionals: they are equal when neither text lexes as 2021, and differ when just one
  // does.
  require(tokens_but_commas(edited) == tokens_but_commas(plain),
          "the tidy edit's tokens differ from the plain edit's in more than commas");
  require(kind_of(prune_source(edited)) == Outcome::unchanged,
          "pruning the tidy text finds more to remove");
}

// Pruning in macros: ranges within the text on character boundaries, at least those found
// outside macros; once the edit parses and its argument lists read, pruning again finds nothing.
// Leftovers lie within the text, in order.
void check_in_macros(std::string_view source, const syntax::Tree& tree) {
  std::vector<Leftover> leftovers = find_leftovers(tree);
  for (size_t i = 0; i < leftovers.size(); ++i) {
    // Strictly less, unlike the error offsets: a leftover has to start at a byte of the text. Two
    // leftovers may share an offset.
    require(leftovers[i].offset < source.size(), "leftover past the end of the text");
    require(i == 0 || leftovers[i - 1].offset <= leftovers[i].offset, "leftovers out of order");
  }
  // The same walk without macros gives the baseline; only the number of ranges is compared with
  // it.
  Edits outside(source);
  outside.walk_file(tree);
  Edits edits(source);
  edits.in_macros = true;
  edits.walk_file(tree);
  require(edits.ranges.size() >= outside.ranges.size(), "pruning in macros finds fewer ranges");
  // Text that is not valid UTF-8 has no character boundaries to hold the ranges to, so that check
  // is then skipped.
  const bool utf8 = is_valid_utf8(source);
  for (const RemovalRange& range : edits.ranges) {
    // Ranges are half-open and never empty: [4, 4) fails, while an end equal to the text's size
    // passes.
    require(range.start < range.end && range.end <= source.size(),
            "range in macros outside the text");
    require(!utf8 || (is_char_boundary(source, range.start) && is_char_boundary(source, range.end)),
            "range in macros splits a character");
  }
  // A copy, because normalize_removals takes the list by mutable reference.
  std::vector<RemovalRange> removed = edits.ranges;
  if (std::optional<std::string> fault = normalize_removals(source, removed))
    fail("ranges in macros cannot be applied: " + *fault);
  std::string edited;
  if (apply_removals(source, removed, edited)) fail("ranges in macros cannot be applied");
  syntax::Tree edited_tree;
  if (syntax::parse_any_edition(edited, edited_tree)) return;  // the file would be left alone
  // A result here means the argument lists in the edited macros do not read, so nothing is claimed
  // about a second pruning.
  if (check_edited_macros(edited_tree, removed, edits.edited_macro_groups)) return;
  // `edited` must stay alive and unmodified from here on, as `edited_tree` refers to its bytes.
  Edits again(edited);
  again.in_macros = true;
  again.walk_file(edited_tree);
  require(again.ranges.empty(), "pruning in macros again finds more to remove");
}

void check_pipeline(std::string_view source) {
  // prune_source is run whole first; the steps below then rebuild its result piece by piece to
  // compare.
  const FileOutcome result = prune_source(source);
  const Outcome outcome = kind_of(result);
  // Counted before the checks, so each input that gets this far is counted once.
  ++outcome_counts.counts[static_cast<size_t>(outcome)];
  syntax::Tree tree;
  std::optional<syntax::SyntaxError> error = syntax::parse_any_edition(source, tree);
  // edited_parse_failed belongs with the texts that parse: there only the edited text was refused.
  require((outcome == Outcome::parse_failed) == error.has_value(),
          "prune_source and the parser disagree on whether the text parses");
  if (error) return;
  check_tree(tree);
  check_in_macros(source, tree);

  Edits edits(source);
  edits.walk_file(tree);
  const bool utf8 = is_valid_utf8(source);
  for (const RemovalRange& range : edits.ranges) {
    // Names the range in the failure message, as in "[3, 9)".
    const std::string where =
        "[" + std::to_string(range.start) + ", " + std::to_string(range.end) + ")";
    require(range.start < range.end && range.end <= source.size(),
            "range " + where + " outside the text");
    require(!utf8 || (is_char_boundary(source, range.start) && is_char_boundary(source, range.end)),
            "range " + where + " splits a character");
  }
  if (edits.ranges.empty()) {
    // With no ranges there is no edit to apply, so the remaining checks have nothing to work on.
    require(outcome == Outcome::unchanged, "nothing collected but the outcome is not unchanged");
    return;
  }
  std::string expected;
  // The ranges go in as collected, without the separate normalize_removals step used for macros.
  if (std::optional<std::string> fault = apply_removals(source, edits.ranges, expected)) {
    fail("collected ranges cannot be applied: " + *fault);
  }
  syntax::Tree edited_tree;
  const bool edited_parses = !syntax::parse_any_edition(expected, edited_tree);
  // Also rules out bad_ranges, since the ranges have just been applied here.
  require(outcome == (edited_parses ? Outcome::pruned : Outcome::edited_parse_failed),
          "outcome does not say whether the edited text parses");
  if (!edited_parses) return;
  // The outcome is known to be `pruned` by now, so std::get finds that alternative.
  require(std::get<Pruned>(result).edited == expected,
          "prune_source's text differs from the collected ranges'");
  require(kind_of(prune_source(expected)) == Outcome::unchanged,
          "pruning the pruned text finds more to remove");
  // Comes last because check_tidy takes for granted that the plain edit applies and parses.
  check_tidy(source, expected);
}

}  // namespace fuzz
