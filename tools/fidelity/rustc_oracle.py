# rustc as the judge of valid Rust: verdicts and struct records, cached by content hash
# outside the repository so that reruns only ask rustc about new text.
import hashlib
import json
import os
import shutil
import sqlite3
import subprocess
import tempfile
import threading
from concurrent.futures import ThreadPoolExecutor

import ast_tree

EDITIONS = ("2021", "2018", "2015", "2024")  # the order prune_fields tries them in
DEFAULT_CACHE_DIR = os.environ.get("FIDELITY_CACHE", "/work/cache/fidelity")


def rustc_available():
    return shutil.which("rustc") is not None


def content_hash(data):
    return hashlib.sha256(data).hexdigest()


def _rustc_env():
    env = dict(os.environ)
    env["RUSTC_BOOTSTRAP"] = "1"
    return env


def _nice_prefix():
    return ["nice", "-n", "10"] if shutil.which("nice") else []


class Verdict:
    """rustc's view of one text: the first edition that accepts it, or the 2021 error."""

    def __init__(self, edition, line=0, column=0, message=""):
        self.edition = edition  # None when every edition rejects
        self.line = line  # 1-based, as rustc prints it
        self.column = column  # 1-based, in characters
        self.message = message

    @property
    def accepted(self):
        return self.edition is not None


def _first_error(stderr_text):
    for raw in stderr_text.splitlines():
        try:
            diagnostic = json.loads(raw)
        except ValueError:
            continue
        if diagnostic.get("level") != "error":
            continue
        spans = [s for s in diagnostic.get("spans", []) if s.get("is_primary")]
        if spans:
            return spans[0]["line_start"], spans[0]["column_start"], diagnostic["message"]
        return 0, 0, diagnostic["message"]
    return 0, 0, stderr_text.strip()[:200]


def _rustc_parse(path, edition, extra=(), timeout=120):
    command = _nice_prefix() + [
        "rustc", "-Z", "parse-crate-root-only", "--edition", edition, "--error-format=json",
        *extra, os.path.abspath(path)]
    with tempfile.TemporaryDirectory(prefix="fidelity-rustc-") as scratch:
        try:
            return subprocess.run(command, cwd=scratch, env=_rustc_env(), capture_output=True,
                                  timeout=timeout)
        except subprocess.TimeoutExpired:
            return None


def judge_file(path):
    """Asks rustc about one file, edition by edition, stopping at the first that accepts."""
    first_error = None
    for edition in EDITIONS:
        result = _rustc_parse(path, edition)
        if result is None:
            return Verdict(None, 0, 0, "rustc timed out")
        if result.returncode == 0:
            return Verdict(edition)
        if first_error is None:
            first_error = _first_error(result.stderr.decode("utf-8", "replace"))
    return Verdict(None, *first_error)


def struct_records_from_rustc(path, edition):
    """Struct definitions and literals as rustc's AST shows them (see ast_tree)."""
    result = _rustc_parse(path, edition, extra=("-Z", "unpretty=ast-tree"), timeout=600)
    if result is None or result.returncode != 0:
        return None
    return ast_tree.extract_structs(result.stdout.decode("utf-8", "replace"))


class Cache:
    """One sqlite file shared by the worker threads (behind a lock) and by concurrent runs
    (each row committed at once, so no run holds the file locked for long)."""

    def __init__(self, directory=DEFAULT_CACHE_DIR):
        os.makedirs(directory, exist_ok=True)
        self.db = sqlite3.connect(os.path.join(directory, "rustc.sqlite"), timeout=600,
                                  check_same_thread=False, isolation_level=None)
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


def judge_all(paths, cache, jobs, progress=None):
    """Verdicts for many files: {path: Verdict}, rustc asked only about uncached content."""
    verdicts, pending = {}, []
    for path in paths:
        key = content_hash(_read(path))
        cached = cache.get_verdict(key)
        if cached is None:
            pending.append((path, key))
        else:
            verdicts[path] = cached

    def work(item):
        path, key = item
        verdict = judge_file(path)
        cache.put_verdict(key, verdict)
        return path, verdict

    with ThreadPoolExecutor(max_workers=jobs) as pool:
        for done, (path, verdict) in enumerate(pool.map(work, pending), 1):
            verdicts[path] = verdict
            if progress and done % 500 == 0:
                progress(done, len(pending))
    return verdicts


def structs_all(paths_with_editions, cache, jobs):
    """rustc's struct records for files it accepts: {path: records or None}."""
    records, pending = {}, []
    for path, edition in paths_with_editions:
        key = content_hash(_read(path))
        cached = cache.get_structs(key)
        if cached is None:
            pending.append((path, edition, key))
        else:
            records[path] = cached

    def work(item):
        path, edition, key = item
        found = struct_records_from_rustc(path, edition)
        if found is not None:
            cache.put_structs(key, found)
        return path, found

    with ThreadPoolExecutor(max_workers=jobs) as pool:
        for path, found in pool.map(work, pending):
            records[path] = found
    return records
