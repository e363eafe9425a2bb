#!/usr/bin/env python3
"""Compares the front end's verdict with rustc's parser on every file of some
fuzz corpora: the fuzzer keeps inputs for new coverage, not for validity, so
they reach corners a corpus of real code does not. A file is valid when rustc
accepts it in some edition. Disagreements are copied, smallest first, into the
output directory, and counted on standard output.
  corpus_vs_rustc.py SYNTAX_CHECK OUTPUT_DIR CORPUS_DIR... [--jobs 2] [--strict]
With --strict, any disagreement makes the exit status 1."""
import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys

EDITIONS = ("2021", "2024", "2018", "2015")
RUSTC_ENV = dict(os.environ, RUSTC_BOOTSTRAP="1")


def rustc_accepts(path):
    """True or False, or None when rustc crashed or timed out on every edition tried."""
    crashed = False
    for edition in EDITIONS:
        try:
            run = subprocess.run(["rustc", "-Z", "parse-crate-root-only", "--edition", edition,
                                  "--error-format=short", path],
                                 capture_output=True, env=RUSTC_ENV, timeout=60)
        except subprocess.TimeoutExpired:
            crashed = True
            continue
        if run.returncode == 0:
            return True
        if run.returncode != 1:
            crashed = True
    return None if crashed else False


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
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--strict", action="store_true")
    args = parser.parse_args()
    if shutil.which("rustc") is None:
        print("rustc not found: nothing compared")
        return 0
    paths = corpus_files(args.corpora)
    ours = our_verdicts(args.syntax_check, paths)
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        theirs = dict(zip(paths, pool.map(rustc_accepts, paths)))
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


if __name__ == "__main__":
    sys.exit(main())
