#!/usr/bin/env python3
"""Pruning inside macro invocations on real code, judged by rustc.

For a sample of crates (one directory each under the corpus directories given), a struct that
the crate builds inside macro invocations is renamed to MidRegion and two of its fields to
peak_memory and estimated_cycles. build/macro_check then prunes every renamed file with macros
looked into, and rustc must accept each rewritten file and each argument list edited in a macro
(checked on its own as an array expression, since rustc's parser leaves macro arguments as
tokens). The leftovers macro_check lists in the renamed files are compared with rustc's tree:
every pattern it lists outside a macro must be a struct pattern field there, and field accesses
are counted where rustc's tree has them. Prints the figures; exit status 1 when rustc rejects
anything the pruning wrote.

usage: tools/in_macros_check.py [--build-dir build] [--crates 40] [--seed 1] CORPUS_DIR...
"""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

EDITIONS = ("2021", "2018", "2015", "2024")
NEW_TYPE, NEW_FIELDS = "MidRegion", ("peak_memory", "estimated_cycles")
STRUCT = re.compile(rb"\bstruct\s+([A-Z]\w*)\s*(?:<[^{;()]*>)?\s*(?:where[^{;]*)?\{")
FIELD = re.compile(rb"(?:^|,)\s*(?:#\[[^\]]*\]\s*)*(?:pub(?:\([^)]*\))?\s+)?([a-z_]\w*)\s*:(?!:)")


def word(name):
    return re.compile(rb"(?<![A-Za-z0-9_#'])" + re.escape(name) + rb"(?![A-Za-z0-9_])")


def rustc():
    found = shutil.which("rustc")
    home = os.path.expanduser("~/.cargo/bin/rustc")
    return found or (home if os.access(home, os.X_OK) else None)


def accepted(compiler, path):
    env = dict(os.environ, RUSTC_BOOTSTRAP="1")
    for edition in EDITIONS:
        completed = subprocess.run(
            [compiler, "-Z", "parse-crate-root-only", "--edition", edition, path],
            capture_output=True, env=env)
        if completed.returncode == 0:
            return True
    return False


SPAN = re.compile(r"span: .*?:(\d+):(\d+): (\d+):(\d+) ")


def indent(line):
    return len(line) - len(line.lstrip())


def rustc_places(compiler, path):
    """From rustc's tree of the file: its struct pattern fields, as (name, line, column, end
    line, end column), and where its field expressions end, as (line, column). None when rustc
    rejects the file."""
    env = dict(os.environ, RUSTC_BOOTSTRAP="1")
    for edition in EDITIONS:
        completed = subprocess.run(
            [compiler, "-Z", "parse-crate-root-only", "-Z", "unpretty=ast-tree", "--edition",
             edition, path], capture_output=True, text=True, errors="replace", env=env)
        if completed.returncode == 0:
            break
    else:
        return None
    lines = completed.stdout.splitlines()
    fields, accesses = set(), set()
    for i, line in enumerate(lines):
        stripped = line.strip()
        if stripped not in ("PatField {", "kind: Field("):
            continue
        # The node's own span is the first at the depth of its own fields.
        depth = indent(line) + 4 if stripped == "PatField {" else indent(line)
        for later in lines[i + 1:]:
            if indent(later) == depth and later.strip().startswith("span: "):
                span = SPAN.search(later)
                if span and stripped == "PatField {":
                    name = lines[i + 1].strip()[len("ident: "):].split("#")[0]
                    fields.add((name,) + tuple(int(group) for group in span.groups()))
                elif span:
                    accesses.add((int(span.group(3)), int(span.group(4))))
                break
    return fields, accesses


def confirm_leftovers(compiler, tool, paths, figures, unconfirmed):
    """Has rustc confirm the patterns and field accesses macro_check --leftovers lists, where its
    tree shows them (not inside macros)."""
    listing = subprocess.run([tool, "--leftovers"] + paths, capture_output=True, text=True,
                             errors="replace", check=True).stdout.splitlines()
    by_file = {}
    for line in listing:
        path, line_number, column, message = line.split(":", 3)
        by_file.setdefault(path, []).append((int(line_number), int(column), message.strip()))
    for path, places in by_file.items():
        found = rustc_places(compiler, path)
        if found is None:
            continue
        fields, accesses = found
        for line_number, column, message in places:
            field = message.split("`")[1]
            if "in a pattern" in message:
                figures["patterns"] += 1
                # The field's span begins at `ref` or `mut` where there is one.
                if any(name == field and (line, start) <= (line_number, column) < (end_line, end)
                       for name, line, start, end_line, end in fields):
                    figures["patterns_confirmed"] += 1
                else:
                    unconfirmed.append("%s:%d:%d: %s" % (path, line_number, column, message))
            elif "field access" in message:
                figures["accesses"] += 1
                ends = {(line_number, column + len(field)), (line_number, column + 2 + len(field))}
                if ends & accesses:
                    figures["accesses_confirmed"] += 1


def body_fields(data, open_at):
    """The field names of the struct body whose `{` is at open_at, at its top level."""
    depth, i = 0, open_at
    while i < len(data):
        c = data[i:i + 1]
        if c in b"{([":
            depth += 1
        elif c in b"})]":
            depth -= 1
            if depth == 0:
                break
        i += 1
    body = data[open_at + 1:i]
    flat, depth = bytearray(), 0
    for byte in body:  # keep the top level only
        ch = bytes([byte])
        if ch in b"{([<":
            depth += 1
        elif ch in b"})]>":
            depth -= 1
        elif depth == 0:
            flat += ch
    return [m.group(1) for m in FIELD.finditer(bytes(flat))]


def candidates(texts):
    """(struct, field a, field b) for structs with two named fields, most built first."""
    found = {}
    for data in texts:
        for match in STRUCT.finditer(data):
            fields = body_fields(data, match.end() - 1)
            if len(fields) >= 2 and match.group(1) not in found:
                found[match.group(1)] = fields[:2]
    joined = b"\n".join(texts)
    counted = []
    for name, (a, b) in found.items():
        uses = len(re.findall(rb"(?<![\w#])" + re.escape(name) + rb"\s*\{", joined))
        counted.append((uses, name, a, b))
    counted.sort(reverse=True)
    return [(name, a, b) for uses, name, a, b in counted if uses > 1]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default="build")
    parser.add_argument("--crates", type=int, default=40)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("corpus", nargs="+")
    options = parser.parse_args()
    compiler = rustc()
    if compiler is None:
        print("in_macros_check: no rustc on PATH or in ~/.cargo/bin; nothing checked")
        return 0
    tool = os.path.join(options.build_dir, "macro_check")
    crates = sorted(os.path.join(root, name) for root in options.corpus
                    for name in os.listdir(root) if os.path.isdir(os.path.join(root, name)))
    random.Random(options.seed).shuffle(crates)
    figures = dict(crates=0, files=0, rewritten=0, outside=0, inside=0, argument_lists=0,
                   patterns=0, patterns_confirmed=0, accesses=0, accesses_confirmed=0)
    rejected, unconfirmed = [], []
    with tempfile.TemporaryDirectory(prefix="in_macros_check.") as scratch:
        for crate in crates:
            if figures["crates"] >= options.crates:
                break
            paths = sorted(os.path.join(d, f) for d, _, fs in os.walk(crate) for f in fs
                           if f.endswith(".rs"))[:400]
            texts = []
            for path in paths:
                with open(path, "rb") as handle:
                    texts.append(handle.read())
            for name, a, b in candidates(texts)[:3]:
                work = os.path.join(scratch, "work")
                shutil.rmtree(work, ignore_errors=True)
                os.makedirs(work)
                renamed = []
                for index, data in enumerate(texts):
                    for old, new in ((name, NEW_TYPE.encode()), (a, NEW_FIELDS[0].encode()),
                                     (b, NEW_FIELDS[1].encode())):
                        data = word(old).sub(new, data)
                    path = os.path.join(work, "in%d.rs" % index)
                    with open(path, "wb") as handle:
                        handle.write(data)
                    renamed.append(path)
                out = os.path.join(work, "out")
                os.makedirs(out)
                listing = subprocess.run([tool, "--prune", out] + renamed, capture_output=True,
                                         text=True, check=True).stdout.splitlines()
                rows = [line.split("\t") for line in listing]
                if not any(int(row[3]) > 0 for row in rows):
                    continue
                figures["crates"] += 1
                print("%s: %s -> %s" % (os.path.basename(crate), name.decode(), NEW_TYPE), flush=True)
                for number, path, outside, inside, verdict in rows:
                    if not accepted(compiler, path):
                        continue  # a deliberately invalid fixture
                    figures["files"] += 1
                    if verdict not in ("pruned", "unchanged"):
                        rejected.append("%s: %s" % (paths[int(number)], verdict))
                        continue
                    figures["outside"] += int(outside)
                    figures["inside"] += int(inside)
                    if verdict == "unchanged":
                        continue
                    figures["rewritten"] += 1
                    original = paths[int(number)]
                    for written in sorted(f for f in os.listdir(out)
                                          if f.split(".")[0] == number):
                        if ".args." in written:
                            figures["argument_lists"] += 1
                        if not accepted(compiler, os.path.join(out, written)):
                            kept = os.path.join(scratch, "..", "rejected." + written)
                            shutil.copy(os.path.join(out, written), kept)
                            rejected.append("%s (%s, kept as %s)" % (original, written, kept))
                confirm_leftovers(compiler, tool, renamed, figures, unconfirmed)
                print("  so far: " + ", ".join("%s %d" % item for item in figures.items()),
                      flush=True)
                break
    print(", ".join("%s %d" % item for item in figures.items()))
    for line in rejected:
        print("rejected by rustc: " + line)
    for line in unconfirmed:  # in a macro's arguments, or a false positive
        print("pattern not in rustc's tree: " + line)
    return 1 if rejected else 0


if __name__ == "__main__":
    sys.exit(main())
