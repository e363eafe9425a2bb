# The whole tool on real code: crates renamed so that the removal table hits real struct
# definitions and literals, committed as a working tree, then rewritten by prune_fields.
import os
import re
import shutil
import subprocess

import ast_tree
import ours
import rustc_oracle
import spans

TABLE = {"MidRegion": ("peak_memory", "estimated_cycles"),
         "MidOperation": ("estimated_cycles", "estimated_exchange_cycles")}
TARGETS = (("crates", "MidRegion"), ("device", "MidOperation"))


def _word(name):
    # Not a literal's prefix either: a field named `b` is no part of `b"..."` or `b'x'`.
    return re.compile(rb"(?<![A-Za-z0-9_#'])" + re.escape(name.encode()) +
                      rb"(?![A-Za-z0-9_\"'#])")


def pick_struct(files, records_of):
    """A struct of the crate built with literals that name two of its fields:
    (struct name, field a, field b, literal count) or None."""
    definitions, literals = {}, {}
    for path in files:
        for record in records_of.get(path) or []:
            names = [f["name"] for f in record["fields"] if f["name"]]
            if record["kind"] == "def" and len(names) >= 2:
                definitions.setdefault(record["name"], names)
            elif record["kind"] == "lit":
                literals.setdefault(record["name"], []).append(set(names))
    best = None
    for name, fields in sorted(definitions.items()):
        if name in TABLE or name.startswith("r#"):
            continue
        used = literals.get(name, [])
        pair = [f for f in fields if any(f in names for names in used)][:2]
        if len(pair) == 2 and not pair[0].startswith("r#") and not pair[1].startswith("r#"):
            if best is None or len(used) > best[3]:
                best = (name, pair[0], pair[1], len(used))
    return best


def renamed(data, renames):
    for old, new in renames:
        data = _word(old).sub(new.encode(), data)
    return data


def _expected_after_removal(data, records, type_name, fields):
    """The file with each table field's span, the whitespace after it and one comma cut,
    computed from rustc's spans: what a faithful run must produce."""
    convert = spans.ColumnConverter(data)
    line_starts = [0]
    for line in convert.lines[:-1]:
        line_starts.append(line_starts[-1] + len(line) + 1)

    def offset(position):
        line, column = (int(x) for x in position.split(":"))
        return line_starts[line - 1] + column

    ranges = []
    for record in records:
        if record["name"] != type_name:
            continue
        for field in record["fields"]:
            if field["name"] in fields:
                start, end = (offset(p) for p in convert.span(field["span"]))
                while end < len(data) and data[end:end + 1] in b" \t\r\n":
                    end += 1
                if data[end:end + 1] == b",":
                    end += 1
                ranges.append((start, end))
    ranges.sort()
    kept = [r for r in ranges if not any(o != r and o[0] <= r[0] and r[1] <= o[1] for o in ranges)]
    for start, end in reversed(kept):
        data = data[:start] + data[end:]
    return data, len(kept)


def build_tree(work, crates, verdicts):
    """Copies two renamed crates under crates/ and device/ of a fresh git repository.
    Returns [(relative path, original renamed bytes, type name)] for the files copied."""
    if os.path.exists(work):
        shutil.rmtree(work)
    os.makedirs(work)
    copied = []
    for (top, type_name), (crate_dir, files, pick) in zip(TARGETS, crates):
        name, first, second, _ = pick
        new_first, new_second = TABLE[type_name]
        renames = [(name, type_name), (first, new_first), (second, new_second)]
        for path in files:
            if not verdicts[path].accepted:
                continue  # rustc's own invalid fixtures have no place in a working tree
            relative = os.path.join(top, os.path.basename(crate_dir),
                                    os.path.relpath(path, crate_dir))
            with open(path, "rb") as handle:
                data = renamed(handle.read(), renames)
            os.makedirs(os.path.dirname(os.path.join(work, relative)), exist_ok=True)
            with open(os.path.join(work, relative), "wb") as handle:
                handle.write(data)
            copied.append((relative, data, type_name))
    commit_tree(work)
    return copied


def commit_tree(work):
    """Makes the directory a git repository with everything in it committed."""
    git = ["git", "-c", "user.name=fidelity", "-c", "user.email=fidelity@localhost"]
    subprocess.run(git + ["init", "-q"], cwd=work, check=True)
    subprocess.run(git + ["add", "-A"], cwd=work, check=True)
    subprocess.run(git + ["commit", "-q", "-m", "corpus"], cwd=work, check=True)


def run_tool(binary, work, *args):
    completed = subprocess.run([binary, *args], cwd=work, capture_output=True, text=True,
                               errors="replace", timeout=1800)
    return completed.returncode, completed.stdout.strip(), completed.stderr.strip()


def _mirror(directory, copied):
    """Writes the renamed originals beside the tree so rustc can read them by path."""
    paths = []
    for relative, before, _ in copied:
        path = os.path.join(directory, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as handle:
            handle.write(before)
        paths.append(path)
    return paths


def check(work, originals_dir, copied, cache, jobs):
    """Judges the rewritten tree: (problems, figures)."""
    figures = {"files": len(copied), "rewritten": 0, "fields removed": 0, "byte-exact": 0}
    problems = []
    after_paths = [os.path.join(work, relative) for relative, _, _ in copied]
    before_paths = _mirror(originals_dir, copied)
    verdicts = rustc_oracle.judge_all(after_paths, cache, jobs)
    accepted = [(p, verdicts[p].edition) for p in after_paths if verdicts[p].accepted]
    records_after = rustc_oracle.structs_all(accepted, cache, jobs, ast_tree.extract_structs)
    before_verdicts = rustc_oracle.judge_all(before_paths, cache, jobs)
    records_before = rustc_oracle.structs_all(
        [(p, before_verdicts[p].edition or "2021") for p in before_paths], cache, jobs,
        ast_tree.extract_structs)
    for (relative, before, type_name), path, original in zip(copied, after_paths, before_paths):
        with open(path, "rb") as handle:
            after = handle.read()
        if after != before:
            figures["rewritten"] += 1
        if not verdicts[path].accepted:
            problems.append("%s: rustc rejects the rewritten file at %d:%d: %s" % (
                relative, verdicts[path].line, verdicts[path].column, verdicts[path].message))
            continue
        for record in records_after.get(path) or []:
            table_fields = TABLE.get(record["name"], ())
            left = [f["name"] for f in record["fields"] if f["name"] in table_fields]
            if left:
                problems.append("%s: %s %s still has %s at %s" % (
                    relative, record["kind"], record["name"], left, record["span"]))
        expected, removed = _expected_after_removal(before, records_before.get(original) or [],
                                                    type_name, TABLE[type_name])
        figures["fields removed"] += removed
        if expected == after:
            figures["byte-exact"] += 1
        else:
            problems.append("%s: differs from the original minus the fields rustc sees (%d bytes"
                            " expected, %d written)" % (relative, len(expected), len(after)))
    return problems, figures


def diff_check(work):
    """What `git diff --check` reports on the working tree: one entry per line it names. A
    CRLF file keeps its line ends, which git takes for trailing whitespace on every changed
    line unless told they are line ends."""
    completed = subprocess.run(["git", "-c", "core.whitespace=cr-at-eol", "diff", "--check"],
                               cwd=work, capture_output=True, text=True, errors="replace")
    return [line for line in completed.stdout.splitlines() if not line.startswith("+")]


def _tokens_but_commas(result):
    return [(d[1], d[-1]) for d in result.details if d[0] == "token" and d[1] != "comma"]


def check_tidy(tools, work, plain_dir, copied, cache, jobs):
    """Runs --tidy on the committed tree and judges it against the plain run's files, kept in
    `plain_dir`: the same files rewritten, each accepted by rustc, the same tokens but for
    commas (comments are not tokens), and nothing for `git diff --check`. (problems, figures)"""
    problems = []
    figures = {"plain run's git diff --check lines": len(diff_check(work))}
    plain = {}
    for relative, _, _ in copied:
        with open(os.path.join(work, relative), "rb") as handle:
            plain[relative] = handle.read()
        path = os.path.join(plain_dir, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as handle:
            handle.write(plain[relative])
    subprocess.run(["git", "checkout", "-q", "--", "."], cwd=work, check=True)
    status, stdout, stderr = run_tool(tools.prune_fields, work, "--tidy")
    figures["exit"] = status
    rewritten, differ = 0, []
    for relative, before, _ in copied:
        with open(os.path.join(work, relative), "rb") as handle:
            after = handle.read()
        if (after != before) != (plain[relative] != before):
            problems.append("%s: --tidy and the plain run disagree on rewriting it" % relative)
        rewritten += after != before
        if after != plain[relative]:
            differ.append(relative)
    figures["tidy rewrote"] = rewritten
    figures["differ from the plain run"] = len(differ)
    if status != 0 or stdout != "updated %d files" % rewritten:
        problems.append("--tidy said %r (exit %d), %d files changed%s" % (
            stdout, status, rewritten, (" / " + stderr) if stderr else ""))
    tidy_paths = [os.path.join(work, r) for r in differ]
    verdicts = rustc_oracle.judge_all(tidy_paths, cache, jobs)
    for relative, path in zip(differ, tidy_paths):
        if not verdicts[path].accepted:
            problems.append("%s: rustc rejects the --tidy output at %d:%d: %s" % (
                relative, verdicts[path].line, verdicts[path].column, verdicts[path].message))
    plain_paths = [os.path.join(plain_dir, r) for r in differ]
    tokens = ours.check(tools.syntax_check, tidy_paths + plain_paths, jobs, flags=["--tokens"])
    for relative, tidy_path, plain_path in zip(differ, tidy_paths, plain_paths):
        if _tokens_but_commas(tokens[tidy_path]) != _tokens_but_commas(tokens[plain_path]):
            problems.append("%s: the --tidy output's tokens differ from the plain run's in more"
                            " than commas" % relative)
    reported = diff_check(work)
    figures["tidy's git diff --check lines"] = len(reported)
    for line in reported[:10]:
        problems.append("git diff --check after --tidy: " + line)
    return problems, figures
