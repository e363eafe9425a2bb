# The checks of the fidelity harness: acceptance, probes, mutants, spans, migration, the
# migration options (macros) and generated programs.
import contextlib
import os
import shutil
import tempfile
import time
from collections import Counter

import ast_tree
import corpus
import first_errors
import macros
import migration
import mutants
import ours
import programs
import report
import rustc_oracle
import shrink
import spans

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


class Tools:
    def __init__(self, build_dirs):
        self.syntax_check = ours.find_binary(build_dirs, "syntax_check")
        self.prune_fields = ours.find_binary(build_dirs, "prune_fields")
        self.macro_check = ours.find_binary(build_dirs, "macro_check")


class Context:
    def __init__(self, options, tools, cache, paths, out):
        self.options, self.tools, self.cache = options, tools, cache
        self.paths, self.out = paths, out
        self.verdicts = {}  # rustc's, by path
        self.results = {}  # ours, by path
        self.both_reject = []  # (text, ours, rustc's) for the errors stage
        self.failed = False
        self.disagreed = False  # some verdict differs from rustc's (fails the run with --strict)


def read(path):
    with open(path, "rb") as handle:
        return handle.read()


def make_sure(context, paths, verdicts, results):
    """Judges alone each file that rustc refused in a batch and we accept, and puts that
    verdict in `verdicts` (a spill of rustc's recovery may refuse a valid file in a batch:
    rustc_oracle.confirm_refusals)."""
    doubtful = [p for p in paths if not verdicts[p].accepted and not verdicts[p].crashed
                and results[p].accepted]
    found = rustc_oracle.confirm_refusals([read(p) for p in doubtful], context.cache,
                                          context.options.jobs)
    verdicts.update(zip(doubtful, found))


def both_accept(context, max_bytes):
    return [p for p in context.paths
            if context.verdicts[p].accepted and context.results[p].accepted
            and os.path.getsize(p) <= max_bytes]


def acceptance(context):
    out, jobs = context.out, context.options.jobs
    out.heading("acceptance: %d files" % len(context.paths))
    context.verdicts = rustc_oracle.judge_all(context.paths, context.cache, jobs,
                                              report.progress("rustc verdicts"))
    context.results = ours.check(context.tools.syntax_check, context.paths, jobs)
    make_sure(context, context.paths, context.verdicts, context.results)
    classes = Counter()
    wrongly_rejected, wrongly_accepted = [], []
    for path in context.paths:
        theirs, mine = context.verdicts[path], context.results[path]
        if theirs.accepted and mine.accepted:
            classes["both accept"] += 1
        elif not theirs.accepted and not mine.accepted:
            context.both_reject.append((read(path), mine, theirs))
            same_line = mine.position.split(":")[0] == str(theirs.line)
            classes["both reject, on the same line" if same_line else
                    "both reject, on different lines"] += 1
        elif theirs.accepted:
            classes["we reject, rustc accepts"] += 1
            wrongly_rejected.append(path)
        else:
            classes["we accept, rustc rejects"] += 1
            wrongly_accepted.append(path)
    out.counts(classes, len(context.paths))
    if wrongly_rejected or wrongly_accepted:
        context.disagreed = True
    crashes = [p for p in context.paths if context.results[p].status == "crash"]
    if crashes:
        context.failed = True
        out.line("  syntax_check crashed or timed out on %d files:" % len(crashes))
        for path in crashes[:context.options.examples * 4]:
            out.line("    %s: %s" % (path, context.results[path].message))
    out.line("  we reject, rustc accepts:")
    for path in wrongly_rejected:
        out.line("    %s: rustc %s; ours %s" % (path, rustc_says(context.verdicts[path]),
                                              we_say(context.results[path])))
    out.line("  we accept, rustc rejects:")
    for path in wrongly_accepted:
        out.line("    %s: rustc %s; ours %s" % (path, rustc_says(context.verdicts[path]),
                                              we_say(context.results[path])))


def rustc_says(verdict):
    if verdict.accepted:
        return "accepts (%s)" % verdict.edition
    return "refuses at %d:%d: %s" % (verdict.line, verdict.column, verdict.message)


def we_say(result):
    """Our verdict; positions are LINE:COL with columns in bytes from 0, rustc's from 1."""
    if result.accepted:
        return "accepts"
    return "refuses at %s (column from 0): %s" % (result.position, result.message)


def _struct_regions(data, details):
    """(start, end, "definition"|"literal") byte ranges from our --structs lines."""
    line_starts = [0]
    for index, byte in enumerate(data):
        if byte == 10:
            line_starts.append(index + 1)

    def offset(position):
        line, column = (int(x) for x in position.split(":"))
        return line_starts[line - 1] + column

    regions, field_ends = [], []
    for fields in details:
        if len(fields) == 4 and fields[0] in ("def", "lit"):
            kind = "definition" if fields[0] == "def" else "literal"
            regions.append((offset(fields[2]), offset(fields[3]), kind))
        elif len(fields) == 4 and fields[0] in ("field", "init"):
            field_ends.append(offset(fields[3]))
    return regions, field_ends


def _innermost(regions, offset):
    inside = [r for r in regions if r[0] <= offset < r[1]]
    return max(inside)[2] if inside else None


def _make_mutants(context, sources, scratch):
    details = ours.check(context.tools.syntax_check, sources, context.options.jobs,
                         flags=("--tokens", "--structs"))
    made = []
    for path in sources:
        data = read(path)
        regions, field_ends = _struct_regions(data, details[path].details)
        tokens = mutants.tokens_from_details(details[path].details)
        focus = [t for t in tokens if _innermost(regions, t.begin)]
        for mutant in mutants.mutate(path, data, tokens, field_ends,
                                     context.options.mutants_per_file, context.options.seed,
                                     focus):
            mutant.in_struct = _innermost(regions, mutant.offset)
            made.append(mutant)
    files = []
    for index, mutant in enumerate(made):
        name = os.path.join(scratch, "m%06d.rs" % index)
        with open(name, "wb") as handle:
            handle.write(mutant.data)
        files.append(name)
    return made, files


def mutant_stage(context):
    out, options = context.out, context.options
    sources = corpus.stable_sample(both_accept(context, 40_000), options.mutant_files,
                                   options.seed)
    scratch = tempfile.mkdtemp(prefix="fidelity-mutants-")
    try:
        made, files = _make_mutants(context, sources, scratch)
        out.heading("mutants: %d from %d files" % (len(made), len(sources)))
        verdicts = rustc_oracle.judge_all(files, context.cache, options.jobs,
                                          report.progress("rustc verdicts on mutants"))
        results = ours.check(context.tools.syntax_check, files, options.jobs)
        make_sure(context, files, verdicts, results)
        _report_mutants(context, made, files, verdicts, results)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def _report_mutants(context, made, files, verdicts, results):
    out = context.out
    agree, total, classes = Counter(), Counter(), {}
    for mutant, name in zip(made, files):
        theirs, mine = verdicts[name], results[name]
        if mine.status == "crash":
            context.failed = True
        groups = ["all", "operator " + mutant.operator]
        if mutant.in_struct:
            groups.append("inside struct " + mutant.in_struct + "s")
        same = theirs.accepted == mine.accepted
        if not theirs.accepted and not mine.accepted and mine.status == "error":
            context.both_reject.append((mutant.data, mine, theirs))
        for group in groups:
            total[group] += 1
            agree[group] += same
        if not same:
            context.disagreed = True
            direction = "we accept, rustc rejects" if mine.accepted else "we reject, rustc accepts"
            key = (direction, mutant.operator, mutant.token_kind)
            classes.setdefault(key, []).append((mutant, theirs, mine))
    out.line("  agreement:")
    for group in sorted(total):
        out.line("    %-40s %6d / %6d  (%.2f%%)" % (group, agree[group], total[group],
                                                   100.0 * agree[group] / total[group]))
    out.line("  disagreements by class (direction, mutation, token):")
    for key, cases in sorted(classes.items(), key=lambda item: -len(item[1])):
        out.line("    %d x %s / %s / %s" % (len(cases), *key))
        for mutant, theirs, mine in cases[:context.options.examples]:
            out.line("      e.g. %s at byte %d: %s" % (mutant.source, mutant.offset,
                                                      report.snippet(mutant.data, mutant.offset)))
            out.line("        rustc: %s" % (("accepts (%s)" % theirs.edition) if theirs.accepted
                                           else "%d:%d %s" % (theirs.line, theirs.column,
                                                              theirs.message)))
            out.line("        ours:  %s" % ("accepts" if mine.accepted else
                                           "%s %s" % (mine.position, mine.message)))


def span_stage(context):
    out, options = context.out, context.options
    files = corpus.stable_sample(both_accept(context, 200_000), options.span_files, options.seed)
    out.heading("spans: struct definitions and literals in %d files" % len(files))
    mine = ours.check(context.tools.syntax_check, files, options.jobs, flags=("--structs",))
    theirs = rustc_oracle.structs_all([(p, context.verdicts[p].edition) for p in files],
                                      context.cache, options.jobs, ast_tree.extract_structs)
    findings, examples = spans.compare_all(files, mine, theirs, read)
    out.counts(findings)
    for label in sorted(examples):
        out.line("  %s, e.g.:" % label)
        for path, key, rustc_side, our_side in examples[label][:options.examples]:
            out.line("    %s %s %s" % (path, key[0], key[1]))
            out.line("      rustc: %s" % (rustc_side,))
            out.line("      ours:  %s" % (our_side,))


def _migration_candidates(context, scan=None, keep=2):
    """The `keep` crates, among the first `scan` small ones whose every valid file we accept,
    whose struct is built by the most literals."""
    verdicts, found = context.verdicts, []
    scan = scan or (6 if context.options.quick else 30)
    for crate_dir in corpus.shuffled(corpus.crate_directories(), context.options.seed):
        files = corpus.rust_files([crate_dir])
        if not files or sum(os.path.getsize(p) for p in files) > 400_000:
            continue
        fresh = [p for p in files if p not in verdicts]
        verdicts.update(rustc_oracle.judge_all(fresh, context.cache, context.options.jobs))
        valid = [p for p in files if verdicts[p].accepted]
        mine = ours.check(context.tools.syntax_check, valid, context.options.jobs)
        if not valid or not all(mine[p].accepted for p in valid):
            continue
        records = rustc_oracle.structs_all([(p, verdicts[p].edition) for p in valid],
                                           context.cache, context.options.jobs,
                                           ast_tree.extract_structs)
        pick = migration.pick_struct(valid, records)
        if pick:
            found.append((crate_dir, files, pick))
        scan -= 1
        if scan == 0:
            break
    found.sort(key=lambda candidate: -candidate[2][3])
    return found[:keep] if len(found) >= 2 else None


def migration_stage(context):
    out = context.out
    out.heading("migration: prune_fields and --tidy on renamed crates")
    if context.tools.prune_fields is None:
        out.line("  skipped: no prune_fields binary")
        return
    picked = _migration_candidates(context)
    if picked is None:
        out.line("  skipped: no two crates fit")
        return
    for (top, type_name), (crate_dir, _, pick) in zip(migration.TARGETS, picked):
        out.line("  %s/%s: struct %s -> %s, fields %s, %s -> %s (%d literals)" % (
            top, os.path.basename(crate_dir), pick[0], type_name, pick[1], pick[2],
            ", ".join(migration.TABLE[type_name]), pick[3]))
    with _scratch(context, "migration") as scratch:
        _migrate(context, picked, os.path.join(scratch, "tree"), os.path.join(scratch, "before"),
                 os.path.join(scratch, "plain"))


def _migrate(context, picked, work, originals, plain):
    out = context.out
    copied = migration.build_tree(work, picked, context.verdicts)
    status, stdout, stderr = migration.run_tool(context.tools.prune_fields, work)
    out.line("  first run: exit %d, %s%s" % (status, stdout, (" / " + stderr) if stderr else ""))
    problems, figures = migration.check(work, originals, copied, context.cache,
                                        context.options.jobs)
    out.line("  " + ", ".join("%s %d" % item for item in figures.items()))
    if stdout != "updated %d files" % figures["rewritten"]:
        problems.append("first run said %r, %d files changed" % (stdout, figures["rewritten"]))
    status, stdout, stderr = migration.run_tool(context.tools.prune_fields, work)
    out.line("  second run: exit %d, %s%s" % (status, stdout, (" / " + stderr) if stderr else ""))
    if status != 0 or stdout != "updated 0 files":
        problems.append("the second run was not a no-op")
    tidy_problems, figures = migration.check_tidy(context.tools, work, plain, copied,
                                                  context.cache, context.options.jobs)
    out.line("  --tidy: " + ", ".join("%s %d" % item for item in figures.items()))
    _report_problems(context, problems + tidy_problems)


def tidy_stage(context):
    """--tidy against the plain run on more renamed crates than the migration stage takes, two
    to a tree."""
    out, options = context.out, context.options
    out.heading("tidy: --tidy against the plain run on renamed crates")
    if context.tools.prune_fields is None:
        out.line("  skipped: no prune_fields binary")
        return
    picked = _migration_candidates(context, options.tidy_crates, options.tidy_crates)
    if picked is None:
        out.line("  skipped: fewer than two crates fit")
        return
    problems, totals = [], Counter()
    with _scratch(context, "tidy") as scratch:
        for pair in range(len(picked) // 2):
            work = os.path.join(scratch, "tree%d" % pair)
            copied = migration.build_tree(work, picked[2 * pair:2 * pair + 2], context.verdicts)
            status, stdout, stderr = migration.run_tool(context.tools.prune_fields, work)
            if status != 0:
                problems.append("%s: the plain run: exit %d, %s / %s" % (
                    ", ".join(os.path.basename(c[0]) for c in picked[2 * pair:2 * pair + 2]),
                    status, stdout, stderr))
                continue
            found, figures = migration.check_tidy(context.tools, work,
                                                  os.path.join(scratch, "plain%d" % pair),
                                                  copied, context.cache, options.jobs)
            totals.update({k: v for k, v in figures.items() if k != "exit"})
            totals["files"] += len(copied)
            problems += found
        out.line("  %d crates: %s" % (len(picked) // 2 * 2, ", ".join(
            "%s %d" % item for item in sorted(totals.items()))))
        _report_problems(context, problems)


@contextlib.contextmanager
def _scratch(context, name):
    """A stage's scratch directory, removed after it unless --keep keeps it."""
    scratch = tempfile.mkdtemp(prefix="fidelity-%s-" % name)
    try:
        yield scratch
    finally:
        if context.options.keep:
            context.out.line("  kept in " + scratch)
        else:
            shutil.rmtree(scratch, ignore_errors=True)


def _report_problems(context, problems):
    """Prints a stage's problems, which fail the run, or that all its checks passed."""
    for problem in problems:
        context.out.line("  PROBLEM: " + problem)
    if problems:
        context.failed = True
    else:
        context.out.line("  all checks passed")


def macro_stage(context):
    """--leftovers and --in-macros on crates with a struct renamed to MidRegion (macros.py)."""
    out, options, tools = context.out, context.options, context.tools
    out.heading("macros: --leftovers and --in-macros on renamed crates")
    if tools.prune_fields is None or tools.macro_check is None:
        out.line("  skipped: no prune_fields or macro_check binary")
        return
    with _scratch(context, "macros") as scratch:
        picked = macros.pick_crates(tools.macro_check, options.macro_crates, options.seed,
                                    150_000 if options.quick else 3_000_000, scratch)
        if not picked:
            out.line("  skipped: no crate builds a struct inside a macro's arguments")
            return
        out.line("  %d crates, struct and two fields renamed to %s, %s: %s" % (
            len(picked), macros.TYPE, ", ".join(macros.FIELDS),
            ", ".join("%s (%s)" % (os.path.basename(c), p[0]) for c, _, p in picked)))
        problems = _macro_checks(context, picked, scratch)
        _report_problems(context, problems)


def _macro_checks(context, picked, scratch):
    out, options, tools = context.out, context.options, context.tools
    jobs, cache = str(options.jobs), context.cache
    work = os.path.join(scratch, "tree")
    files = macros.build_tree(work, picked, cache, options.jobs)
    texts = {relative: read(os.path.join(work, relative)) for relative in files}
    paths = [os.path.join(work, relative) for relative in files]
    expected_dir = os.path.join(scratch, "expected")
    rows = macros.prune_with_macro_check(tools.macro_check, paths, expected_dir)
    groups = {os.path.relpath(path, work): found
              for path, found in macros.macro_groups(tools.macro_check, paths).items()}
    problems = []

    status, listing, errors = macros.run_tool(tools.prune_fields, work, "--leftovers", "-j", jobs)
    leftovers = macros.parse_leftovers(listing)
    summary = listing.strip().splitlines()[-1:] or [""]
    if status not in (0, 1) or summary[0] != macros.leftovers_summary(len(leftovers)):
        problems.append("--leftovers: exit %d, %r / %s" % (status, summary[0], errors.strip()))

    status, said, errors = macros.run_tool(tools.prune_fields, work, "--in-macros", "--keep-going",
                                           "-j", jobs)
    out.line("  --in-macros --keep-going: exit %d, %s%s" % (
        status, said.strip(), (" / " + errors.strip().splitlines()[0]) if errors else ""))
    figures = Counter(files=len(files))
    judged = []  # (what, path) for rustc
    for index, (path, outside, inside, verdict) in enumerate(rows):
        relative = os.path.relpath(path, work)
        after = read(path)
        written = os.path.join(expected_dir, "%d.rs" % index)
        figures["fields removed outside macros"] += outside
        figures["fields removed inside macros"] += inside
        if verdict not in ("pruned", "unchanged"):
            problems.append("%s: our parser refuses the edit (%s)" % (relative, verdict))
            if os.path.exists(written):
                judged.append(("the refused edit of " + relative, written))
            continue
        expected = read(written) if verdict == "pruned" else texts[relative]
        if after != expected:
            problems.append("%s: prune_fields --in-macros wrote other bytes than macro_check"
                            % relative)
        if after != texts[relative]:
            figures["files rewritten"] += 1
            judged.append((relative, path))
        for name in sorted(os.listdir(expected_dir)):
            if name.startswith("%d.args." % index):
                figures["argument lists edited"] += 1
                judged.append(("an argument list edited in " + relative,
                               os.path.join(expected_dir, name)))
    verdicts = rustc_oracle.judge_all([p for _, p in judged], cache, options.jobs)
    for what, path in judged:
        theirs = verdicts[path]
        if not theirs.accepted:
            figures["refused by rustc"] += 1
            problems.append("rustc refuses %s at %d:%d: %s (%s)" % (
                what, theirs.line, theirs.column, theirs.message, report.snippet(
                    read(path), macros.Offsets(read(path)).of(theirs.line, theirs.column))))
    out.line("  " + ", ".join("%s %d" % (k, figures[k]) for k in (
        "files", "files rewritten", "fields removed outside macros",
        "fields removed inside macros", "argument lists edited", "refused by rustc")))

    outcomes, wrong = macros.check_leftovers(leftovers, texts, groups, cache, options.jobs,
                                             os.path.join(scratch, "subjects"))
    out.line("  --leftovers listed %d places:" % len(leftovers))
    out.counts(Counter({"%s, %s" % key: n for key, n in outcomes.items()}))
    return problems + wrong


def error_stage(context):
    """Our error messages on what both refuse, most frequent first, against rustc's first."""
    context.out.heading("errors: ours against rustc's first, on corpus files and mutants both"
                        " refuse")
    cases = [c for c in context.both_reject if not c[2].crashed and c[2].line > 0]
    first_errors.show(context.out, first_errors.tally(cases), 10, report.snippet)


def _unescape(line):
    out, i = [], 0
    while i < len(line):
        if line.startswith("\\u{feff}", i):
            out.append("\ufeff")
            i += 8
        elif line[i] == "\\" and i + 1 < len(line) and line[i + 1] in "nr\\":
            out.append({"n": "\n", "r": "\r", "\\": "\\"}[line[i + 1]])
            i += 2
        else:
            out.append(line[i])
            i += 1
    return "".join(out)


def probe_stage(context):
    """The hand-written texts of probes.txt: verdicts and, where both accept, struct spans."""
    out, options = context.out, context.options
    listing = os.path.join(os.path.dirname(os.path.abspath(__file__)), "probes.txt")
    with open(listing, encoding="utf-8") as handle:
        texts = [_unescape(line.rstrip("\n")) for line in handle
                 if line.strip() and not line.startswith("#| ")]
    scratch = tempfile.mkdtemp(prefix="fidelity-probes-")
    try:
        files = []
        for index, text in enumerate(texts):
            files.append(os.path.join(scratch, "p%04d.rs" % index))
            with open(files[-1], "w", encoding="utf-8", newline="") as handle:
                handle.write(text + "\n")
        verdicts = rustc_oracle.judge_all(files, context.cache, options.jobs)
        mine = ours.check(context.tools.syntax_check, files, options.jobs, flags=("--structs",))
        make_sure(context, files, verdicts, mine)
        both = [f for f in files if verdicts[f].accepted and mine[f].accepted]
        theirs = rustc_oracle.structs_all([(f, verdicts[f].edition) for f in both],
                                          context.cache, options.jobs, ast_tree.extract_structs)
        findings, examples = spans.compare_all(both, mine, theirs, read)
        out.heading("probes: %d texts, rustc accepts %d" % (
            len(files), sum(verdicts[f].accepted for f in files)))
        for text, name in zip(texts, files):
            theirs_verdict, my_verdict = verdicts[name], mine[name]
            if theirs_verdict.accepted != my_verdict.accepted:
                out.line("  %s | rustc %s | ours %s" % (
                    text.replace("\n", "⏎"), rustc_says(theirs_verdict), we_say(my_verdict)))
        for label in sorted(examples):
            for path, key, rustc_side, our_side in examples[label]:
                out.line("  %s | %s | rustc: %s | ours: %s" % (
                    texts[files.index(path)].replace("\n", "⏎"), label, rustc_side, our_side))
        agreeing = sum(verdicts[f].accepted == mine[f].accepted for f in files)
        if agreeing != len(files):
            context.disagreed = True
        out.line("  verdicts agree on %d of %d; spans: %s" % (
            agreeing, len(files), ", ".join("%s %d" % i for i in sorted(findings.items()))))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


ERROR_MARKER = "⟨!⟩"  # where invalid_lines.txt expects the error; not Rust


def _test_lines(name):
    """(line number, snippet) of each snippet in tests/syntax/NAME: a whole line of
    valid_lines.txt, the part after the tab of invalid_lines.txt without its error marker."""
    path = os.path.join(REPO, "tests", "syntax", name)
    found = []
    with open(path, encoding="utf-8") as handle:
        for number, line in enumerate(handle, 1):
            line = line.rstrip("\n")
            if not line:
                continue
            if name.startswith("in"):
                line = line.split("\t", 1)[1].replace(ERROR_MARKER, "", 1)
            found.append((number, line))
    return found


def lines_stage(context):
    """The parser tests' tables against rustc: each valid line must be accepted by rustc in
    some edition, each invalid line refused in all."""
    out, options = context.out, context.options
    tables = [(name, _test_lines(name)) for name in ("valid_lines.txt", "invalid_lines.txt")]
    scratch = tempfile.mkdtemp(prefix="fidelity-lines-")
    try:
        files = {}
        for name, lines in tables:
            for number, snippet in lines:
                path = os.path.join(scratch, "%s-%04d.rs" % (name[:-4], number))
                with open(path, "w", encoding="utf-8", newline="") as handle:
                    handle.write(snippet + "\n")
                files[(name, number)] = path
        verdicts = rustc_oracle.judge_all(list(files.values()), context.cache, options.jobs)
        mine = ours.check(context.tools.syntax_check, list(files.values()), options.jobs)
        make_sure(context, list(files.values()), verdicts, mine)
        out.heading("test lines: %s" % ", ".join("%s %d" % (n, len(l)) for n, l in tables))
        wrong = 0
        for name, lines in tables:
            should_accept = name == "valid_lines.txt"
            for number, snippet in lines:
                path = files[(name, number)]
                if verdicts[path].accepted != should_accept:
                    wrong += 1
                    out.line("  tests/syntax/%s:%d | %s | rustc %s | ours %s" % (
                        name, number, snippet, rustc_says(verdicts[path]), we_say(mine[path])))
        if wrong:
            context.disagreed = True
        out.line("  rustc agrees with %d of %d" % (len(files) - wrong, len(files)))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


class _BothSides:
    """Judges texts with rustc and with us: a (rustc's Verdict, our Result) pair for each. The
    texts go through the same few scratch files, one per text of a call."""

    def __init__(self, context, scratch):
        self.context, self.scratch = context, scratch

    def __call__(self, texts):
        paths = []
        for index, data in enumerate(texts):
            paths.append(os.path.join(self.scratch, "g%06d.rs" % index))
            with open(paths[-1], "wb") as handle:
                handle.write(data)
        jobs = self.context.options.jobs
        theirs = dict(zip(paths, rustc_oracle.judge_texts(texts, self.context.cache, jobs)))
        mine = ours.check(self.context.tools.syntax_check, paths, jobs)
        make_sure(self.context, paths, theirs, mine)
        return [(theirs[path], mine[path]) for path in paths]


def _program_text(tree):
    return (programs.render(tree) + "\n").encode()


def _disagreement(pair):
    """The class of a disagreement, (direction, the refusing side's message up to what it
    found), or None when both sides agree or rustc crashed."""
    theirs, mine = pair
    if theirs.crashed or mine.status == "crash" or theirs.accepted == mine.accepted:
        return None
    if mine.accepted:
        return ("we accept, rustc rejects", theirs.message.split(", found")[0])
    return ("we reject, rustc accepts", mine.message.split(", found")[0])


GENERATED_CHUNK = 10_000  # programs held and judged at a time


def generated_stage(context):
    """Random programs from a small grammar (programs.py), judged by rustc and by us; each
    class of disagreement is shown by one example, shrunk (shrink.py)."""
    out, options = context.out, context.options
    scratch = tempfile.mkdtemp(prefix="fidelity-programs-")
    try:
        judge = _BothSides(context, scratch)
        classes, accepted, crashed = {}, 0, 0
        for start in range(0, options.programs, GENERATED_CHUNK):
            indices = range(start, min(options.programs, start + GENERATED_CHUNK))
            pairs = judge([_program_text(programs.program(options.seed, i)) for i in indices])
            for index, pair in zip(indices, pairs):
                if pair[1].status == "crash":
                    context.failed = True
                    out.line("  syntax_check crashed on program %d: %s" % (index,
                                                                        pair[1].message))
                accepted += pair[0].accepted
                crashed += pair[0].crashed
                key = _disagreement(pair)
                if key:
                    classes.setdefault(key, []).append(index)
        out.heading("generated: %d programs (seed %s), rustc accepts %d" % (
            options.programs, options.seed, accepted))
        disagreeing = sum(len(found) for found in classes.values())
        out.line("  verdicts agree on %d of %d%s" % (
            options.programs - disagreeing, options.programs,
            ", rustc crashed on %d" % crashed if crashed else ""))
        if classes:
            context.disagreed = True
            out.line("  disagreements by class (direction, message), each with a shrunk example:")
        ranked = sorted(classes.items(), key=lambda item: (-len(item[1]), item[0]))
        for rank, (key, found) in enumerate(ranked):
            tree = programs.program(options.seed, found[0])
            if rank < options.examples * 2:
                tree = shrink.shrink(tree, lambda pair, key=key: _disagreement(pair) == key,
                                     lambda trees: judge([_program_text(t) for t in trees]))
            theirs, mine = judge([_program_text(tree)])[0]
            out.line("    %d x %s / %s" % (len(found), *key))
            out.line("      e.g. program %d: %s" % (found[0], programs.render(tree)))
            out.line("        rustc: %s" % rustc_says(theirs))
            out.line("        ours:  %s" % we_say(mine))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


STAGES = (("acceptance", acceptance), ("probes", probe_stage), ("lines", lines_stage),
          ("mutants", mutant_stage), ("spans", span_stage), ("migration", migration_stage),
          ("tidy", tidy_stage), ("macros", macro_stage), ("errors", error_stage),
          ("generated", generated_stage))
NAMES = [name for name, _ in STAGES]
# The others need no corpus.
CORPUS_STAGES = {"acceptance", "mutants", "spans", "migration", "tidy", "macros", "errors"}


def run_all(context):
    wanted = set(context.options.stages)
    if "errors" in wanted:
        wanted.add("mutants")  # its texts are those the acceptance and mutant stages saw
    if wanted & {"mutants", "spans", "migration", "tidy"}:
        wanted.add("acceptance")  # they start from the files both sides accept
    for name, stage in STAGES:
        if name in wanted:
            started = time.time()
            stage(context)
            context.out.line("  (%s: %.0f s)" % (name, time.time() - started))
    return context.failed
