// The tidy removals (--tidy) on whole snippets: parse, collect, tidy, apply, compare the text;
// and each result against the plain removal, which it may differ from only in blanks, line
// feeds, commas and comments.
#include "migration/tidy.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "case_tables.h"
#include "migration/pruning.h"
#include "syntax/lexer.h"

namespace {

using case_tables::in_fn;
using case_tables::pruned_text;

// One row of the tables below. `source` is whole Rust text, since it is parsed before anything is
// removed, and `expected` is compared byte for byte, so blanks and line ends count.
struct TidyCase {
  const char* name;
  std::string source;
  std::string expected;
  // Rows that give three values leave this false; the InMacros rows set it, because their literals
  // stand inside `vec![...]` and `assert_eq!(...)`.
  bool in_macros = false;
};

// The texts of the tokens other than commas.
std::vector<std::string> tokens_but_commas(const std::string& text) {
  syntax::TokenList tokens;
  // A text that does not lex fails the test here but does not end the function, so the comparison
  // in the caller still runs on whatever tokens were read.
  EXPECT_FALSE(syntax::lex(text, syntax::Edition::e2021, tokens).has_value()) << text;
  std::vector<std::string> kept;
  for (const syntax::Token& token : tokens.tokens) {
    // The tidy result may lack a comma that the plain one keeps: `{ a: 1, peak_memory: 2 }`
    // becomes `{ a: 1 }`, without the comma after `1`. Any other token that differs is a real
    // difference in the code.
    if (token.kind == syntax::TokenKind::comma) continue;
    // Tokens are read back through the text they were lexed from; the strings made here are
    // copies, so the result does not depend on `text` or the token list afterwards.
    kept.emplace_back(tokens.text_of(token, text));
  }
  return kept;
}

// Holds no state. The prefix each table gives, such as OwnLines, becomes part of the test's name,
// so two tables may both have a case called `tabs`; within one table the names must differ.
class TidyTable : public testing::TestWithParam<TidyCase> {};

TEST_P(TidyTable, GivesExpectedText) {
  const TidyCase& c = GetParam();
  // The last argument chooses the tidy removal; the same call with false gives the plain one to
  // compare with.
  const std::string tidy = pruned_text(c.source, c.in_macros, true);
  EXPECT_EQ(tidy, c.expected);
  // Guards against a mistake in the table itself: an `expected` that drops a token of a kept field
  // would pass the check above but not this one.
  EXPECT_EQ(tokens_but_commas(tidy), tokens_but_commas(pruned_text(c.source, c.in_macros, false)));
}

// Ends after the line feed, so a case goes on with an indented field line and supplies its own
// closing brace. The CRLF cases write the header out, as this one has a bare line feed.
const std::string def = "struct MidRegion {\n";

// A field alone on its lines takes them whole, indentation and line feed included, with its doc
// comments, attributes and a `//` comment after it. A plain comment above stays, and so does a
// block comment behind the comma, which then stands at the field's indentation. `///` behind the
// comma documents the next field and stays, while `////` is a plain comment and goes. When the
// last field goes, the comma ending the line before it stays: `id: u32,` is unchanged.
INSTANTIATE_TEST_SUITE_P(
    OwnLines, TidyTable,
    testing::Values(
        TidyCase{"field_between_others",
                 def + "    pub id: u32,\n    pub peak_memory: u64,\n    pub next: u32,\n}\n",
                 def + "    pub id: u32,\n    pub next: u32,\n}\n"},
        TidyCase{"last_without_comma", def + "    id: u32,\n    estimated_cycles: u64\n}\n",
                 def + "    id: u32,\n}\n"},
        TidyCase{"doc_comment_and_attribute_go_with_their_lines",
                 def + "    /// Peak bytes.\n    #[serde(default)]\n    pub peak_memory: u64,\n"
                       "    pub id: u32,\n}\n",
                 def + "    pub id: u32,\n}\n"},
        TidyCase{"trailing_line_comment_goes",
                 in_fn("MidRegion {\n        id: 7,\n        peak_memory: 4096, // measured on "
                       "the board\n    }"),
                 in_fn("MidRegion {\n        id: 7,\n    }")},
        TidyCase{"trailing_block_comment_stays",
                 def + "    peak_memory: u64, /* bytes */\n    id: u32,\n}\n",
                 def + "    /* bytes */\n    id: u32,\n}\n"},
        TidyCase{"trailing_doc_comment_belongs_to_the_next_field",
                 def + "    peak_memory: u64, /// The id.\n    id: u32,\n}\n",
                 def + "    /// The id.\n    id: u32,\n}\n"},
        TidyCase{"four_slashes_are_a_plain_comment",
                 def + "    peak_memory: u64, //// old\n    id: u32,\n}\n",
                 def + "    id: u32,\n}\n"},
        TidyCase{"leading_comment_stays",
                 def + "    // bytes\n    pub peak_memory: u64,\n    pub id: u32,\n}\n",
                 def + "    // bytes\n    pub id: u32,\n}\n"},
        TidyCase{"crlf",
                 "struct MidRegion {\r\n    /// Peak.\r\n    peak_memory: u64, // b\r\n"
                 "    id: u32,\r\n    estimated_cycles: u64\r\n}\r\n",
                 "struct MidRegion {\r\n    id: u32,\r\n}\r\n"},
        TidyCase{"tabs", "struct MidRegion {\n\tid: u32,\n\tpeak_memory: u64,\t\n}\n",
                 "struct MidRegion {\n\tid: u32,\n}\n"},
        TidyCase{"two_on_one_line",
                 def + "    peak_memory: u64, estimated_cycles: u64,\n    id: u8,\n}\n",
                 def + "    id: u8,\n}\n"},
        TidyCase{"value_over_several_lines",
                 in_fn("MidRegion {\n        peak_memory: total(\n            1,\n        ),\n"
                       "        id: 1,\n    }"),
                 in_fn("MidRegion {\n        id: 1,\n    }")},
        TidyCase{"every_field_on_its_line",
                 def + "    peak_memory: u64,\n    estimated_cycles: u64,\n}\n",
                 "struct MidRegion {\n}\n"},
        TidyCase{"last_line_of_the_file",
                 "struct MidRegion {\n    id: u32,\n    peak_memory: u64,\n}",
                 "struct MidRegion {\n    id: u32,\n}"},
        TidyCase{"comma_first_style",
                 in_fn("MidRegion { id: 1\n    , peak_memory: 2\n    , b: 3\n    }"),
                 in_fn("MidRegion { id: 1\n    , b: 3\n    }")}),
    case_tables::ByName());

// A blank line on one side of the removed field stays; with one on each side, one goes. The last
// case shows which: the upper line, blank, blank, tab, is kept and the lower, a single blank, is
// dropped. Neighbouring removed fields count as one, and two removed fields with three blank lines
// around and between them leave one.
INSTANTIATE_TEST_SUITE_P(
    BlankLines, TidyTable,
    testing::Values(
        TidyCase{"above_and_below_one_goes",
                 def + "    a: u8,\n\n    peak_memory: u64,\n\n    b: u8,\n}\n",
                 def + "    a: u8,\n\n    b: u8,\n}\n"},
        TidyCase{"above_only_stays", def + "    a: u8,\n\n    peak_memory: u64,\n    b: u8,\n}\n",
                 def + "    a: u8,\n\n    b: u8,\n}\n"},
        TidyCase{"below_only_stays", def + "    a: u8,\n    peak_memory: u64,\n\n    b: u8,\n}\n",
                 def + "    a: u8,\n\n    b: u8,\n}\n"},
        TidyCase{"around_two_adjacent_fields",
                 def + "    a: u8,\n\n    peak_memory: u64,\n    estimated_cycles: u64,\n\n    b: "
                       "u8,\n}\n",
                 def + "    a: u8,\n\n    b: u8,\n}\n"},
        TidyCase{"between_two_fields_apart",
                 def + "    a: u8,\n\n    peak_memory: u64,\n\n    estimated_cycles: u64,\n\n    "
                       "b: u8,\n}\n",
                 def + "    a: u8,\n\n    b: u8,\n}\n"},
        TidyCase{"blank_lines_of_blanks_and_crlf",
                 "struct MidRegion {\r\n    a: u8,\r\n  \t\r\n    peak_memory: u64,\r\n \r\n    b: "
                 "u8,\r\n}\r\n",
                 "struct MidRegion {\r\n    a: u8,\r\n  \t\r\n    b: u8,\r\n}\r\n"}),
    case_tables::ByName());

// On a shared line the spacing closes up as if the field had never been there. Removing the last
// field takes the comma before it, unless the list had a trailing comma: `{ a: 1, peak_memory: 2,
// }` gives `{ a: 1, }`. Before `..base` the comma must stay, as it separates the kept field from
// the base. With no fields left the braces close to `{}`. A removed field nested in another
// removed field's value must not be cut twice.
INSTANTIATE_TEST_SUITE_P(
    OneLine, TidyTable,
    testing::Values(
        TidyCase{"middle", in_fn("MidRegion { a: 1, peak_memory: 2, b: 3 }"),
                 in_fn("MidRegion { a: 1, b: 3 }")},
        TidyCase{"first", in_fn("MidRegion { peak_memory: 2, a: 1 }"), in_fn("MidRegion { a: 1 }")},
        TidyCase{"last", in_fn("MidRegion { a: 1, peak_memory: 2 }"), in_fn("MidRegion { a: 1 }")},
        TidyCase{"last_two", in_fn("MidRegion { id: 7, peak_memory: 1, estimated_cycles: 2 }"),
                 in_fn("MidRegion { id: 7 }")},
        TidyCase{"last_with_trailing_comma", in_fn("MidRegion { a: 1, peak_memory: 2, }"),
                 in_fn("MidRegion { a: 1, }")},
        TidyCase{"every_field", in_fn("MidRegion { peak_memory: 1, estimated_cycles: 2 }"),
                 in_fn("MidRegion {}")},
        TidyCase{"every_field_of_a_definition_and_a_variant_path",
                 "struct MidOperation { estimated_cycles: u64 }\n"
                 "fn f() { Kind::MidRegion { peak_memory: 0 }; }\n",
                 "struct MidOperation {}\nfn f() { Kind::MidRegion {}; }\n"},
        TidyCase{"first_line_of_the_file", "struct MidRegion { id: u32, peak_memory: u64 }",
                 "struct MidRegion { id: u32 }"},
        TidyCase{"with_base", in_fn("MidRegion { a: 1, peak_memory: 2, ..base }"),
                 in_fn("MidRegion { a: 1, ..base }")},
        TidyCase{"only_field_before_base", in_fn("MidRegion { peak_memory: 2, ..base }"),
                 in_fn("MidRegion { ..base }")},
        TidyCase{"shorthand_and_attribute",
                 in_fn("MidOperation { id, #[cfg(x)] estimated_cycles }"),
                 in_fn("MidOperation { id }")},
        TidyCase{"tabs", in_fn("MidRegion {\ta: 1,\tpeak_memory: 2\t}"),
                 in_fn("MidRegion {\ta: 1\t}")},
        TidyCase{"comment_after_the_kept_field_stays",
                 in_fn("MidRegion { a: 1 /* k */, peak_memory: 2 }"),
                 in_fn("MidRegion { a: 1 /* k */, }")},
        TidyCase{"trailing_block_comment_stays",
                 in_fn("MidRegion { a: 1, peak_memory: 2 /* p */ }"),
                 in_fn("MidRegion { a: 1 /* p */ }")},
        TidyCase{"nested_literal_goes_with_its_field",
                 in_fn("MidOperation { estimated_cycles: MidRegion { peak_memory: 1 }.x, id: 2 }"),
                 in_fn("MidOperation { id: 2 }")},
        TidyCase{"nested_in_a_kept_initializer",
                 in_fn("MidOperation { id: MidRegion { id: 0, peak_memory: 1 } }"),
                 in_fn("MidOperation { id: MidRegion { id: 0 } }")}),
    case_tables::ByName());

// When something kept shares the line, the line feed stays and the blanks before it go, so `a: 1,
// peak_memory: 2, ` ends as `a: 1,`. In the last case the closing brace is what shares the line:
// it keeps the field's indentation of eight blanks, and the comma on the line above stays.
INSTANTIATE_TEST_SUITE_P(
    LineEnds, TidyTable,
    testing::Values(
        // Followed on its line only by blanks: no trailing whitespace is left.
        TidyCase{"kept_field_before_on_its_line",
                 in_fn("MidRegion {\n        a: 1, peak_memory: 2, \n        b: 3,\n    }"),
                 in_fn("MidRegion {\n        a: 1,\n        b: 3,\n    }")},
        TidyCase{"kept_field_after_on_its_line",
                 in_fn("MidRegion {\n        peak_memory: 2, b: 3,\n    }"),
                 in_fn("MidRegion {\n        b: 3,\n    }")},
        TidyCase{"after_the_opening_brace", in_fn("MidRegion { peak_memory: 2,\r\n        b: 3 }"),
                 in_fn("MidRegion {\r\n        b: 3 }")},
        TidyCase{"last_before_a_line_feed", in_fn("MidRegion { a: 1, peak_memory: 2 \n    }"),
                 in_fn("MidRegion { a: 1\n    }")},
        TidyCase{"last_alone_before_a_closing_brace",
                 in_fn("MidRegion {\n        a: 1,\n        peak_memory: 2 }"),
                 in_fn("MidRegion {\n        a: 1,\n        }")}),
    case_tables::ByName());

// The same rules hold inside macro arguments: `one_line` ends as `last_two` does outside them, and
// `own_lines` loses its `// bytes` as a field outside a macro does.
INSTANTIATE_TEST_SUITE_P(
    InMacros, TidyTable,
    testing::Values(
        TidyCase{"one_line",
                 in_fn("vec![MidOperation { name: \"store\".into(), estimated_cycles: 3, "
                       "estimated_exchange_cycles: 1 }]"),
                 in_fn("vec![MidOperation { name: \"store\".into() }]"), true},
        TidyCase{"own_lines",
                 in_fn("assert_eq!(\n        r,\n        MidRegion {\n            id: 1,\n"
                       "            peak_memory: 2, // bytes\n        }\n    )"),
                 in_fn("assert_eq!(\n        r,\n        MidRegion {\n            id: 1,\n"
                       "        }\n    )"),
                 true}),
    case_tables::ByName());

// Without tidying, the cut runs from the field's name through its comma, so its four blanks and
// line feed remain as a line of blanks. The exact text is pinned so that work on the tidy removals
// cannot change the plain ones.
TEST(Tidy, DefaultRunIsUntouched) {
  const std::string source = def + "    id: u32,\n    peak_memory: u64,\n}\n";
  EXPECT_EQ(pruned_text(source, false, false), def + "    id: u32,\n    \n}\n");
}

TEST(Tidy, CommentBeforeTheCommaStillStopsTheFile) {
  // Kept in a variable because `failure` points into it.
  FileOutcome outcome =
      prune_source(in_fn("MidRegion { peak_memory: 0 /* x */, id: 1 }"), false, true);
  const auto* failure = std::get_if<Unparsable>(&outcome);
  ASSERT_NE(failure, nullptr);
  EXPECT_TRUE(failure->edit);  // the edit fails, not the text as read
}

TEST(Tidy, RangesItCannotReadComeBackAsTheyAre) {
  const std::string text = "struct MidRegion { peak_memory: u64 }";
  // Bytes 19 up to but not including 35 are `peak_memory: u64`; the text is 37 bytes long, so the
  // 40 below is outside it as well.
  const std::vector<RemovalRange> ranges = {{19, 35}};
  RemovedFieldFacts facts;
  facts.field_end = 40;  // past its range
  EXPECT_EQ(tidy_removals(text, ranges, {facts}), ranges);
  // No facts at all for one range: the two lists do not match in length, and the ranges must again
  // come back unchanged, which leaves the plain removal.
  EXPECT_EQ(tidy_removals(text, ranges, {}), ranges);
}

}  // namespace
