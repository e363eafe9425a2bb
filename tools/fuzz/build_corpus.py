#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets that read Rust text into one
directory: the snippets of tests/syntax, the string literals of the edit and
parser tests, tests/data, the text regression inputs, and a fixed sample of
real Rust from the cargo registry."""
import argparse
import hashlib
import os
import re
import sys

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
REGISTRY = "/usr/share/cargo/registry"
STRING_GROUP = re.compile(r'(?:"(?:[^"\\\n]|\\.)*"\s*)+')
ONE_STRING = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
ESCAPE = re.compile(r'\\(x[0-9A-Fa-f]+|[0-7]{1,3}|.)', re.S)
SIMPLE_ESCAPES = {"n": b"\n", "r": b"\r", "t": b"\t", "v": b"\v", "f": b"\f", "0": b"\0",
                  "\\": b"\\", '"': b'"', "'": b"'", "?": b"?", "a": b"\a", "b": b"\b"}


def decode_cpp(body):
    """The bytes of one C++ narrow string literal's body."""
    out, last = bytearray(), 0
    for match in ESCAPE.finditer(body):
        out += body[last:match.start()].encode()
        code = match.group(1)
        if code[0] == "x":
            out.append(int(code[1:], 16) & 0xFF)
        elif code[0] in "01234567" and code not in SIMPLE_ESCAPES:
            out.append(int(code, 8) & 0xFF)
        else:
            out += SIMPLE_ESCAPES.get(code, code.encode())
        last = match.end()
    out += body[last:].encode()
    return bytes(out)


def literals_of(path):
    """Every run of adjacent string literals in a C++ file, concatenated."""
    with open(path, encoding="utf-8") as handle:
        text = handle.read()
    for group in STRING_GROUP.finditer(text):
        value = b"".join(decode_cpp(m.group(1)) for m in ONE_STRING.finditer(group.group(0)))
        if len(value) >= 4:
            yield value


def snippet_lines():
    for name in ("valid_lines.txt", "invalid_lines.txt"):
        with open(os.path.join(TOP, "tests/syntax", name), "rb") as handle:
            for line in handle:
                line = line.rstrip(b"\n")
                if name.startswith("invalid"):
                    # "message<TAB>snippet", the snippet with its error marker
                    line = line.split(b"\t", 1)[-1].replace("⟨!⟩".encode(), b"", 1)
                if line:
                    yield line + b"\n"


def files_under(directory, suffix=""):
    if not os.path.isdir(directory):
        return
    for root, dirs, names in os.walk(directory):
        dirs.sort()
        for name in sorted(names):
            if name.endswith(suffix):
                with open(os.path.join(root, name), "rb") as handle:
                    yield handle.read()


def registry_sample(count, max_bytes):
    """`count` small .rs files from the registry, chosen by a hash of their paths."""
    paths = []
    for root, dirs, names in os.walk(REGISTRY):
        dirs.sort()
        paths += [os.path.join(root, n) for n in names
                  if n.endswith(".rs") and os.path.isfile(os.path.join(root, n))]
    paths = [p for p in paths if os.path.getsize(p) <= max_bytes]
    paths.sort(key=lambda p: hashlib.sha256(p.encode()).hexdigest())
    for path in paths[:count]:
        with open(path, "rb") as handle:
            yield handle.read()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("output", help="directory to fill (created if missing)")
    parser.add_argument("--registry-files", type=int, default=300)
    parser.add_argument("--max-bytes", type=int, default=16384,
                        help="largest registry file to take")
    args = parser.parse_args()
    os.makedirs(args.output, exist_ok=True)
    sources = [snippet_lines(),
               literals_of(os.path.join(TOP, "tests/edits_test.cpp")),
               literals_of(os.path.join(TOP, "tests/parser_test.cpp")),
               files_under(os.path.join(TOP, "tests/data")),
               files_under(os.path.join(TOP, "tests/fuzz/regressions/front_end")),
               files_under(os.path.join(TOP, "tests/fuzz/regressions/prune")),
               files_under(os.path.join(TOP, "tests/fuzz/regressions/rustc")),
               registry_sample(args.registry_files, args.max_bytes)]
    written = 0
    for source in sources:
        for content in source:
            name = hashlib.sha1(content).hexdigest()
            with open(os.path.join(args.output, name), "wb") as handle:
                handle.write(content)
            written += 1
    print(f"{written} seeds in {args.output}", file=sys.stderr)


if __name__ == "__main__":
    main()
