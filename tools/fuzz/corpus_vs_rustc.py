#!/usr/bin/env python3
"""Compares the front end's verdict with rustc's parser on every file of some
fuzz corpora: the fuzzer keeps inputs for new coverage, not for validity, so
they reach corners a corpus of real code does not. A file is valid when rustc
accepts it in some edition. Disagreements are copied, smallest first, into the
output directory, and counted on standard output.
  corpus_vs_rustc.py SYNTAX_CHECK OUTPUT_DIR CORPUS_DIR... [--jobs N] [--strict]
                     [--record FILE]
With --strict, any disagreement makes the exit status 1. --record writes rustc's verdict on
each file (`accept` or `refuse`, a tab, the file's name) to FILE, for the test that checks
the front end against recorded verdicts without rustc. --jobs: rustc processes at a time, by
default one per CPU this process may use."""
import argparse
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import rustc_oracle  # noqa: E402


def our_verdicts(syntax_check, paths):
    run = subprocess.run([syntax_check, "--stdin"], input="\n".join(paths) + "\n",
                         capture_output=True, text=True, errors="replace", check=False)
    listed = set(paths)
    verdicts = {}
    for line in run.stdout.splitlines():
        fields = line.split("\t")
        if len(fields) >= 2 and fields[0] in listed:
            verdicts[fields[0]] = fields[1] == "ok"
    return verdicts


def corpus_files(directories):
    paths = []
    for directory in directories:
        for name in sorted(os.listdir(directory)):
            path = os.path.join(directory, name)
            if not os.path.isfile(path):
                continue
            with open(path, "rb") as handle:
                data = handle.read()
            try:
                data.decode("utf-8")
            except UnicodeDecodeError:
                continue  # the tool never parses text that is not UTF-8
            if b"\n" in os.path.basename(path).encode():
                continue
            paths.append(path)
    return paths


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("syntax_check")
    parser.add_argument("output")
    parser.add_argument("corpora", nargs="+")
    parser.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("--strict", action="store_true")
    parser.add_argument("--record", metavar="FILE")
    args = parser.parse_args()
    if not rustc_oracle.rustc_available():
        print("rustc not found: nothing compared")
        return 0
    paths = corpus_files(args.corpora)
    ours = our_verdicts(args.syntax_check, paths)
    verdicts = rustc_oracle.judge_all(paths, rustc_oracle.Cache(), args.jobs)
    theirs = {p: None if v.crashed else v.accepted for p, v in verdicts.items()}
    if args.record:
        record(args.record, paths, theirs)
    shutil.rmtree(args.output, ignore_errors=True)
    os.makedirs(args.output)
    counts = {"agree": 0, "we accept, rustc rejects": 0, "we reject, rustc accepts": 0,
              "rustc crashed": 0, "no verdict from us": 0}
    disagreements = []
    for path in paths:
        if path not in ours:
            counts["no verdict from us"] += 1
        elif theirs[path] is None:
            counts["rustc crashed"] += 1
        elif ours[path] == theirs[path]:
            counts["agree"] += 1
        else:
            kind = "we accept, rustc rejects" if ours[path] else "we reject, rustc accepts"
            counts[kind] += 1
            disagreements.append((os.path.getsize(path), kind, path))
    disagreements.sort()
    for index, (_, kind, path) in enumerate(disagreements):
        prefix = "accept" if kind.startswith("we accept") else "reject"
        shutil.copy(path, os.path.join(args.output, f"{index:04d}-ours-{prefix}-{os.path.basename(path)}"))
    for kind, count in counts.items():
        print(f"{kind}: {count}")
    for _, kind, path in disagreements:
        print(f"  {kind}: {path}")
    return 1 if args.strict and disagreements else 0


def record(manifest, paths, theirs):
    with open(manifest, "w", encoding="utf-8") as out:
        out.write("# rustc's verdict on each file of the folder beside this one (valid when some\n"
                  "# edition accepts it), written by tools/fuzz/corpus_vs_rustc.py --record.\n")
        for path in sorted(paths, key=os.path.basename):
            if theirs[path] is not None:
                out.write("%s\t%s\n" % ("accept" if theirs[path] else "refuse",
                                         os.path.basename(path)))


if __name__ == "__main__":
    sys.exit(main())
