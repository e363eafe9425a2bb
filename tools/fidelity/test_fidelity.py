# Tests of the harness's own parts: reading rustc's AST dump, converting columns, the
# expected-removal model, the mutants, the generated programs and their shrinking. Run: python3 tools/fidelity/test_fidelity.py
import os
import sys
import tempfile
import unittest
from collections import Counter

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path[:0] = [os.path.dirname(os.path.abspath(__file__)),
                os.path.dirname(os.path.dirname(os.path.abspath(__file__)))]

import ast_tree  # noqa: E402
import first_errors  # noqa: E402
import macros  # noqa: E402
import migration  # noqa: E402
import mutants  # noqa: E402
import programs  # noqa: E402
import rustc_oracle  # noqa: E402
import shrink  # noqa: E402
import spans  # noqa: E402

SAMPLE = """\ufeff/// doc
#[derive(X)]
pub struct r#Wide<T> { #[a] pub é: T, r#type: u8 }
struct Pair(u8, pub u16);
enum E { V { inside: u8 } }
fn f() {
    let _ = #[cfg(x)] Wide { é: "ü", r#type: 1, ..base() };
    let _ = Pair { 0: 1, 1: 2 };
    let _ = m!(Wide { é: 1 });
    let _ = E::V { inside: Wide { é: 0, r#type: 2 }.r#type };
}
"""


def rustc_records(text):
    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "sample.rs")
        with open(path, "wb") as handle:
            handle.write(text.encode())
        return ast_tree.records_from_rustc(path, "2021")


@unittest.skipUnless(rustc_oracle.rustc_available(), "rustc is not on PATH")
class AstTreeTest(unittest.TestCase):
    def test_definitions_and_literals_outside_macros_with_our_positions(self):
        data = SAMPLE.encode()
        found = spans.rustc_records(rustc_records(SAMPLE), data)
        self.assertEqual(found, {
            ("def", "1:3"): ("Wide", "3:51", [("é", "3:23", "3:37"), ("type", "3:39", "3:49")]),
            ("def", "4:0"): ("Pair", "4:25", [("-", "4:12", "4:14"), ("-", "4:16", "4:23")]),
            ("lit", "7:12"): ("Wide", "7:60", [("é", "7:29", "7:37"), ("type", "7:39", "7:48")]),
            ("lit", "8:12"): ("Pair", "8:31", [("0", "8:19", "8:23"), ("1", "8:25", "8:29")]),
            ("lit", "10:12"): ("V", "10:61", [("inside", "10:19", "10:59")]),
            ("lit", "10:27"): ("Wide", "10:52",
                               [("é", "10:34", "10:39"), ("type", "10:41", "10:50")]),
        })

    def test_attributes_on_a_statement_are_no_difference_but_other_starts_are(self):
        text = "fn f() -> S {\n    #[a]\n    S { x: 1 }\n}\n"
        records = rustc_records(text)
        theirs = spans.rustc_records(records, text.encode())
        own = spans.rustc_own_starts(records, text.encode())
        cases = [  # our --structs lines -> the label counted
            ([("lit", "S", "3:4", "3:14"), ("init", "x", "3:8", "3:12")],
             "literal agrees, its outer attributes kept by the statement"),
            ([("lit", "S", "3:4", "3:14"), ("init", "x", "3:8", "3:11")], "literal start differs"),
            ([("lit", "S", "3:5", "3:14"), ("init", "x", "3:8", "3:12")], "literal start differs"),
            ([("lit", "S", "2:4", "3:14"), ("init", "x", "3:8", "3:12")], "literal agrees"),
        ]
        for lines, label in cases:
            findings = Counter()
            spans.compare_file("f.rs", spans.our_records(lines), theirs, findings, {}, own)
            self.assertEqual(list(findings), [label], lines)

    def test_rejected_text_gives_no_records(self):
        self.assertIsNone(rustc_records("struct A { a: }"))


PLACES = """fn f(r: MidRegion) -> MidRegion {
    let MidRegion { r#peak_memory, ref estimated_cycles, .. } = r;
    let Pair(peak_memory, _) = p;
    let _ = r.peak_memory + r.peak_memory() + (r).r#estimated_cycles;
    Self { peak_memory: 1 }
}
"""


@unittest.skipUnless(rustc_oracle.rustc_available(), "rustc is not on PATH")
class LeftoverPlacesTest(unittest.TestCase):
    def test_only_places_that_are_patterns_literals_and_field_expressions_are_confirmed(self):
        data = PLACES.encode()
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "places.rs")
            with open(path, "wb") as handle:
                handle.write(data)
            result = rustc_oracle.run(path, "2021", extra=("-Z", "unpretty=ast-tree"))
        records = ast_tree.extract_places(result.stdout.decode())

        def at(needle, nth=0):
            offset = -1
            for _ in range(nth + 1):
                offset = data.index(needle.encode(), offset + 1)
            return offset

        true = [("pattern", "peak_memory", at("r#peak_memory")),
                ("pattern", "estimated_cycles", at("estimated_cycles")),
                ("field access", "peak_memory", at("peak_memory +")),
                ("field access", "estimated_cycles", at("r#estimated_cycles")),
                ("Self literal", "peak_memory", at("peak_memory: 1"))]
        false = [("pattern", "peak_memory", at("peak_memory, _")),
                 ("field access", "peak_memory", at("peak_memory()")),
                 ("pattern", "estimated_cycles", at("r#estimated_cycles"))]
        for place, field, offset in true:
            self.assertTrue(macros.confirms(records, data, place, field, offset), (place, offset))
        for place, field, offset in false:
            self.assertFalse(macros.confirms(records, data, place, field, offset), (place, offset))


class LeftoverListingTest(unittest.TestCase):
    def test_reads_the_warnings_of_a_leftovers_run(self):
        listing = """prune_fields: warning: field `peak_memory` of `MidRegion` is still named in a pattern
 --> crates/a/src/x.rs:6:21
  |
6 |     let MidRegion { peak_memory, .. } = region;
  |                     ^
prune_fields: warning: field `estimated_cycles` is possibly still named in a field access (its type is not known)
  --> crates/a/src/x.rs:17:27
prune_fields: warning: field `peak_memory` of `MidRegion` is still named in a definition inside a macro
  --> crates/a/src/y.rs:3:9
prune_fields: warning: `peak_memory` is removed from 2 struct literals of `MidRegion` but from no struct definition
  --> crates/a/src/y.rs:9:30
3 places still name a removed field
"""
        self.assertEqual(macros.parse_leftovers(listing), [
            ("crates/a/src/x.rs", 6, 21, "pattern", "peak_memory"),
            ("crates/a/src/x.rs", 17, 27, "field access", "estimated_cycles"),
            ("crates/a/src/y.rs", 3, 9, "macro definition", "peak_memory")])
        self.assertEqual(macros.leftovers_summary(3), "3 places still name a removed field")


class FirstErrorsTest(unittest.TestCase):
    def test_messages_count_together_whatever_token_they_found(self):
        self.assertEqual(first_errors.shape("expected one of `,` or `)`, found keyword `fn`"),
                         "expected one of `,` or `)`, found `…`")
        self.assertEqual(first_errors.shape("this file contains an unclosed delimiter"),
                         "this file contains an unclosed delimiter")

    def test_our_byte_columns_become_rustc_character_columns(self):
        data = "\ufeffé x\nab\n".encode()
        self.assertEqual(first_errors.rustc_column(data, "1:6"), (1, 3))  # BOM not counted
        self.assertEqual(first_errors.rustc_column(data, "2:3"), (2, 4))  # past the line's end


class BatchableTest(unittest.TestCase):
    def test_texts_that_could_change_a_neighbour_or_need_the_start_of_a_file_go_alone(self):
        alone = ["\ufeffstruct S;", "#!/bin/sh\nfn f() {}", "---\n---\nfn f() {}",
                 "#![allow(x)]", "//! doc", "/*! doc */", "struct S;\r\n", "fn f() {",
                 "fn f() {)", "}", "/* /* */", 'const S: &str = "a;', "const C: char = '",
                 "fn f() { let _ = r#\"a\"; }", "fn f() { 'ab' }", 'fn f() { #"x"#; }',
                 "mod __rustc_oracle_batch_0 {}"]
        shared = ["", "struct S { a: u8 }", "fn f() { let _ = '\\''; let _ = b'\\x7f'; }",
                  "fn f<'a>(x: &'a str) -> char { 'x' }", "/* /* nested */ */ fn f() {}",
                  'const S: &str = "}\\"";', 'const S: &str = r##"a"#"##;',
                  "fn r#match() {} // }", "struct S { a: u8, }  /// doc"]
        for text in alone:
            self.assertFalse(rustc_oracle.batchable(text.encode()), text)
        for text in shared:
            self.assertTrue(rustc_oracle.batchable(text.encode()), text)


@unittest.skipUnless(rustc_oracle.rustc_available(), "rustc is not on PATH")
class BatchedVerdictTest(unittest.TestCase):
    def test_batched_verdicts_and_error_positions_equal_those_of_each_text_alone(self):
        texts = [b"struct S { a: u8 }\n", b"struct S { a: }\n", b"fn f() { let x = ; }\n",
                 b"struct T\n", b"fn f() { async { 1 } }\n", b"fn async() {}\n",
                 b"fn f() {}\nimpl (Default) for T {}\n", b"trait T { fn f(u8); }\n",
                 b"fn f() -> i32 { gen }\n", b"#![a] fn f() {}\n", b"fn f() {\n",
                 # rustc blames the first text's closure for the second's stray `|`
                 b"fn f() { {} || 1; }\n", b"fn f() { {} | 1; }\n"]
        with tempfile.TemporaryDirectory() as directory:
            batched = rustc_oracle.judge_texts(texts, rustc_oracle.Cache(
                os.path.join(directory, "batched.sqlite")), jobs=1)
            alone = [rustc_oracle.judge_texts([t], rustc_oracle.Cache(
                os.path.join(directory, "alone%d.sqlite" % i)), jobs=1)[0]
                for i, t in enumerate(texts)]
        for text, together, by_itself in zip(texts, batched, alone):
            self.assertEqual((together.edition, together.line, together.column),
                             (by_itself.edition, by_itself.line, by_itself.column), text)

    def test_a_refusal_made_sure_of_alone_replaces_the_batched_one(self):
        # rustc's recovery from the first runs on into the second, which is valid alone.
        texts = [b"fn f() { a < if c { 1 } else { 2 } < || -> () { 1 m![] } == x; }\n",
                 b"fn f(x: <<_ as Tr>::A as Tr>::A) {}\n"]
        with tempfile.TemporaryDirectory() as directory:
            cache = rustc_oracle.Cache(os.path.join(directory, "verdicts.sqlite"))
            batched = rustc_oracle.judge_texts(texts, cache, jobs=1)
            self.assertEqual([v.accepted for v in batched], [False, False])
            confirmed = rustc_oracle.confirm_refusals(texts[1:], cache, jobs=1)
            self.assertEqual(confirmed[0].edition, "2021")
            self.assertTrue(rustc_oracle.judge_texts(texts[1:], cache, jobs=1)[0].accepted)


class ColumnTest(unittest.TestCase):
    def test_characters_become_bytes_and_the_bom_counts_on_line_one(self):
        convert = spans.ColumnConverter("\ufeffaé b\nü\tc".encode())
        self.assertEqual(convert.position(1, 1), "1:3")
        self.assertEqual(convert.position(1, 4), "1:7")
        self.assertEqual(convert.position(2, 3), "2:3")


class ExpectedRemovalTest(unittest.TestCase):
    def test_cuts_span_whitespace_and_one_comma(self):
        data = b"S { peak_memory: 1 ,  other: 2, estimated_cycles: 3 }"
        records = [{"kind": "lit", "name": "MidRegion", "span": [1, 1, 1, 55], "fields": [
            {"name": "peak_memory", "span": [1, 5, 1, 19]},
            {"name": "other", "span": [1, 23, 1, 31]},
            {"name": "estimated_cycles", "span": [1, 33, 1, 52]}]}]
        expected, removed = migration._expected_after_removal(
            data, records, "MidRegion", migration.TABLE["MidRegion"])
        self.assertEqual((expected, removed), (b"S {   other: 2, }", 2))

    def test_renames_whole_identifiers_only(self):
        self.assertEqual(migration.renamed(b"Foo FooBar r#Foo 'Foo x.Foo", [("Foo", "Mid")]),
                         b"Mid FooBar r#Foo 'Foo x.Mid")
        self.assertEqual(migration.renamed(b'b: b"x", c: b\'y\', d: br#"z"#', [("b", "bee")]),
                         b'bee: b"x", c: b\'y\', d: br#"z"#')


class MutantTest(unittest.TestCase):
    def test_same_seed_same_mutants_and_each_changes_the_text(self):
        data = b"struct A { a: u8, b: (u8) }"
        tokens = [mutants.Token("ident", 0, 6), mutants.Token("ident", 7, 8),
                  mutants.Token("open_brace", 9, 10), mutants.Token("ident", 11, 12),
                  mutants.Token("colon", 12, 13), mutants.Token("ident", 14, 16),
                  mutants.Token("comma", 16, 17), mutants.Token("open_paren", 21, 22),
                  mutants.Token("close_paren", 24, 25), mutants.Token("close_brace", 26, 27)]
        first = mutants.mutate("a.rs", data, tokens, [16], 20, "s")
        second = mutants.mutate("a.rs", data, tokens, [16], 20, "s")
        self.assertEqual([m.data for m in first], [m.data for m in second])
        self.assertTrue(all(m.data != data for m in first))
        self.assertIn(b"struct A { a: u8 /* c */, b: (u8) }", [m.data for m in first])


class GeneratedProgramTest(unittest.TestCase):
    def test_a_program_depends_only_on_its_seed_and_index(self):
        texts = [programs.render(programs.program("s", i)) for i in range(200)]
        self.assertEqual(texts, [programs.render(programs.program("s", i)) for i in range(200)])
        self.assertNotEqual(texts, [programs.render(programs.program("t", i)) for i in range(200)])
        self.assertGreater(len(set(texts)), 190)
        self.assertTrue(all(t.count("{") == t.count("}") for t in texts))

    def test_shrinks_to_a_program_no_simplification_of_which_still_disagrees(self):
        # A stand-in for both sides: they "disagree" on any text with a cast and a range.
        def judge(trees):
            return [" as " in programs.render(t) and " .. " in programs.render(t)
                    for t in trees]

        index = next(i for i in range(5000) if judge([programs.program("s", i)])[0])
        original = programs.program("s", index)
        found = shrink.shrink(original, bool, judge)
        self.assertTrue(judge([found])[0])
        self.assertFalse(any(judge([tree for _, tree in shrink.candidates(found)])))
        self.assertLess(len(programs.render(found)), len(programs.render(original)) / 2)

if __name__ == "__main__":
    unittest.main()
