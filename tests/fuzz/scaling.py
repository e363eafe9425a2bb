#!/usr/bin/env python3
"""Times the front end (syntax_check) on inputs of 0.25, 1 and 4 MB of one
construct each and prints a table row per construct. Linear time gives about
16 times as long for 16 times the input; a construct whose ratio stays above
the limit after a second try is marked SUPERLINEAR and makes the exit status 1.
  scaling.py SYNTAX_CHECK [--limit 48]"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

SIZES = (250_000, 1_000_000, 4_000_000)

CASES = {
    "unclosed braces": lambda n: b"fn f() " + b"{" * n,
    "stray closers": lambda n: b")" * n,
    "mismatched delimiters": lambda n: b"fn f() { " + b"(]" * (n // 2) + b" }",
    "unterminated block comments": lambda n: b"/*" * (n // 2),
    "nested block comments": lambda n: b"/*" * (n // 4) + b"*/" * (n // 4),
    "short lines": lambda n: b"fn f() {}\n" * (n // 10),
    "lifetimes in expressions": lambda n: b"fn f() { " + b"'a " * (n // 3) + b"}",
    "raw string hashes": lambda n: b"const S: &str = r" + b"#" * n + b'"x"' + b"#" * (n - 1) + b";",
    "chained comparisons": lambda n: b"fn f() { a" + b" < b" * (n // 4) + b"; }",
    "struct fields removed": lambda n: b"struct MidRegion { " + b"peak_memory: u8, " * (n // 17) + b"}",
    "struct literal fields": lambda n: b"fn f() { MidRegion { " + b"peak_memory: 1, " * (n // 16) + b"}; }",
    "match arms": lambda n: b"fn f() { match x { " + b"_ => {} " * (n // 8) + b"} }",
    "doc comments": lambda n: b"///x\n" * (n // 5) + b"fn f() {}",
    "path segments": lambda n: b"use a" + b"::a" * (n // 3) + b";",
    "closure parameters": lambda n: b"fn f() { |" + b"a," * (n // 2) + b"| 0; }",
    "attributes": lambda n: b"#[a] " * (n // 5) + b"fn f() {}",
    "generic parameters": lambda n: b"fn f<" + b"T, " * (n // 3) + b">() {}",
    "where predicates": lambda n: b"fn f() where " + b"T: A, " * (n // 6) + b"{}",
    "tuple elements": lambda n: b"fn f() { (" + b"1, " * (n // 3) + b"); }",
    "string escapes": lambda n: b'const S: &str = "' + b"\\u{41}" * (n // 6) + b'";',
    "non-ASCII identifiers": lambda n: b"fn f() { " + "let ä = 1; ".encode() * (n // 12) + b"}",
    "macro token trees": lambda n: b"m! { " + b"a " * (n // 2) + b"}",
}


def seconds(syntax_check, content, scratch):
    with open(scratch, "wb") as handle:
        handle.write(content)
    start = time.monotonic()
    subprocess.run([syntax_check, scratch], capture_output=True, timeout=600)
    return time.monotonic() - start


def ratio(syntax_check, make, scratch):
    times = [seconds(syntax_check, make(n), scratch) for n in SIZES]
    return times, times[-1] / max(times[0], 0.005)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("syntax_check")
    parser.add_argument("--limit", type=float, default=48.0)
    args = parser.parse_args()
    superlinear = 0
    with tempfile.TemporaryDirectory() as directory:
        scratch = os.path.join(directory, "scale.rs")
        print("| construct | 0.25 MB s | 1 MB s | 4 MB s | 16x input ratio | verdict |")
        print("|---|---|---|---|---|---|")
        for name, make in CASES.items():
            times, factor = ratio(args.syntax_check, make, scratch)
            if factor > args.limit:  # a loaded machine gives noise; a second try settles it
                times, factor = ratio(args.syntax_check, make, scratch)
            verdict = "linear" if factor <= args.limit else "SUPERLINEAR"
            superlinear += verdict != "linear"
            print(f"| {name} | {times[0]:.3f} | {times[1]:.3f} | {times[2]:.3f} | {factor:.1f} | {verdict} |",
                  flush=True)
    return 1 if superlinear else 0


if __name__ == "__main__":
    sys.exit(main())
