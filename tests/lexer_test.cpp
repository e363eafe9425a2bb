// The lexer: tokens of valid snippets, rustc's message and offset for invalid ones, edition
// differences, the start of a file, delimiter recovery, and arbitrary bytes.
#include "syntax/lexer.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/tree.h"  // verify_tokens

namespace {

using namespace std::string_view_literals;
using syntax::Edition;
using syntax::Keyword;
using syntax::TokenKind;
using syntax::TokenList;

// The order matters: `EditionsDifferAsInRustc` uses the index here to pick the expected column.
constexpr Edition all_editions[] = {Edition::e2015, Edition::e2018, Edition::e2021, Edition::e2024};

// The tokens as `kind(text)`, punctuation as its text alone and without the final eof; or
// "offset: message".
std::string describe(std::string_view source, Edition edition = Edition::e2021) {
  TokenList out;
  // An error replaces the token text entirely, so a table row can expect either. For `( ]` the
  // result is the offset 0 with its message, the label in parentheses, and then `; 2: mismatched
  // closing delimiter` from the further positions.
  if (auto error = syntax::lex(source, edition, out)) {
    std::string text = std::to_string(error->offset) + ": " + error->message;
    if (!error->label.empty()) text += " (" + error->label + ")";
    for (const syntax::SyntaxLabel& other : error->others)
      text += "; " + std::to_string(other.offset) + ": " + other.text;
    return text;
  }
  std::string text;
  for (const syntax::Token& token : out.tokens) {
    // Dropping the eof token lets an empty file be described as an empty string. Its position has
    // a test of its own, `EofTokenClosesTheList`.
    if (token.kind == TokenKind::eof) break;
    if (!text.empty()) text += ' ';
    const std::string_view spelling = out.text_of(token, source);
    // This relies on the order of the enumerators: kinds from `semi` on are printed by spelling
    // alone. A new kind that should appear with its name has to be declared before `semi`, or the
    // expected strings in these tables change their form.
    if (token.kind >= TokenKind::semi) {
      text += spelling;
    } else {
      text += std::string(syntax::token_kind_name(token.kind)) + "(" + std::string(spelling) + ")";
    }
  }
  return text;
}

// Punctuation comes out one character at a time: `..=` is `. . =` and `->` is `- >`, so joining
// them is left to whoever reads the tokens. Comments and whitespace leave no token, but doc
// comments do.
TEST(Lexer, ValidSnippetsGiveTheseTokens) {
  const struct {
    // Number suffixes are not judged by the lexer: `1u7` and `0xABCDEFg` are single tokens. A dot
    // belongs to a number only if no second dot or identifier follows, so `1.` is a float, `1..2`
    // starts with the integer 1, and `1.e5` is an integer, a dot and the identifier `e5`.
    std::string_view source;
    // Literals keep their spelling, with quotes, escapes and suffix, and a doc comment before CRLF
    // keeps the CR but not the LF. Comparing the whole text therefore checks both ends of each
    // token as well as its kind.
    std::string_view tokens;
  } cases[] = {
      {"fn main() { let x = 1; }"sv,
       "ident(fn) ident(main) ( ) { ident(let) ident(x) = lit_int(1) ; }"},
      {"a::b->c..=d"sv, "ident(a) : : ident(b) - > ident(c) . . = ident(d)"},
      {"'a 'static '_ 'a' '\\'' '\"' '\\\\'"sv,
       "lifetime('a) lifetime('static) lifetime('_) lit_char('a') lit_char('\\'') lit_char('\"') "
       "lit_char('\\\\')"},
      {"'\\u{1F980}' b'\\xff' b'\\''"sv,
       "lit_char('\\u{1F980}') lit_byte(b'\\xff') lit_byte(b'\\'')"},
      {"\"a\\\"b\" \"\\u{10FFFF}\" \"\\x7f\" \"\\u{00_0041}\""sv,
       "lit_str(\"a\\\"b\") lit_str(\"\\u{10FFFF}\") lit_str(\"\\x7f\") lit_str(\"\\u{00_0041}\")"},
      {"\"a\\\n   b\" \"a\r\nb\" \"a\\\r\nb\""sv,
       "lit_str(\"a\\\n   b\") lit_str(\"a\r\nb\") lit_str(\"a\\\r\nb\")"},
      {"r#\"a\"b\"# r\"\\q\" br\"x\" b\"\\x80\" c\"\\xff\" cr#\"x\"#"sv,
       "lit_str(r#\"a\"b\"#) lit_str(r\"\\q\") lit_byte_str(br\"x\") lit_byte_str(b\"\\x80\") "
       "lit_c_str(c\"\\xff\") lit_c_str(cr#\"x\"#)"},
      {"\"a\"x 'a'é b\"a\"_x 'a'__"sv,
       "lit_str(\"a\"x) lit_char('a'é) lit_byte_str(b\"a\"_x) lit_char('a'__)"},
      {"1u7 1f16 0b1f32 1.0f32 1e5u8 0xABCDEFg"sv,
       "lit_int(1u7) lit_int(1f16) lit_int(0b1f32) lit_float(1.0f32) lit_float(1e5u8) "
       "lit_int(0xABCDEFg)"},
      {"1.e5 1..2 1. 0.1 1e5 1.5E-3 0x1e5 0b__1 1_000"sv,
       "lit_int(1) . ident(e5) lit_int(1) . . lit_int(2) lit_float(1.) lit_float(0.1) "
       "lit_float(1e5) lit_float(1.5E-3) lit_int(0x1e5) lit_int(0b__1) lit_int(1_000)"},
      {"x.0.1 1.é 1.0.0"sv,
       "ident(x) . lit_float(0.1) lit_int(1) . ident(é) lit_float(1.0) . lit_int(0)"},
      {"/* /* nested */ */ a // line\nb //// four\n/**/ /***/ /*!*/"sv,
       "ident(a) ident(b) inner_doc(/*!*/)"},
      {"/// outer\n//! inner\n/** block */"sv,
       "outer_doc(/// outer) inner_doc(//! inner) outer_doc(/** block */)"},
      {"/// a\r\nx"sv, "outer_doc(/// a\r) ident(x)"},
      // Line ends past sixteen bytes, where the scan goes a block at a time.
      {"// 0123456789abcdef\rbare is fine here\nx // 0123456789abcdef\r"sv, "ident(x)"},
      {"/// 0123456789abcdefghij\r\nx"sv, "outer_doc(/// 0123456789abcdefghij\r) ident(x)"},
      {"r#fn r#match r#é r#a\"x\""sv,
       "raw_ident(r#fn) raw_ident(r#match) raw_ident(r#é) raw_ident(r#a) lit_str(\"x\")"},
      {"é ñandú Σ a\u0300 a\u200db Ᲊ 𐥀"sv,
       "ident(é) ident(ñandú) ident(Σ) ident(a\u0300) ident(a\u200db) ident(Ᲊ) ident(𐥀)"},
      {"🦀 a🦀 🦀a ➖➖ 'a🦀"sv,
       "ident(🦀) ident(a🦀) ident(🦀a) ident(➖➖) lifetime('a) ident(🦀)"},
      {"a\302\205b\u200ec\u2028d\u2029e\013f\014g\u200fh"sv,
       "ident(a) ident(b) ident(c) ident(d) ident(e) ident(f) ident(g) ident(h)"},
      {"#\"x\"# r\"x\"#"sv, "# lit_str(\"x\") # lit_str(r\"x\") #"},
      {"@~?$%^&|!<>"sv, "@ ~ ? $ % ^ & | ! < >"},
  };
  // These rows run in the 2021 edition, the default of `describe`. That matters for `c"..."` and
  // `cr#"..."#`, which would split into an identifier and a string in an earlier edition.
  for (const auto& c : cases) EXPECT_EQ(describe(c.source), c.tokens) << c.source;
}

TEST(Lexer, InvalidSnippetsGiveRustcsMessageAndOffset) {
  // One hash more than the limit of 255, on both sides, so the string is properly closed and only
  // the count is wrong. It is declared before the table because the row holds a view into it.
  const std::string too_many_hashes = "r" + std::string(256, '#') + "\"x\"" + std::string(256, '#');
  const struct {
    // The `sv` suffix keeps NUL bytes inside a source. Without it the view would end at the first
    // one, and the row for a lone NUL would test an empty file.
    std::string_view source;
    // Where the error points depends on its kind. An unknown escape points past the backslash, at
    // 2 in `"\q"`, but an escape with a bad value points at the backslash, at 1 in `"\x80"`. An
    // unterminated `b"abc` points at its quote, at 1, while an unterminated raw string points at
    // the `r`. Offsets count bytes.
    uint32_t offset;
    // A CR is bare unless LF follows. In the row with two long doc comments the first line has 24
    // bytes before its CRLF and the second starts at 26, so the CR that ends the file is at 26 +
    // 24 = 50 and is the one reported.
    std::string_view message;
  } cases[] = {
      {"\"\\q\""sv, 2, "unknown character escape: `q`"},
      {"b\"\\q\""sv, 3, "unknown byte escape: `q`"},
      {"\"\\x80\""sv, 1, "out of range hex escape"},
      {"\"\\x7\""sv, 1, "numeric character escape is too short"},
      {"\"\\xg0\""sv, 3, "invalid character in numeric character escape: `g`"},
      {"\"\\u{}\""sv, 1, "empty unicode escape"},
      {"\"\\u{_1}\""sv, 4, "invalid start of unicode escape: `_`"},
      {"\"\\u{1234567}\""sv, 1, "overlong unicode escape"},
      {"\"\\u{110000}\""sv, 1, "invalid unicode character escape"},
      {"\"\\u{D800}\""sv, 1, "invalid unicode character escape"},
      {"\"\\u1234\""sv, 1, "incorrect unicode escape sequence"},
      {"\"\\u{12\""sv, 1, "unterminated unicode escape"},
      {"\"\\u{1g}\""sv, 5, "invalid character in unicode escape: `g`"},
      {"\"a\rb\""sv, 2, "bare CR not allowed in string, use `\\r` instead"},
      {"\"\\\rx\""sv, 2, "unknown character escape: `\\r`"},
      {"\"\\é\""sv, 2, "unknown character escape: `\\u{e9}`"},
      {"'''"sv, 1, "character constant must be escaped: `'`"},
      {"''"sv, 1, "empty character literal"},
      {"'\t'"sv, 1, "character constant must be escaped: `\\t`"},
      {"'\r\n'"sv, 1, "character constant must be escaped: `\\n`"},
      {"'ab'"sv, 0, "character literal may only contain one codepoint"},
      {"b'ab'"sv, 0, "character literal may only contain one codepoint"},
      {"'\\x80'"sv, 1, "out of range hex escape"},
      {"b'é'"sv, 2, "non-ASCII character in byte literal"},
      {"b\"é\""sv, 2, "non-ASCII character in byte string literal"},
      {"br\"é\""sv, 3, "non-ASCII character in raw byte string literal"},
      {"b\"\\u{41}\""sv, 2, "unicode escape in byte string"},
      {"b'\t'"sv, 2, "byte constant must be escaped: `\\t`"},
      {"c\"\\0\""sv, 2, "null characters in C string literals are not supported"},
      {"c\"a\\x00\""sv, 3, "null characters in C string literals are not supported"},
      {"c\"\\u{0}\""sv, 2, "null characters in C string literals are not supported"},
      {"cr\"a\000\""sv, 4, "null characters in C string literals are not supported"},
      {"r\"a\rb\""sv, 3, "bare CR not allowed in raw string"},
      {"r#\"a\""sv, 0, "unterminated raw string"},
      {"r#~\"a\"#"sv, 0,
       "found invalid character; only `#` is allowed in raw string delimitation: ~"},
      {"r#1"sv, 0, "found invalid character; only `#` is allowed in raw string delimitation: 1"},
      {too_many_hashes, 0,
       "too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols, but found "
       "256"},
      {"\"abc"sv, 0, "unterminated double quote string"},
      {"b\"abc"sv, 1, "unterminated double quote byte string"},
      {"c\"abc"sv, 1, "unterminated C string"},
      {"'\\"sv, 0, "unterminated character literal"},
      {"'a/'"sv, 3, "unterminated character literal"},
      {"'🦀"sv, 0, "unterminated character literal"},
      {"b'a"sv, 1, "unterminated byte constant"},
      {"/* /* */"sv, 0, "unterminated block comment"},
      {"/** x"sv, 0, "unterminated block doc-comment"},
      {"/// a\rb"sv, 5, "bare CR not allowed in doc-comment"},
      {"/// 0123456789abcdefghij\r\n/// 0123456789abcdefghij\r"sv, 50,
       "bare CR not allowed in doc-comment"},
      {"/** a\rb */"sv, 5, "bare CR not allowed in block doc-comment"},
      {"'1a"sv, 0, "lifetimes cannot start with a number"},
      {"'a'_"sv, 3, "underscore literal suffix is not allowed"},
      {"r\"x\"_"sv, 4, "underscore literal suffix is not allowed"},
      {"r#self"sv, 0, "`self` cannot be a raw identifier"},
      {"r#_"sv, 0, "`_` cannot be a raw identifier"},
      {"r#Self"sv, 0, "`Self` cannot be a raw identifier"},
      {"'r#crate"sv, 0, "`crate` cannot be a raw lifetime"},
      {"'r#a'"sv, 0, "character literal may only contain one codepoint"},
      {"k#abc"sv, 0, "prefix `k` is unknown"},
      {"foo\"x\""sv, 0, "prefix `foo` is unknown"},
      {"'a#b"sv, 0, "prefix `'a` is unknown"},
      {"br'a'"sv, 0, "prefix `br` is unknown"},
      {"0x"sv, 0, "no valid digits found for number"},
      {"0b_"sv, 0, "no valid digits found for number"},
      {"0b102"sv, 4, "invalid digit for a base 2 literal"},
      {"0o8"sv, 2, "invalid digit for a base 8 literal"},
      {"1e"sv, 0, "expected at least one digit in exponent"},
      {"1.0e+"sv, 0, "expected at least one digit in exponent"},
      {"0x1.0"sv, 0, "hexadecimal float literal is not supported"},
      {"0b1e5"sv, 0, "binary float literal is not supported"},
      {"0o7.0"sv, 0, "octal float literal is not supported"},
      {"a€"sv, 1, "unknown start of token: \\u{20ac}"},
      {"\u00a0"sv, 0, "unknown start of token: \\u{a0}"},
      {"\000"sv, 0, "unknown start of token: \\u{0}"},
      {"`"sv, 0, "unknown start of token: `"},
      {"\\"sv, 0, "unknown start of token: \\"},
      {"➖"sv, 0, "unknown start of token: \\u{2796}"},
      {"\u200d"sv, 0, "unknown start of token: \\u{200d}"},
      {"𜳖"sv, 0, "unknown start of token: \\u{1ccd6}"},
  };
  for (const auto& c : cases) {
    // The whole description is compared, so an error that gained a label or a further position
    // would fail its row too.
    EXPECT_EQ(describe(c.source), std::to_string(c.offset) + ": " + std::string(c.message))
        << c.source;
  }
}

// Before 2021 unknown prefixes, `c"..."` and `'r#a` are separate tokens; 2024 reserves `#"`.
TEST(Lexer, EditionsDifferAsInRustc) {
  // Splitting moves the point of failure. In the first two editions `'r#a'` is read as `'r`, `#`
  // and `a`, and the error concerns the quote left over at offset 4; from 2021 on the whole text
  // is one malformed character literal at 0. Some rows are equal in all four editions on purpose:
  // the extra hash after `r##"x"##` is not reserved, and an unterminated string is reported as
  // such even in 2024.
  const struct {
    std::string_view source;
    // One result for each entry of `all_editions`, in the same order. An entry left out becomes an
    // empty view, which would expect a source without tokens.
    std::string_view by_edition[4];
  } cases[] = {
      {"c\"x\""sv,
       {"ident(c) lit_str(\"x\")", "ident(c) lit_str(\"x\")", "lit_c_str(c\"x\")",
        "lit_c_str(c\"x\")"}},
      {"cr#\"x\"#"sv,
       {"ident(cr) # lit_str(\"x\") #", "ident(cr) # lit_str(\"x\") #", "lit_c_str(cr#\"x\"#)",
        "lit_c_str(cr#\"x\"#)"}},
      {"c\"\\0\""sv,
       {"ident(c) lit_str(\"\\0\")", "ident(c) lit_str(\"\\0\")",
        "2: null characters in C string literals are not supported",
        "2: null characters in C string literals are not supported"}},
      {"k#abc"sv,
       {"ident(k) # ident(abc)", "ident(k) # ident(abc)", "0: prefix `k` is unknown",
        "0: prefix `k` is unknown"}},
      {"foo\"x\""sv,
       {"ident(foo) lit_str(\"x\")", "ident(foo) lit_str(\"x\")", "0: prefix `foo` is unknown",
        "0: prefix `foo` is unknown"}},
      {"'a#b"sv,
       {"lifetime('a) # ident(b)", "lifetime('a) # ident(b)", "0: prefix `'a` is unknown",
        "0: prefix `'a` is unknown"}},
      {"rb\"x\""sv,
       {"ident(rb) lit_str(\"x\")", "ident(rb) lit_str(\"x\")", "0: prefix `rb` is unknown",
        "0: prefix `rb` is unknown"}},
      {"'r#a"sv,
       {"lifetime('r) # ident(a)", "lifetime('r) # ident(a)", "raw_lifetime('r#a)",
        "raw_lifetime('r#a)"}},
      {"'r#_"sv,
       {"lifetime('r) # ident(_)", "lifetime('r) # ident(_)", "0: `_` cannot be a raw lifetime",
        "0: `_` cannot be a raw lifetime"}},
      {"'r#a'"sv,
       {"4: unterminated character literal", "4: unterminated character literal",
        "0: character literal may only contain one codepoint",
        "0: character literal may only contain one codepoint"}},
      {"#\"x\"#"sv,
       {"# lit_str(\"x\") #", "# lit_str(\"x\") #", "# lit_str(\"x\") #",
        "0: invalid string literal"}},
      {"##"sv, {"# #", "# #", "# #", "0: reserved multi-hash token is forbidden"}},
      {"#\"x"sv,
       {"1: unterminated double quote string", "1: unterminated double quote string",
        "1: unterminated double quote string", "1: unterminated double quote string"}},
      {"r##\"x\"###"sv,
       {"lit_str(r##\"x\"##) #", "lit_str(r##\"x\"##) #", "lit_str(r##\"x\"##) #",
        "lit_str(r##\"x\"##) #"}},
  };
  for (const auto& c : cases) {
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(describe(c.source, all_editions[i]), c.by_edition[i])
          << c.source << " in edition " << i;
    }
  }
}

// Byte-order mark, shebang, frontmatter, delimiter balance and UTF-8 concern the whole file.
TEST(Lexer, WholeFiles) {
  // Opening and closing lines match, so the only fault is the 256 dashes, one over the limit. Like
  // the hashes above, the string must outlive the views in the table.
  const std::string too_many_dashes = std::string(256, '-') + "\n" + std::string(256, '-') + "\n";
  const struct {
    // `#!` starts a shebang only at the very start, with or without a byte-order mark, and not if
    // the next token is `[`. Ordinary comments are skipped in that search but doc comments are
    // not, so `#! /// doc` is dropped as a shebang and leaves `[ a ]`. Frontmatter may follow a
    // shebang and blank lines; after a comment its dashes are plain punctuation. Its closing line
    // needs as many dashes as the opening one.
    std::string_view source;
    // A wrong close that fits no open delimiter uses up the innermost one. In `fn main() { ) }`
    // the `)` at 12 takes the `{` at 10, so the `}` at 14 finds nothing open, and that error is
    // reported rather than the mismatch.
    std::string_view result;
  } cases[] = {
      {"\ufefffn"sv, "ident(fn)"},
      {"#!/usr/bin/env x\nfn"sv, "ident(fn)"},
      {"#![allow(x)]"sv, "# ! [ ident(allow) ( ident(x) ) ]"},
      {"#! /* c */ [a]"sv, "# ! [ ident(a) ]"},
      {"#! /// doc\n[a]"sv, "[ ident(a) ]"},
      {"\ufeff#!x\ny"sv, "ident(y)"},
      {" #!x"sv, "# ! ident(x)"},
      {"#!"sv, ""},
      {"---\nx = 1\n---\nfn"sv, "ident(fn)"},
      {"---cargo.toml\n[a]\n---\nfn"sv, "ident(fn)"},
      {"#!x\n\n---\n---\nfn"sv, "ident(fn)"},
      {"\n \t\n---\n---\nfn"sv, "ident(fn)"},
      {"----\n---\n----\nfn"sv, "ident(fn)"},
      {"---\r\nx\r\n---\r\nfn"sv, "ident(fn)"},
      {"---\n---"sv, ""},
      {"---cargo toml\n---\n"sv, "3: invalid infostring for frontmatter"},
      {"---\nx\n----\n"sv, "0: frontmatter close does not match the opening"},
      {"---\nx\n---x\n"sv, "6: extra characters after frontmatter close are not allowed"},
      {"---\nx\n"sv, "0: unclosed frontmatter"},
      {"---\nx\n ---\n"sv, "6: invalid preceding whitespace for frontmatter close"},
      {"  ---\n---\n"sv, "0: invalid preceding whitespace for frontmatter opening"},
      {"\n \n  ---\n---\n"sv, "3: invalid preceding whitespace for frontmatter opening"},
      {"---\nx\ry\n---\n"sv, "5: bare CR not allowed in frontmatter"},
      {too_many_dashes,
       "0: too many `-` symbols: frontmatter openings may be delimited by up to 255 `-` symbols, "
       "but found 256"},
      {"// c\n---\n---\nfn"sv, "- - - - - - ident(fn)"},
      {"fn main() { ) }"sv, "14: unexpected closing delimiter: `}`"},
      {"( ]"sv,
       "0: mismatched closing delimiter: `]` (unclosed delimiter); 2: mismatched closing "
       "delimiter"},
      {"fn main() {"sv, "11: this file contains an unclosed delimiter; 10: unclosed delimiter"},
      {")"sv, "0: unexpected closing delimiter: `)`"},
      {"{ [\n(\n"sv,
       "6: this file contains an unclosed delimiter; 0: unclosed delimiter; 2: unclosed "
       "delimiter; 4: unclosed delimiter"},
      {"{((}"sv,
       "2: mismatched closing delimiter: `}` (unclosed delimiter); 3: mismatched closing "
       "delimiter; 0: closing delimiter possibly meant for this"},
      {"{ ( } ) }"sv,
       "2: mismatched closing delimiter: `}` (unclosed delimiter); 4: mismatched closing "
       "delimiter; 0: closing delimiter possibly meant for this"},
      // The opener a close may be meant for is one indented as the close is.
      {"{\n  (\n }\n}"sv,
       "4: mismatched closing delimiter: `}` (unclosed delimiter); 7: mismatched closing "
       "delimiter"},
      {"(\n  { [\n  (\n  ]"sv,
       "10: mismatched closing delimiter: `]` (unclosed delimiter); 14: mismatched closing "
       "delimiter; 6: closing delimiter possibly meant for this"},
      {"{ ( ] } }"sv, "8: unexpected closing delimiter: `}`"},
      {"{ \"\\q\" )"sv, "4: unknown character escape: `q`"},
      {") \"\\q\""sv, "0: unexpected closing delimiter: `)`"},
      {"{ '1 )"sv,
       "0: mismatched closing delimiter: `)` (unclosed delimiter); 5: mismatched closing "
       "delimiter"},
      {"fn\377"sv, "2: stream did not contain valid UTF-8"},
      {"\355\240\200"sv, "0: stream did not contain valid UTF-8"},
      {"\300\200"sv, "0: stream did not contain valid UTF-8"},
      {"\364\220\200\200"sv, "0: stream did not contain valid UTF-8"},
      {"a\342\202"sv, "1: stream did not contain valid UTF-8"},
  };
  // The rows with a second fault fix which error wins. A bad escape beats a mismatched close after
  // it, as in `{ "\q" )`, but a close with nothing open beats an escape after it. For invalid
  // UTF-8 the offset is the first byte of the bad sequence, whether that is cut short, overlong, a
  // surrogate or above U+10FFFF.
  for (const auto& c : cases) EXPECT_EQ(describe(c.source), c.result) << c.source;
}

TEST(Lexer, EofTokenClosesTheList) {
  TokenList out;
  ASSERT_FALSE(syntax::lex("a /* c */ ", Edition::e2021, out));
  ASSERT_EQ(out.tokens.size(), 2u);
  EXPECT_EQ(out.tokens[1].kind, TokenKind::eof);
  // The source is ten bytes long, and eof sits at its end rather than after the last token at 1.
  // Its own end is the same offset, so it has no text.
  EXPECT_EQ(out.tokens[1].begin, 10u);
  EXPECT_EQ(out.end_of(out.tokens[1]), 10u);
  // The same list is used again: `lex` must replace the two earlier tokens, since a count of one
  // fails if it adds to them.
  ASSERT_FALSE(syntax::lex("", Edition::e2021, out));
  ASSERT_EQ(out.tokens.size(), 1u);
  EXPECT_EQ(out.tokens[0].kind, TokenKind::eof);
}

TEST(Lexer, KeywordsAreRecognisedExactly) {
  // The macro list is the one source of the keywords, so a keyword added to `SYNTAX_KEYWORDS` is
  // checked here without a change to the test.
  const std::pair<std::string_view, Keyword> keywords[] = {
#define X(name, text) {text, Keyword::name},
      SYNTAX_KEYWORDS(X)
#undef X
  };
  // This lambda returns a value, so it cannot use the ASSERT macros, which return nothing. It
  // records failures and goes on, and an empty list gives a default token instead of an access out
  // of bounds. The expected size of 2 is the word and eof.
  const auto only_token = [](const std::string& source) {
    TokenList out;
    EXPECT_FALSE(syntax::lex(source, Edition::e2021, out)) << source;
    EXPECT_EQ(out.tokens.size(), 2u) << source;
    return out.tokens.empty() ? syntax::Token{} : out.tokens[0];
  };
  // Near the end of the file and with sixteen bytes or more to read, the lookup takes
  // different paths.
  for (const std::string padding : {"", "                    "}) {
    // The padding is whitespace and makes no token. It only adds bytes after the word, so both
    // lookups see the same word and must agree.
    const auto keyword_of = [&](const std::string& word) {
      return only_token(word + padding).keyword;
    };
    for (auto [text, keyword] : keywords) {
      const std::string word(text);
      EXPECT_EQ(keyword_of(word), keyword) << word;
      // One character more at either end must give a plain identifier. This catches a lookup that
      // compares only a prefix or ignores the length. The keyword `_` becomes `_s` and `__` here.
      EXPECT_EQ(keyword_of(word + "s"), Keyword::none) << word;
      EXPECT_EQ(keyword_of("_" + word), Keyword::none) << word;
      // These five cannot be written as raw identifiers: `r#self` and its like are errors, and
      // `only_token` would report a failure for them.
      if (word != "_" && word != "self" && word != "super" && word != "crate" && word != "Self") {
        const syntax::Token raw = only_token("r#" + word + padding);
        EXPECT_EQ(raw.kind, TokenKind::raw_ident) << word;
        // A raw identifier carries no keyword even when its name is one, so code that tests
        // `keyword` does not take `r#match` for `match`.
        EXPECT_EQ(raw.keyword, Keyword::none) << word;
      }
    }
    // Long identifiers share a keyword's start, up to and past sixteen bytes.
    for (const char* word : {"macro_rulesx", "macro_rules_xyz", "macro_rules_wxyz",
                             "macro_rules_vwxyz", "continue_with_a_long_name", "SELF"}) {
      // `macro_rules` has 11 bytes, and the longer words have 12, 15, 16 and 17, which covers both
      // sides of a sixteen-byte comparison. `SELF` differs from `self` and `Self` in case alone.
      EXPECT_EQ(keyword_of(word), Keyword::none) << word;
    }
  }
}

// A token keeps 16 bits of its length; from 65,535 bytes on its end comes from the list's side
// table. Two long tokens in a row, then joint punctuation, must all keep their exact bounds.
TEST(Lexer, TokensAroundTheLongLengthKeepTheirBounds) {
  const struct {
    // Both strings count towards the length of the token. They are subtracted from it when the
    // filler is made: a raw string of 65,534 bytes gets 65,534 - 3 - 2 = 65,529 fillers.
    std::string_view open, close;
    TokenKind kind;
  } shapes[] = {
      {"", "", TokenKind::ident},          {"r#", "", TokenKind::raw_ident},
      {"\"", "\"", TokenKind::lit_str},    {"r#\"", "\"#", TokenKind::lit_str},
      {"/**", "*/", TokenKind::outer_doc}, {"//!", "", TokenKind::inner_doc},
      {"", "", TokenKind::lit_int},
  };
  for (const auto& shape : shapes) {
    // These are the last length that fits in the token, the first that needs the side table, and
    // two that would wrap in 16 bits: 65,536 to 0 and 70,000 to 4,464. A length cut to 16 bits
    // would therefore give a visibly wrong end.
    for (const uint32_t length : {65534u, 65535u, 65536u, 70000u}) {
      // Two shapes have no delimiters, so the filler alone decides their kind: a run of `7` is an
      // integer and a run of `x` an identifier.
      const char filler = shape.kind == TokenKind::lit_int ? '7' : 'x';
      const std::string token =
          std::string(shape.open) +
          std::string(length - shape.open.size() - shape.close.size(), filler) +
          std::string(shape.close);
      // A line comment runs to the end of its line; anything else is followed by `;` directly.
      const std::string after = shape.kind == TokenKind::inner_doc ? "\n" : "";
      const std::string source = "a " + token + "\n" + token + after + ";b";
      SCOPED_TRACE(std::string(syntax::token_kind_name(shape.kind)) + " of " +
                   std::to_string(length));
      TokenList out;
      ASSERT_FALSE(syntax::lex(source, Edition::e2021, out));
      ASSERT_EQ(out.tokens.size(), 6u);
      // The first long token starts at 2, after `a` and a space, and one newline separates it from
      // the second: 2 + length + 1. With a length of 65,535 the second starts at 65,538 and ends
      // at 131,073, which is where `;` begins unless a newline comes between.
      const uint32_t second = length + 3;
      const uint32_t semi = second + length + static_cast<uint32_t>(after.size());
      // The six entries are `a`, the two long tokens, `;`, `b` and eof, whose begin and end are
      // both the length of the source.
      const uint32_t begins[] = {0, 2, second, semi, semi + 1, semi + 2};
      const uint32_t ends[] = {1, length + 2, second + length, semi + 1, semi + 2, semi + 2};
      for (size_t i = 0; i < out.tokens.size(); ++i) {
        EXPECT_EQ(out.tokens[i].begin, begins[i]) << i;
        EXPECT_EQ(out.end_of(out.tokens[i]), ends[i]) << i;
      }
      EXPECT_EQ(out.tokens[1].kind, shape.kind);
      EXPECT_EQ(out.tokens[2].kind, shape.kind);
      // The two long tokens are equal in text but end at different offsets, so taking the first
      // one's entry from the side table for the second would show up here.
      EXPECT_EQ(out.text_of(out.tokens[2], source), token);
      EXPECT_EQ(out.tokens[3].kind, TokenKind::semi);
      // Only tokens of `long_length` bytes or more have an entry, one each. Shorter ones must
      // leave the table empty.
      EXPECT_EQ(out.long_token_ends.size(), length >= syntax::Token::long_length ? 2u : 0u);
    }
  }
}

// rustc's recovery re-examines a close delimiter against every open one: it must stay linear.
TEST(Lexer, DeepNestingAndLongMismatchesStayFast) {
  // Going through all open delimiters for each of 200,000 closes would take tens of billions of
  // steps. No time is measured here, so a scan that is no longer linear shows only as a test that
  // takes far too long.
  const size_t depth = 200000;
  TokenList out;
  ASSERT_FALSE(syntax::lex(std::string(depth, '(') + std::string(depth, ')'), Edition::e2021, out));
  // One token for each delimiter, and eof.
  EXPECT_EQ(out.tokens.size(), 2 * depth + 1);
  // As rustc: the innermost opener the first mismatched close leaves unclosed.
  const std::string labels = " (unclosed delimiter); ";
  // The openers take the offsets 0 to 199,999, so the innermost is at `depth - 1` and the first
  // wrong close at `depth`. One error is expected, although every close in the text is wrong.
  EXPECT_EQ(describe(std::string(depth, '(') + std::string(depth, ']')),
            std::to_string(depth - 1) + ": mismatched closing delimiter: `]`" + labels +
                std::to_string(depth) + ": mismatched closing delimiter");
  // The `{` at 0 shifts everything by one: the innermost `(` is at `depth` and the `}` at `depth +
  // 1`. The brace is named as the possible partner because it is on the same line and so has the
  // same indentation, even with 200,000 openers in between.
  EXPECT_EQ(describe("{" + std::string(depth, '(') + "}"),
            std::to_string(depth) + ": mismatched closing delimiter: `}`" + labels +
                std::to_string(depth + 1) +
                ": mismatched closing delimiter; 0: closing delimiter possibly meant for this");
  // Each line's indentation is measured once, however many openers it holds.
  EXPECT_EQ(describe(std::string(depth, '{') + "(}"),
            std::to_string(depth) + ": mismatched closing delimiter: `}`" + labels +
                std::to_string(depth + 1) + ": mismatched closing delimiter; " +
                std::to_string(depth - 1) + ": closing delimiter possibly meant for this");
  // At the end of the file, only the innermost openers are labelled.
  std::string innermost;
  // The last sixteen openers are listed in ascending order. A shorter list is labelled in full, as
  // `WholeFiles` shows with three, but without the limit this error would carry 200,000 labels.
  for (size_t i = depth - 16; i < depth; ++i)
    innermost += "; " + std::to_string(i) + ": unclosed delimiter";
  EXPECT_EQ(describe(std::string(depth, '(')),
            std::to_string(depth) + ": this file contains an unclosed delimiter" + innermost);
}

// Checks what must hold for any input: offsets inside the source, tokens in order, eof last.
void expect_well_formed(std::string_view source, Edition edition) {
  TokenList out;
  // Either outcome is fine for arbitrary input. After an error only the error is checked; the
  // contents of the token list are not relied on.
  if (auto error = syntax::lex(source, edition, out)) {
    // An offset equal to the size is allowed, because an unclosed delimiter is reported at the end
    // of the file.
    EXPECT_LE(error->offset, source.size());
    EXPECT_FALSE(error->message.empty());
    return;
  }
  // An empty optional means that no broken rule was found; otherwise the failure prints what
  // `verify_tokens` returned along with the source.
  EXPECT_EQ(syntax::verify_tokens(source, out), std::nullopt) << source;
}

TEST(Lexer, ArbitraryInputKeepsTokensWellFormed) {
  // Pieces of tokens, whitespace (LF and CR in octal), the start of a file and broken UTF-8.
  const std::string_view fragments[] = {"'"sv,        "\""sv,
                                        "#"sv,        "r"sv,
                                        "b"sv,        "c"sv,
                                        "br"sv,       "cr"sv,
                                        "k"sv,        "a"sv,
                                        "_"sv,        "\\"sv,
                                        "\\u{"sv,     "41}"sv,
                                        "\\x"sv,      "{"sv,
                                        "}"sv,        "("sv,
                                        ")"sv,        "["sv,
                                        "]"sv,        "0"sv,
                                        "1"sv,        "x"sv,
                                        "e"sv,        "."sv,
                                        "-"sv,        "/"sv,
                                        "*"sv,        "//"sv,
                                        "/*"sv,       "*/"sv,
                                        "///"sv,      "!"sv,
                                        " "sv,        "\012"sv,
                                        "\015"sv,     "\t"sv,
                                        "r#"sv,       "'a"sv,
                                        "---"sv,      "#!"sv,
                                        "\u00e9"sv,   "\U0001F980"sv,
                                        "\u200d"sv,   "\xEF\xBB\xBF"sv,
                                        "\xC2\x85"sv, "\xFF"sv,
                                        "\xE2\x82"sv, "\xED\xA0\x80"sv,
                                        "\xF0\x9F"sv, "\0"sv};
  // The fixed seed makes a failure repeatable. The engine's numbers are the same everywhere, but
  // the standard leaves the method of `uniform_int_distribution` open, so another standard library
  // may build other sources.
  std::mt19937 generator(20240611);
  for (int round = 0; round < 20000; ++round) {
    std::string source;
    // Up to twelve pieces keep a failing source short, yet allow combinations such as an opening
    // quote, an escape cut in half and a closing quote.
    const int count = std::uniform_int_distribution<int>(1, 12)(generator);
    for (int i = 0; i < count; ++i) {
      // About one piece in eight is a random byte, which brings in characters and broken UTF-8
      // that the fragments lack. The others are fragments, since random bytes alone would seldom
      // form a literal or comment.
      if (generator() % 8 == 0) {
        source += static_cast<char>(generator() % 256);
      } else {
        source += fragments[generator() % std::size(fragments)];
      }
    }
    // Each source is lexed in all four editions, because prefixes and hashes take different paths
    // in them.
    for (Edition edition : all_editions) expect_well_formed(source, edition);
  }
}

// Every prefix of a file cut anywhere, even inside a character, is lexed without reading past it.
TEST(Lexer, TruncatedInputStaysInBounds) {
  // The text holds a shebang, frontmatter, a doc comment with CRLF, several literal forms, nested
  // comments and a character of four bytes, so the cuts fall inside each of them.
  const std::string source =
      "#!/x\n---\n---\n/// d\r\nfn f<'a>() -> &'a str { r#\"s\"# ; b'\\x7f'; c\"é\\u{e9}\"; "
      "'r#b; 0x1f_u8 + 1.5e-3; /* /* */ */ 🦀; \"a\\\n b\" }";
  // Both ends are included: length 0 is the empty file and the last round is the whole text. Many
  // prefixes end in an error, which `expect_well_formed` accepts as long as its offset lies within
  // the prefix.
  for (size_t length = 0; length <= source.size(); ++length) {
    const std::string prefix = source.substr(0, length);  // its own allocation, for ASan
    for (Edition edition : all_editions) expect_well_formed(prefix, edition);
  }
}

TEST(Lexer, SourcesOfFourGibibytesOrMoreAreRejected) {
  // 2^32 is the first size that does not fit in 32 bits, so the offset of eof could not be stored.
  // The shift needs a `size_t` of 64 bits.
  const size_t size = size_t{1} << 32;
  // The mapping is private, anonymous and read-only, so it takes address space but hardly any
  // memory, and its bytes read as zero. A lexer that looked at the text before the size would
  // complain about a NUL byte instead.
  void* memory = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  // The skip returns from the test, so a failed mapping never reaches `munmap`.
  if (memory == MAP_FAILED) GTEST_SKIP() << "cannot reserve 4 GiB of address space";
  // An EXPECT, so that the mapping is released below even if the comparison fails.
  EXPECT_EQ(describe(std::string_view(static_cast<const char*>(memory), size)),
            "0: file too large");
  munmap(memory, size);
}

}  // namespace
