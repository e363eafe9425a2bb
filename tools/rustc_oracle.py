# rustc's parser as the judge of valid Rust, for the fidelity harness, the fuzz scripts and the
# benchmark: where rustc is, which editions in which order, how it is called, and a cache of its
# verdicts keyed by the SHA-256 of the text, so that reruns only ask about new text.
#
# rustc starts slowly (a tenth of a second of CPU before it reads a byte), so texts are judged
# many to a run, each as the body of an inline module `mod NAME {\n TEXT \n}`: rustc parses an
# inline module's body with the same code as a crate root. A text goes alone when that is not
# certain: a byte-order mark, shebang or frontmatter (only at the start of a file), inner
# attributes, CRs, or delimiters, comments or literals this module's scan cannot close itself
# (they could swallow a neighbour). When a batch fails, each text with an error inside its
# module is refused in that edition and the rest are judged again; a batch rustc cannot
# account for (a crash, a lexer error, an error outside the texts) is halved until each text
# runs alone, so every verdict is the one the text gets alone.
import hashlib
import json
import os
import shutil
import sqlite3
import subprocess
import tempfile
import threading
from concurrent.futures import ThreadPoolExecutor

EDITIONS = ("2021", "2018", "2015", "2024")  # the order prune_fields tries them in
BATCH_TEXTS = 100  # texts per rustc run at most
BATCH_BYTES = 1 << 20  # bytes of text per rustc run at most; bigger texts go alone
AST_BATCH_BYTES = 200_000  # the AST dump is some 40 times the size of its source
_MODULE = b"__rustc_oracle_batch_"
# Messages that mean the batch did not split into its texts as planned.
_UNTRUSTED = ("unclosed delimiter", "unexpected closing delimiter", "mismatched closing delimiter",
              "unterminated", "internal compiler error", "this file contains")
CRASH = "rustc crashed: "  # the start of a verdict's message when rustc died or timed out

_runs = [0]
_runs_lock = threading.Lock()


def find_rustc():
    """rustc on PATH, else rustup's ~/.cargo/bin/rustc, else None."""
    found = shutil.which("rustc")
    if found:
        return found
    home = os.path.join(os.path.expanduser("~"), ".cargo", "bin", "rustc")
    return home if os.access(home, os.X_OK) else None


def rustc_available():
    return find_rustc() is not None


def rustc_env():
    """The environment for rustc: unstable -Z options unlocked on a stable compiler."""
    return dict(os.environ, RUSTC_BOOTSTRAP="1")


def cache_dir():
    """$FIDELITY_CACHE, else ${XDG_CACHE_HOME:-$HOME/.cache}/prune_fields."""
    if os.environ.get("FIDELITY_CACHE"):
        return os.environ["FIDELITY_CACHE"]
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "prune_fields")


def runs():
    """How many times rustc has been started by this process."""
    return _runs[0]


def content_hash(data):
    return hashlib.sha256(data).hexdigest()


class Verdict:
    """rustc's view of one text: the first edition that accepts it, or the first error of the
    first edition."""

    def __init__(self, edition, line=0, column=0, message=""):
        self.edition = edition  # None when every edition refuses
        self.line = line  # 1-based, as rustc prints it
        self.column = column  # 1-based, in characters
        self.message = message

    @property
    def accepted(self):
        return self.edition is not None

    @property
    def crashed(self):
        return not self.accepted and self.message.startswith(CRASH)


def run(path, edition, extra=(), timeout=120):
    """One rustc run on a file, parse only: CompletedProcess, or None on a timeout."""
    rustc = find_rustc() or "rustc"
    nice = ["nice", "-n", "10"] if shutil.which("nice") else []
    command = nice + [rustc, "-Z", "parse-crate-root-only", "--edition", edition,
                      "--error-format=json", *extra, os.path.abspath(path)]
    with _runs_lock:
        _runs[0] += 1
    with tempfile.TemporaryDirectory(prefix="rustc-oracle-") as scratch:
        try:
            return subprocess.run(command, cwd=scratch, env=rustc_env(), capture_output=True,
                                  timeout=timeout)
        except subprocess.TimeoutExpired:
            return None


def _lines_touched(diagnostic):
    """Every line a span of the diagnostic or of its notes and suggestions starts or ends on."""
    lines = set()
    for span in diagnostic.get("spans", []):
        lines.update((span["line_start"], span["line_end"]))
    for child in diagnostic.get("children", []):
        lines |= _lines_touched(child)
    return lines


def _errors_and_lines(stderr):
    """((line, column, message), lines touched) of each error rustc printed, in order; line 0
    without a span."""
    found = []
    for raw in stderr.decode("utf-8", "replace").splitlines():
        try:
            diagnostic = json.loads(raw)
        except ValueError:
            continue
        if not isinstance(diagnostic, dict) or diagnostic.get("level") not in (
                "error", "error: internal compiler error"):
            continue
        spans = [s for s in diagnostic.get("spans", []) if s.get("is_primary")]
        if not spans and diagnostic["message"].startswith("aborting due to"):
            continue  # the summary line
        where = (spans[0]["line_start"], spans[0]["column_start"]) if spans else (0, 0)
        found.append(((*where, diagnostic["message"]), _lines_touched(diagnostic)))
    return found


def _errors(stderr):
    """(line, column, message) of each error rustc printed, in order; line 0 without a span."""
    return [error for error, _ in _errors_and_lines(stderr)]


def _outcome_alone(result):
    """(accepted, first error) of a run on a single text."""
    if result is None:
        return False, (0, 0, CRASH + "timed out")
    if result.returncode == 0:
        return True, None
    errors = _errors(result.stderr)
    if result.returncode != 1:
        detail = errors[0][2] if errors else result.stderr.decode("utf-8", "replace").strip()
        return False, (0, 0, CRASH + "exit %d: %s" % (result.returncode, detail[:200]))
    if errors:
        return False, errors[0]
    return False, (0, 0, result.stderr.decode("utf-8", "replace").strip()[:200])


# --- which texts may share a run


def _ident_start(c):
    return c.isalpha() or c == "_"


def _ident_end(text, i):
    while i < len(text) and (text[i].isalnum() or text[i] == "_"):
        i += 1
    return i


def _string_end(text, i):
    """The index after the `"` that closes a string whose body starts at i, or -1."""
    while i < len(text):
        if text[i] == "\\":
            i += 2
        elif text[i] == '"':
            return i + 1
        else:
            i += 1
    return -1


def _char_or_lifetime_end(text, i):
    """After the `'` at i: the end of a character literal or lifetime, or -1 when unsure."""
    n = len(text)
    if i + 1 < n and text[i + 1] == "\\":
        j = text.find("'", i + 3)
        newline = text.find("\n", i + 2)
        return -1 if j < 0 or 0 <= newline < j else j + 1
    if i + 2 < n and text[i + 2] == "'" and text[i + 1] not in "'\n":
        return i + 3
    if i + 1 < n and _ident_start(text[i + 1]):
        j = _ident_end(text, i + 1)
        return -1 if j < n and text[j] == "'" else j
    return -1


def _self_contained(text):
    """True when the text's comments and literals close and its delimiters balance, by a scan
    that gives up (False) wherever it could disagree with rustc's lexer."""
    closing = {")": "(", "]": "[", "}": "{"}
    stack, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            if text.startswith("//!", i):
                return False  # an inner doc comment is an inner attribute
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            if text.startswith("/*!", i):
                return False
            depth, i = 1, i + 2
            while i < n and depth:
                if text.startswith("/*", i):
                    depth, i = depth + 1, i + 2
                elif text.startswith("*/", i):
                    depth, i = depth - 1, i + 2
                else:
                    i += 1
            if depth:
                return False
        elif c == "#" and i + 1 < n and text[i + 1] in '!"#':
            return False  # inner attribute, shebang, or a guarded string of edition 2024
        elif c == '"':
            i = _string_end(text, i + 1)
            if i < 0:
                return False
        elif c == "'":
            i = _char_or_lifetime_end(text, i)
            if i < 0:
                return False
        elif _ident_start(c):
            j = _ident_end(text, i)
            if text[i:j] in ("r", "br", "cr") and j < n and text[j] in '#"':
                k = j
                while k < n and text[k] == "#":
                    k += 1
                if k < n and text[k] == '"':
                    close = '"' + "#" * (k - j)
                    end = text.find(close, k + 1)
                    if end < 0:
                        return False
                    j = end + len(close)
                elif text[i:j] == "r" and k == j + 1 and k < n and _ident_start(text[k]):
                    j = _ident_end(text, k)  # a raw identifier
                else:
                    return False
            i = j
        else:
            if c in "([{":
                stack.append(c)
            elif c in closing:
                if not stack or stack.pop() != closing[c]:
                    return False
            i += 1
    return not stack


def batchable(data):
    """Whether the text can share a rustc run with others without changing its verdict."""
    if len(data) > BATCH_BYTES // 2 or _MODULE in data:
        return False
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        return False
    if "\r" in text or "\ufeff" in text or text.startswith("#!") or text.lstrip().startswith("-"):
        return False  # CRs, BOM, shebang, frontmatter
    return _self_contained(text)


class _Batch:
    """Texts laid out as inline modules in one file, and the lines each one owns."""

    def __init__(self, texts):
        parts, self.ranges, line = [], [], 1
        for index, data in enumerate(texts):
            parts.append(b"mod %s%d {\n" % (_MODULE, index))
            body = line + 1
            parts.append(data)
            parts.append(b"\n}\n")
            line = body + data.count(b"\n") + 1
            self.ranges.append((body, line))  # the body's first line, the closing brace's line
            line += 1
        self.data = b"".join(parts)

    def owner(self, line):
        """(index, first line of its body) of the text whose module holds the line, or None."""
        low, high = 0, len(self.ranges)
        while low < high:
            middle = (low + high) // 2
            if self.ranges[middle][1] < line:
                low = middle + 1
            else:
                high = middle
        if low < len(self.ranges) and self.ranges[low][0] <= line <= self.ranges[low][1]:
            return low, self.ranges[low][0]
        return None


def _write_scratch(data, directory, name):
    path = os.path.join(directory, name)
    with open(path, "wb") as handle:
        handle.write(data)
    return path


def _judge_batch(texts, edition, scratch):
    """Runs rustc once on the texts: ({index: (accepted, first error)}, undecided indices)."""
    if len(texts) == 1:
        path = _write_scratch(texts[0], scratch, "alone-%d.rs" % threading.get_ident())
        return {0: _outcome_alone(run(path, edition))}, []
    batch = _Batch(texts)
    path = _write_scratch(batch.data, scratch, "batch-%d.rs" % threading.get_ident())
    result = run(path, edition, timeout=120 + len(batch.data) // 20_000)
    if result is not None and result.returncode == 0:
        return {i: (True, None) for i in range(len(texts))}, []
    refused = {}
    errors = (_errors_and_lines(result.stderr)
              if result is not None and result.returncode == 1 else [])
    for (line, column, message), lines in errors:
        owner = batch.owner(line)
        # An error that also points into another text came from recovery across the two
        # (rustc may blame a closure in one module for a stray `|` in the next).
        if (owner is None or any(m in message for m in _UNTRUSTED) or
                any(batch.owner(other) != owner for other in lines)):
            refused = None
            break
        index, body = owner
        refused.setdefault(index, (False, (line - body + 1, column, message)))
    if not refused:
        # Not accounted for: halve, so that in the end each text runs alone.
        middle = len(texts) // 2
        return {}, [list(range(middle)), list(range(middle, len(texts)))]
    # An error at the module's `}` is one that alone is at the end of the file, where rustc
    # words and places it differently: such a text runs again alone.
    at_end = [i for i, (_, error) in refused.items()
              if error[0] == batch.ranges[i][1] - batch.ranges[i][0] + 1]
    for i in at_end:
        del refused[i]
    rest = [i for i in range(len(texts)) if i not in refused and i not in at_end]
    return refused, ([rest] if rest else []) + [[i] for i in at_end]


def _chunks(indices, sizes, limit_bytes, jobs):
    """Groups of at most BATCH_TEXTS texts and limit_bytes bytes, at least `jobs` groups."""
    per_group = max(1, min(BATCH_TEXTS, -(-len(indices) // max(1, jobs))))
    groups, current, size = [], [], 0
    for i in indices:
        if current and (len(current) >= per_group or size + sizes[i] > limit_bytes):
            groups.append(current)
            current, size = [], 0
        current.append(i)
        size += sizes[i]
    if current:
        groups.append(current)
    return groups


def _decide(load, sizes, indices, edition, jobs, scratch, pool, alone):
    """{index: (accepted, first error)} in one edition, for texts read by load(index)."""
    decided = {}
    todo = [[i] for i in indices if i in alone]
    todo += _chunks([i for i in indices if i not in alone], sizes, BATCH_BYTES, jobs)
    while todo:
        def work(group):
            found, rest = _judge_batch([load(i) for i in group], edition, scratch)
            return ({group[k]: v for k, v in found.items()},
                    [[group[k] for k in part] for part in rest])

        next_round = []
        for found, rest in pool.map(work, todo):
            decided.update(found)
            next_round.extend(rest)
        todo = next_round
    return decided


def _judge_pending(load, sizes, jobs, alone):
    """Verdicts for texts 0..len(sizes)-1, read by load(i), `alone` those that may not share a
    run: each edition in turn for those not yet accepted."""
    count = len(sizes)
    verdicts, first_error, left = {}, {}, list(range(count))
    with tempfile.TemporaryDirectory(prefix="rustc-oracle-") as scratch, \
            ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        for edition in EDITIONS:
            if not left:
                break
            decided = _decide(load, sizes, left, edition, jobs, scratch, pool, alone)
            still = []
            for i in left:
                accepted, error = decided[i]
                if accepted:
                    verdicts[i] = Verdict(edition)
                else:
                    first_error.setdefault(i, error)
                    if error[2].startswith(CRASH) and "timed out" in error[2]:
                        verdicts[i] = Verdict(None, *error)  # no use waiting again
                    else:
                        still.append(i)
            left = still
    for i in left:
        verdicts[i] = Verdict(None, *first_error[i])
    return verdicts


class Cache:
    """One sqlite file shared by threads (behind a lock) and by concurrent runs (each row
    committed at once, so no run holds the file locked for long)."""

    def __init__(self, path=None):
        path = path or os.path.join(cache_dir(), "rustc.sqlite")
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        self.db = sqlite3.connect(path, timeout=600, check_same_thread=False,
                                  isolation_level=None)
        self.db.execute("PRAGMA journal_mode=WAL")
        self.db.execute("PRAGMA synchronous=NORMAL")
        self.lock = threading.Lock()
        self.db.execute("CREATE TABLE IF NOT EXISTS verdict (hash TEXT PRIMARY KEY, edition TEXT,"
                        " line INTEGER, col INTEGER, message TEXT)")
        self.db.execute("CREATE TABLE IF NOT EXISTS structs (hash TEXT PRIMARY KEY, records TEXT)")

    def get_verdict(self, key):
        with self.lock:
            row = self.db.execute("SELECT edition, line, col, message FROM verdict WHERE hash=?",
                                  (key,)).fetchone()
        return None if row is None else Verdict(*row)

    def put_verdict(self, key, verdict):
        with self.lock:
            self.db.execute("INSERT OR REPLACE INTO verdict VALUES (?,?,?,?,?)",
                            (key, verdict.edition, verdict.line, verdict.column, verdict.message))

    def get_structs(self, key):
        with self.lock:
            row = self.db.execute("SELECT records FROM structs WHERE hash=?", (key,)).fetchone()
        return None if row is None else json.loads(row[0])

    def put_structs(self, key, records):
        with self.lock:
            self.db.execute("INSERT OR REPLACE INTO structs VALUES (?,?)",
                            (key, json.dumps(records)))


def _read(path):
    with open(path, "rb") as handle:
        return handle.read()


def judge_texts(texts, cache, jobs=2):
    """rustc's Verdict for each text (bytes), in order; rustc asked only about uncached text."""
    keys = [content_hash(t) for t in texts]
    known = {}
    for key in keys:
        if key not in known:
            known[key] = cache.get_verdict(key)
    pending = [k for k in dict.fromkeys(keys) if known[k] is None]
    first = {k: i for i, k in reversed(list(enumerate(keys)))}
    sources = [texts[first[k]] for k in pending]
    found = _judge_pending(lambda i: sources[i], [len(t) for t in sources], jobs,
                           {i for i, t in enumerate(sources) if not batchable(t)})
    for i, key in enumerate(pending):
        known[key] = found[i]
        cache.put_verdict(key, found[i])
    return [known[k] for k in keys]


def confirm_refusals(texts, cache, jobs=2):
    """rustc's Verdict for each text, each judged alone whatever the cache holds, and cached.
    In a batch, rustc's recovery from an error may run on into the next text's module and
    refuse it there though it is valid alone (it does, rarely, on generated programs); a
    refusal that matters can be made sure of this way."""
    found = _judge_pending(lambda i: texts[i], [len(t) for t in texts], jobs,
                           set(range(len(texts))))
    for i, data in enumerate(texts):
        cache.put_verdict(content_hash(data), found[i])
    return [found[i] for i in range(len(texts))]


def judge_all(paths, cache, jobs=2, progress=None):
    """{path: Verdict} for files, each read again when its batch runs (a corpus can be larger
    than memory should hold)."""
    keys, pending, alone = {}, {}, set()
    for path in paths:
        data = _read(path)
        keys[path] = content_hash(data)
        if keys[path] not in pending and cache.get_verdict(keys[path]) is None:
            if not batchable(data):
                alone.add(len(pending))
            pending[keys[path]] = path
    files = list(pending.values())
    found = _judge_pending(lambda i: _read(files[i]), [os.path.getsize(p) for p in files], jobs,
                           alone)
    for i, key in enumerate(pending):
        cache.put_verdict(key, found[i])
    if progress and files:
        progress(len(files), len(files))
    known = {key: found[i] for i, key in enumerate(pending)}
    return {path: known.get(keys[path]) or cache.get_verdict(keys[path]) for path in paths}


def _shift_spans(value, lines):
    """A copy of decoded records with every "span" [l1, c1, l2, c2] moved up by `lines`."""
    if isinstance(value, list):
        return [_shift_spans(v, lines) for v in value]
    if isinstance(value, dict):
        shifted = {k: _shift_spans(v, lines) for k, v in value.items()}
        span = value.get("span")
        if isinstance(span, list) and len(span) == 4:
            shifted["span"] = [span[0] - lines, span[1], span[2] - lines, span[3]]
        return shifted
    return value


def _records_alone(data, edition, extract, scratch):
    path = _write_scratch(data, scratch, "ast-%d.rs" % threading.get_ident())
    result = run(path, edition, extra=("-Z", "unpretty=ast-tree"), timeout=600)
    if result is None or result.returncode != 0:
        return None
    return extract(result.stdout.decode("utf-8", "replace"))


def _records_batch(texts, edition, extract, scratch):
    """Records of each text from one AST dump, or None for all when the dump fails."""
    if len(texts) == 1:
        return [_records_alone(texts[0], edition, extract, scratch)]
    batch = _Batch(texts)
    path = _write_scratch(batch.data, scratch, "ast-%d.rs" % threading.get_ident())
    result = run(path, edition, extra=("-Z", "unpretty=ast-tree"), timeout=600)
    if result is None or result.returncode != 0:
        return [_records_alone(t, edition, extract, scratch) for t in texts]
    found = [[] for _ in texts]
    for record in extract(result.stdout.decode("utf-8", "replace")):
        owner = batch.owner(record["span"][0]) if record.get("span") else None
        if owner is None:
            return [_records_alone(t, edition, extract, scratch) for t in texts]
        index, body = owner
        found[index].append(_shift_spans(record, body - 1))
    return found


def structs_all(paths_with_editions, cache, jobs, extract, kind="structs2"):
    """rustc's AST records for files it accepts, {path: records or None}: extract(dump) turns
    a `-Z unpretty=ast-tree` dump into records, each a dict with a "span" [line, column, line,
    column] of rustc's positions (lines from the top of the text). `kind` names what extract
    picks out, so that records of different extracts are cached apart; a new name for a new
    form of records keeps cached ones of the old form from being read."""
    records, pending = {}, []
    for path, edition in paths_with_editions:
        key = kind + ":" + content_hash(_read(path))
        cached = cache.get_structs(key)
        if cached is None:
            pending.append((path, edition, key))
        else:
            records[path] = cached
    groups = []
    for edition in EDITIONS:
        mine = [item for item in pending if item[1] == edition]
        able = [batchable(_read(item[0])) for item in mine]
        rest = [item for item, ok in zip(mine, able) if ok]
        sizes = {i: os.path.getsize(item[0]) for i, item in enumerate(rest)}
        groups += [[item] for item, ok in zip(mine, able) if not ok] + [[rest[i] for i in g]
                           for g in _chunks(list(range(len(rest))), sizes, AST_BATCH_BYTES, jobs)]
    groups += [[item] for item in pending if item[1] not in EDITIONS]

    def work(group, scratch):
        found = _records_batch([_read(p) for p, _, _ in group], group[0][1], extract, scratch)
        for (path, _, key), got in zip(group, found):
            if got is not None:
                cache.put_structs(key, got)
        return zip([p for p, _, _ in group], found)

    with tempfile.TemporaryDirectory(prefix="rustc-oracle-") as scratch, \
            ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        for pairs in pool.map(lambda g: work(g, scratch), groups):
            records.update(pairs)
    return records
