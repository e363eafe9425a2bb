# The migration options on real code: crates with a struct renamed to MidRegion and two of its
# fields to peak_memory and estimated_cycles, committed as a working tree; prune_fields
# --leftovers lists what is left, prune_fields --in-macros rewrites, and rustc judges both.
#
# rustc leaves macro arguments as tokens, so an argument list the tool edited is judged on its
# own, as the elements of an array (`tools/macro_check --prune` writes each one so), and a place
# listed inside a macro is looked up in rustc's tree of that wrapped list, where the list reads
# as expressions; elsewhere in a macro rustc cannot tell, and the place is only counted.
import os
import re
import shutil
import subprocess
from collections import Counter

import ast_tree
import corpus
import migration
import rustc_oracle
import spans

TYPE, FIELDS = "MidRegion", migration.TABLE["MidRegion"]
WRAP_BEFORE, WRAP_AFTER = b"fn arguments() {\n    let _ = [\n", b"\n    ];\n}\n"
MAX_FILES = 400  # per crate
_STRUCT = re.compile(rb"\bstruct\s+([A-Z]\w*)\s*(?:<[^{;()]*>)?\s*(?:where[^{;]*)?\{")
_FIELD = re.compile(rb"(?:^|,)\s*(?:#\[[^\]]*\]\s*)*(?:pub(?:\([^)]*\))?\s+)?([a-z_]\w*)\s*:(?!:)")
_WARNING = re.compile(r"^prune_fields: warning: (.*)$")
_AT = re.compile(r"^\s*--> (.*):(\d+):(\d+)$")
# The place of a leftover, from the end of its message.
PLACES = (("in a pattern", "pattern"), ("in a struct literal in a macro", "macro literal"),
          ("in a `Self` struct literal", "Self literal"), ("in a field access", "field access"),
          ("in a definition inside a macro", "macro definition"))


def _body_fields(data, open_at):
    """The field names at the top level of the struct body whose `{` is at open_at."""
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
    flat, depth = bytearray(), 0
    for byte in data[open_at + 1:i]:
        ch = bytes([byte])
        if ch in b"{([<":
            depth += 1
        elif ch in b"})]>":
            depth -= 1
        elif depth == 0:
            flat += ch
    return [m.group(1).decode() for m in _FIELD.finditer(bytes(flat))]


def candidates(texts):
    """(struct, field a, field b) for structs with two named fields that the texts build more
    than once, most built first: a cheap textual guess, tried by macro_check afterwards."""
    found = {}
    for data in texts:
        for match in _STRUCT.finditer(data):
            fields = _body_fields(data, match.end() - 1)
            name = match.group(1).decode()
            if len(fields) >= 2 and name not in found and name not in migration.TABLE:
                found[name] = fields[:2]
    joined = b"\n".join(texts)
    counted = []
    for name, (a, b) in found.items():
        uses = len(re.findall(rb"(?<![\w#])" + re.escape(name.encode()) + rb"\s*\{", joined))
        counted.append((uses, name, a, b))
    counted.sort(reverse=True)
    return [(name, a, b) for uses, name, a, b in counted if uses > 1]


def _write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as handle:
        handle.write(data)


def _read(path):
    with open(path, "rb") as handle:
        return handle.read()


def prune_with_macro_check(macro_check, paths, out_dir):
    """macro_check --prune: [(path, removed outside, removed inside, verdict)], in order."""
    os.makedirs(out_dir, exist_ok=True)
    listing = subprocess.run([macro_check, "--prune", out_dir, *paths], capture_output=True,
                             text=True, errors="replace", check=True).stdout.splitlines()
    rows = [line.split("\t") for line in listing]
    return [(row[1], int(row[2]), int(row[3]), row[4]) for row in rows]


def pick_crates(macro_check, count, seed, max_bytes, scratch):
    """Up to `count` crates, each with a struct that some macro argument list builds:
    [(crate directory, [(relative path, renamed bytes)], (struct, field a, field b))]."""
    picked = []
    for crate_dir in corpus.shuffled(corpus.crate_directories(), seed):
        if len(picked) >= count:
            break
        paths = corpus.rust_files([crate_dir])[:MAX_FILES]
        if not paths or sum(os.path.getsize(p) for p in paths) > max_bytes:
            continue
        texts = [_read(p) for p in paths]
        for name, a, b in candidates(texts)[:3]:
            renames = [(name, TYPE), (a, FIELDS[0]), (b, FIELDS[1])]
            trial = os.path.join(scratch, "trial")
            shutil.rmtree(trial, ignore_errors=True)
            files = []
            for index, data in enumerate(texts):
                files.append(os.path.join(trial, "%d.rs" % index))
                _write(files[-1], migration.renamed(data, renames))
            rows = prune_with_macro_check(macro_check, files, os.path.join(trial, "out"))
            if any(inside > 0 for _, _, inside, _ in rows):
                renamed = [(os.path.relpath(p, crate_dir), _read(f)) for p, f in zip(paths, files)]
                picked.append((crate_dir, renamed, (name, a, b)))
                break
    shutil.rmtree(os.path.join(scratch, "trial"), ignore_errors=True)
    return picked


def build_tree(work, picked, cache, jobs):
    """The renamed files rustc accepts, under crates/CRATE/ of a fresh git repository:
    [relative path in the tree]."""
    texts = [(os.path.join("crates", os.path.basename(crate_dir), relative), data)
             for crate_dir, files, _ in picked for relative, data in files]
    verdicts = rustc_oracle.judge_texts([data for _, data in texts], cache, jobs)
    kept = []
    for (relative, data), verdict in zip(texts, verdicts):
        if verdict.accepted:  # rustc's own invalid fixtures have no place in a working tree
            _write(os.path.join(work, relative), data)
            kept.append(relative)
    migration.commit_tree(work)
    return kept


def run_tool(binary, work, *flags):
    completed = subprocess.run([binary, *flags], cwd=work, capture_output=True, text=True,
                               errors="replace", timeout=1800)
    return completed.returncode, completed.stdout, completed.stderr


def parse_leftovers(listing):
    """[(relative path, line, column, place, field)] from prune_fields --leftovers output."""
    found, message = [], None
    for line in listing.splitlines():
        warning = _WARNING.match(line)
        if warning:
            message = warning.group(1)
            continue
        at = _AT.match(line)
        if at and message is not None:
            # The warnings about the run as a whole (what the files tell together) name a place
            # too, but are none of the places left.
            place = next((name for ending, name in PLACES if ending in message), None)
            if place is not None:
                found.append((at.group(1), int(at.group(2)), int(at.group(3)), place,
                              message.split("`")[1]))
            message = None
    return found


def leftovers_summary(places):
    """The last line of a --leftovers run, as src/program/leftovers_run.cpp words it."""
    return "%d %s a removed field" % (places, "place still names" if places == 1
                                      else "places still name")


def macro_groups(macro_check, paths):
    """macro_check --lists: {path: [(begin, end, form)]}."""
    listing = subprocess.run([macro_check, "--lists", *paths], capture_output=True, text=True,
                             errors="replace", check=True).stdout.splitlines()
    groups = {}
    for line in listing:
        path, form, begin, end = line.split("\t")
        groups.setdefault(path, []).append((int(begin), int(end), form))
    return groups


class Offsets:
    """rustc's and our listing's positions (line from 1, column from 1 in characters) as byte
    offsets of a text."""

    def __init__(self, data):
        self.convert = spans.ColumnConverter(data)
        self.starts = [0]
        for line in self.convert.lines[:-1]:
            self.starts.append(self.starts[-1] + len(line) + 1)

    def of(self, line, column):
        line, byte = (int(x) for x in self.convert.position(line, column).split(":"))
        return self.starts[line - 1] + byte

    def span(self, span):
        return self.of(span[0], span[1]), self.of(span[2], span[3])


def innermost(groups, offset):
    inside = [g for g in groups if g[0] <= offset < g[1]]
    return min(inside, key=lambda g: g[1] - g[0]) if inside else None


def confirms(records, data, place, field, offset):
    """Whether rustc's records of `data` show the place our listing names at `offset`."""
    offsets = Offsets(data)
    for record in records:
        if place == "pattern" and record["kind"] == "pat_field":
            start, end = offsets.span(record["span"])
            if spans._bare(record["name"]) == field and start <= offset < end:
                return True
        elif place in ("macro literal", "Self literal") and record["kind"] == "lit":
            for member in record["fields"]:
                start, end = offsets.span(member["span"])
                if spans._bare(member["name"]) == field and start <= offset < end:
                    return True
        elif place == "field access" and record["kind"] == "field":
            spelled = data[offset:offset + len(field) + 2]
            length = len(field) + (2 if spelled.startswith(b"r#") else 0)
            if offsets.span(record["span"])[1] == offset + length:
                return True
    return False


def check_leftovers(leftovers, texts, groups, cache, jobs, scratch):
    """Each listed place against rustc's tree: (Counter of (place, outcome), [disagreement])."""
    subjects = {}  # text to ask rustc about -> its path in scratch
    plan = []
    for relative, line, column, place, field in leftovers:
        data = texts[relative]
        offset = Offsets(data).of(line, column)
        group = innermost(groups.get(relative, []), offset)
        if group is None:
            subject, at, where = data, offset, "in the file"
        elif group[2] == "expressions":
            subject = WRAP_BEFORE + data[group[0]:group[1]] + WRAP_AFTER
            at, where = len(WRAP_BEFORE) + offset - group[0], "in a macro"
        else:
            plan.append((relative, line, column, place, field, None, None, None))
            continue
        if subject not in subjects:
            subjects[subject] = os.path.join(scratch, "subject%05d.rs" % len(subjects))
            _write(subjects[subject], subject)
        plan.append((relative, line, column, place, field, subject, at, where))
    paths = list(subjects.values())
    verdicts = rustc_oracle.judge_all(paths, cache, jobs)
    records = rustc_oracle.structs_all([(p, verdicts[p].edition) for p in paths
                                        if verdicts[p].accepted], cache, jobs,
                                       ast_tree.extract_places, kind="places")
    outcomes, wrong = Counter(), []
    for relative, line, column, place, field, subject, at, where in plan:
        if subject is None:
            outcomes[(place, "in a macro rustc cannot read")] += 1
        elif not verdicts[subjects[subject]].accepted:
            outcomes[(place, "in a macro whose arguments rustc refuses as an array")] += 1
        elif confirms(records.get(subjects[subject]) or [], subject, place, field, at):
            outcomes[(place, "confirmed " + where)] += 1
        else:
            outcomes[(place, "NOT in rustc's tree")] += 1
            wrong.append("%s:%d:%d: %s `%s` %s is not one in rustc's tree" % (
                relative, line, column, place, field, where))
    return outcomes, wrong
