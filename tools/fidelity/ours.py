# Runs our front end (the syntax_check binary) over many files in a few long-lived processes
# and reads its line format back.
import os
import subprocess
from concurrent.futures import ThreadPoolExecutor


class Result:
    """Our verdict for one file, plus the detail lines that followed it."""

    def __init__(self, status, position="", message=""):
        self.status = status  # "ok", "error" or "unreadable"
        self.position = position  # "LINE:COL", column in bytes from 0
        self.message = message
        self.details = []  # the tab-separated fields of each detail line

    @property
    def accepted(self):
        return self.status == "ok"


def parse_output(text):
    results, current = {}, None
    for line in text.split("\n"):
        if not line:
            continue
        if line.startswith("\t"):
            if current is not None:
                current.details.append(line[1:].split("\t"))
            continue
        fields = line.split("\t")
        current = Result(*fields[1:4])
        results[fields[0]] = current
    return results


def _check_chunk(binary, paths, flags, timeout):
    try:
        completed = subprocess.run([binary, *flags, "--stdin"], input="\n".join(paths) + "\n",
                                   capture_output=True, text=True, errors="replace",
                                   timeout=timeout)
    except subprocess.TimeoutExpired:
        return {path: Result("crash", "", "timed out") for path in paths}
    results = parse_output(completed.stdout)
    if len(results) < len(paths):
        # The process died part-way (a crash is a finding too): blame the first missing file,
        # then carry on after it.
        missing = [p for p in paths if p not in results]
        reason = completed.stderr.strip().splitlines()[-1:] or ["exit %d" % completed.returncode]
        results[missing[0]] = Result("crash", "", "signal/exit %d: %s" % (completed.returncode,
                                                                         reason[0]))
        results.update(_check_chunk(binary, missing[1:], flags, timeout) if missing[1:] else {})
    return results


def check(binary, paths, jobs, flags=(), chunk_size=400, timeout=1800):
    """{path: Result} for every path, using up to `jobs` syntax_check processes at a time."""
    chunks = [paths[i:i + chunk_size] for i in range(0, len(paths), chunk_size)]
    results = {}
    with ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        for found in pool.map(lambda chunk: _check_chunk(binary, chunk, list(flags), timeout),
                              chunks):
            results.update(found)
    return results


def find_binary(build_dirs, name):
    for directory in build_dirs:
        # Absolute, since some stages run the tool from another directory.
        candidate = os.path.abspath(os.path.join(directory, name))
        if os.access(candidate, os.X_OK):
            return candidate
    return None
