# Builds the benchmark working tree: real crates copied from the installed corpus under
# crates/ and device/, some structs renamed so the removal table has work, committed in git.
import json
import os
import random
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "tools"))
import rustc_oracle  # noqa: E402

CORPUS_ROOT = "/usr/share/cargo/registry"
CACHE_ROOT = os.path.join(os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"),
                          "prune_fields")
# Bump when the selection or the renaming changes, so cached trees are rebuilt.
TREE_FORMAT = 2
# Structs built by more literals than this are generated tables, not the code we model.
MAX_LITERALS_PER_STRUCT = 50

# Identifiers that some edition or context treats as a keyword: renaming them away could
# change how a file parses.
KEYWORDS = set(
    "as break const continue crate else enum extern false fn for if impl in let loop match mod "
    "move mut pub ref return self Self static struct super trait true type unsafe use where "
    "while async await dyn abstract become box do final macro override priv typeof unsized "
    "virtual yield try gen union auto default macro_rules raw safe".split())
IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z0-9_]+\Z")

# What the removal table names, and the renames that make corpus structs match it.
REGION, OPERATION = "MidRegion", "MidOperation"
RENAMED_FIELDS = {REGION: ("peak_memory", "estimated_cycles"),
                  OPERATION: ("estimated_cycles", "estimated_exchange_cycles")}
REMOVED = {(REGION, "peak_memory"), (REGION, "estimated_cycles"),
           (OPERATION, "estimated_cycles"), (OPERATION, "estimated_exchange_cycles")}
TABLE_WORDS = re.compile(r"\b(MidRegion|MidOperation|peak_memory|estimated_cycles|"
                         r"estimated_exchange_cycles)\b")


def log(message):
    print(f"[bench] {message}", flush=True)


rustc_env = rustc_oracle.rustc_env


class Verdicts(rustc_oracle.Cache):
    """rustc's verdicts by content hash, in the cache the fidelity harness and the fuzz scripts
    share (or in `path`)."""

    def edition_of(self, data, jobs=2):
        return self.editions_of([data], jobs)[0]

    def editions_of(self, texts, jobs=2):
        """The first edition rustc accepts for each text, or None; asks rustc only on misses."""
        return [v.edition for v in rustc_oracle.judge_texts(texts, self, jobs)]


def version_key(version):
    return [int(part) if part.isdigit() else -1 for part in re.split(r"[.+-]", version)]


def latest_crate_versions(root):
    """One directory per crate name, its highest version, sorted by name."""
    best = {}
    for entry in sorted(os.listdir(root)):
        match = re.match(r"(.+?)-(\d+\.\d+\.\d+.*)\Z", entry)
        name, version = (match.group(1), match.group(2)) if match else (entry, "0")
        if name not in best or version_key(version) > version_key(best[name][1]):
            best[name] = (entry, version)
    return [best[name][0] for name in sorted(best)]


def crate_sources(crate_dir):
    """Relative paths of the crate's regular .rs files, sorted."""
    found = []
    for directory, subdirs, files in os.walk(crate_dir):
        subdirs.sort()
        for name in sorted(files):
            path = os.path.join(directory, name)
            if name.endswith(".rs") and not os.path.islink(path) and os.path.isfile(path):
                found.append(os.path.relpath(path, crate_dir))
    return found


def select_crates(target_bytes, seed, verdicts, stats):
    """Whole crates in a seeded random order until `target_bytes` of rustc-accepted text."""
    crates = latest_crate_versions(CORPUS_ROOT)
    random.Random(seed).shuffle(crates)
    chosen, total = [], 0
    for crate in crates:
        if total >= target_bytes:
            break
        crate_dir = os.path.join(CORPUS_ROOT, crate)
        relative = crate_sources(crate_dir)
        texts = []
        for rel in relative:
            with open(os.path.join(crate_dir, rel), "rb") as source:
                texts.append(source.read())
        if any(TABLE_WORDS.search(t.decode("utf-8", "replace")) for t in texts):
            stats["crates_skipped_for_table_words"] += 1  # would add hits we did not plan
            continue
        editions = verdicts.editions_of(texts)
        files = [(rel, text, ed) for rel, text, ed in zip(relative, texts, editions) if ed]
        stats["files_rejected_by_rustc"] += len(relative) - len(files)
        if files:
            chosen.append((crate, files))
            total += sum(len(text) for _, text, _ in files)
    return chosen


def area_of(index):
    """Every fifth crate goes under device/, the rest under crates/."""
    return "device" if index % 5 == 4 else "crates"


def run_syntax_check(syntax_check, root, paths, structs=False):
    """{path: None when accepted, else the error line}, plus {path: records} when `structs`."""
    command = [syntax_check, "--stdin"] + (["--structs"] if structs else [])
    done = subprocess.run(command, cwd=root, input="\n".join(paths) + "\n", capture_output=True,
                          text=True)
    verdict, records, current = {}, {}, None
    for line in done.stdout.splitlines():
        if not line.startswith("\t"):
            path, _, rest = line.partition("\t")
            verdict[path] = None if rest == "ok" else rest
            current = records.setdefault(path, [])
        elif current is not None:
            fields = line.split("\t")
            current.append((fields[1], fields[2]))
    for path in paths:
        verdict.setdefault(path, f"no verdict (syntax_check exited with {done.returncode})")
    return verdict, records


def is_plain_name(word):
    return bool(IDENTIFIER.match(word)) and word not in KEYWORDS


def struct_usage(records_by_path):
    """Per struct name: the named fields of its first definition, its literal count, and
    how often each member is initialized in those literals."""
    fields, literal_count, init_count = {}, {}, {}
    for records in records_by_path.values():
        owner = None
        for kind, name in records:
            if kind == "def":
                owner = ("def", name) if name not in fields else None
                fields.setdefault(name, [])
            elif kind == "field" and owner and name != "-":
                fields[owner[1]].append(name)
            elif kind == "lit":
                owner = ("lit", name)
                literal_count[name] = literal_count.get(name, 0) + 1
            elif kind == "init" and owner and owner[0] == "lit":
                counts = init_count.setdefault(owner[1], {})
                counts[name] = counts.get(name, 0) + 1
    return fields, literal_count, init_count


def rename_candidates(records_by_path):
    """(literal count, struct, two fields) for structs built with literals, best first; the
    fields are those most often initialized."""
    fields, literal_count, init_count = struct_usage(records_by_path)
    candidates = []
    for struct, names in fields.items():
        names = [n for n in dict.fromkeys(names) if is_plain_name(n)]
        if not is_plain_name(struct) or len(names) < 2:
            continue
        if not 0 < literal_count.get(struct, 0) <= MAX_LITERALS_PER_STRUCT:
            continue
        counts = init_count.get(struct, {})
        ranked = sorted(names, key=lambda n: -counts.get(n, 0))
        candidates.append((literal_count[struct], struct, tuple(ranked[:2])))
    candidates.sort(key=lambda c: (-c[0], c[1]))
    return candidates


def plan_crate_renames(records_by_path):
    """Word -> new word for one crate: its best candidate becomes MidRegion, the next one with
    no word in common becomes MidOperation."""
    plans = []
    used = set()
    for _, struct, chosen in rename_candidates(records_by_path):
        words = {struct, *chosen}
        if words & used or len(words) < 3:
            continue
        target = REGION if not plans else OPERATION
        plans.append({struct: target, chosen[0]: RENAMED_FIELDS[target][0],
                      chosen[1]: RENAMED_FIELDS[target][1]})
        used |= words
        if len(plans) == 2:
            break
    return plans


def apply_renames(text, mapping):
    pattern = re.compile(r"(?<![A-Za-z0-9_])(" + "|".join(map(re.escape, mapping)) +
                         r")(?![A-Za-z0-9_])")
    return pattern.sub(lambda m: mapping[m.group(1)], text)


def removal_hits(records_by_path):
    """How much of the tree the removal table reaches, from syntax_check's struct records."""
    hits = dict.fromkeys(["definitions", "removed_fields", "literals", "removed_initializers",
                          "definitions_named", "literals_named", "files"], 0)
    for records in records_by_path.values():
        owner, owner_counted, file_hit = None, False, False
        for kind, name in records:
            if kind in ("def", "lit"):
                owner, owner_counted = name, False
                if name in (REGION, OPERATION):
                    hits["definitions_named" if kind == "def" else "literals_named"] += 1
            elif (owner, name) in REMOVED:
                hits["removed_fields" if kind == "field" else "removed_initializers"] += 1
                if not owner_counted:
                    hits["definitions" if kind == "field" else "literals"] += 1
                    owner_counted = True
                file_hit = True
        hits["files"] += file_hit
    return hits


def write_file(root, path, data):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as out:
        out.write(data)


def stage_files(staging, chosen):
    """Writes the chosen crates; returns {path: (crate key, bytes, edition)}."""
    files = {}
    for index, (crate, crate_files) in enumerate(chosen):
        key = f"{area_of(index)}/{crate}"
        for rel, text, edition in crate_files:
            path = f"{key}/{rel}"
            write_file(staging, path, text)
            files[path] = (key, text, edition)
    return files


def drop_rejected_by_us(staging, files, syntax_check, stats):
    """Files our parser rejects would stop the tool, so they stay out (and are reported)."""
    verdict, records = run_syntax_check(syntax_check, staging, sorted(files), structs=True)
    for path, error in sorted(verdict.items()):
        if error is not None:
            stats["rejected_by_prune_fields"].append(f"{path}\t{error}")
            os.remove(os.path.join(staging, path))
            del files[path]
            records.pop(path, None)
    return records


def renamed_texts(files, crate_paths, plans):
    """{path: new bytes} for the crate's files that the plans change."""
    mapping = {}
    for plan in plans:
        mapping.update(plan)
    changed = {}
    for path in crate_paths:
        text = files[path][1].decode("utf-8")
        new = apply_renames(text, mapping)
        if new != text:
            changed[path] = new.encode("utf-8")
    return changed


def check_renames(proposals, files, verdicts, jobs):
    """Keeps the proposals (crate -> (plans, changed texts)) whose every changed file rustc
    still accepts."""
    paths = [p for _, changed in proposals.values() for p in changed]
    texts = [proposals[files[p][0]][1][p] for p in paths]
    editions = verdicts.editions_of(texts, jobs)
    failed = {files[p][0] for p, edition in zip(paths, editions) if edition is None}
    return {crate: proposal for crate, proposal in proposals.items() if crate not in failed}


def rename_structs(staging, files, records, syntax_check, verdicts, rename_crates, jobs, stats):
    """Renames the best struct pairs crate by crate and writes the renamed files."""
    by_crate = {}
    for path, (crate, _, _) in files.items():
        by_crate.setdefault(crate, []).append(path)
    proposals = {}
    for crate, paths in by_crate.items():
        if rename_crates is not None and len(proposals) >= rename_crates:
            break
        plans = plan_crate_renames({p: records.get(p, []) for p in paths})
        if plans:
            proposals[crate] = (plans, renamed_texts(files, paths, plans))
    kept = check_renames(proposals, files, verdicts, jobs)
    retry = {c: (p[:1], renamed_texts(files, by_crate[c], p[:1]))
             for c, (p, _) in proposals.items() if c not in kept and len(p) == 2}
    kept.update(check_renames(retry, files, verdicts, jobs))
    stats["renames_dropped_by_rustc"] = sum(len(p) for p, _ in proposals.values()) - sum(
        len(p) for p, _ in kept.values())
    for crate, (_, changed) in kept.items():
        for path, data in changed.items():
            write_file(staging, path, data)
    verdict, _ = run_syntax_check(syntax_check, staging, sorted(
        p for _, changed in kept.values() for p in changed))
    for crate in sorted({files[p][0] for p, error in verdict.items() if error is not None}):
        stats["renames_dropped_by_prune_fields"] += len(kept[crate][0])
        for path in kept.pop(crate)[1]:
            write_file(staging, path, files[path][1])
    stats["renamed_crates"] = len(kept)
    stats["renamed_structs"] = {REGION: sum(1 for p, _ in kept.values()),
                                OPERATION: sum(1 for p, _ in kept.values() if len(p) == 2)}
    stats["renamed_files"] = sum(len(changed) for _, changed in kept.values())
    stats["renames"] = {c: [{k: v for k, v in plan.items()} for plan in p]
                        for c, (p, _) in sorted(kept.items())}


def git(root, *args):
    return subprocess.run(["git", "-C", root, *args], check=True, capture_output=True,
                          text=True).stdout


def commit_tree(root):
    git(root, "init", "-q", "-b", "main")
    git(root, "add", "-A")
    git(root, "-c", "user.name=bench", "-c", "user.email=bench@localhost", "commit", "-q", "-m",
        "benchmark tree")
    return git(root, "rev-parse", "HEAD").strip()


def tree_summary(root, files):
    sizes = {path: len(text) for path, (_, text, _) in files.items()}
    largest = max(sizes, key=sizes.get)
    lines = 0
    for path in files:
        with open(os.path.join(root, path), "rb") as source:
            lines += source.read().count(b"\n")
    crates = {key for key, _, _ in files.values()}
    return {"files": len(files), "bytes": sum(sizes.values()), "lines": lines,
            "largest_file": largest, "largest_file_bytes": sizes[largest],
            "crates": {area: sum(1 for c in crates if c.startswith(area + "/"))
                       for area in ("crates", "device")}}


def build_tree(cache_dir, syntax_check, parameters, jobs):
    """Builds the tree in a staging directory and moves it into place when complete."""
    started = time.time()
    staging = os.path.join(cache_dir, "tree.new")
    shutil.rmtree(staging, ignore_errors=True)
    os.makedirs(staging)
    verdicts = Verdicts()
    stats = {"crates_skipped_for_table_words": 0, "files_rejected_by_rustc": 0,
             "rejected_by_prune_fields": [], "renames_dropped_by_prune_fields": 0}
    log(f"selecting {parameters['megabytes']} MB of crates from {CORPUS_ROOT}")
    chosen = select_crates(parameters["megabytes"] * 1_000_000, parameters["seed"], verdicts, stats)
    files = stage_files(staging, chosen)
    log(f"checking {len(files)} files with syntax_check")
    records = drop_rejected_by_us(staging, files, syntax_check, stats)
    log("renaming structs and checking the renamed files with rustc")
    rename_structs(staging, files, records, syntax_check, verdicts, parameters["rename_crates"],
                   jobs, stats)
    _, final_records = run_syntax_check(syntax_check, staging, sorted(files), structs=True)
    manifest = {"parameters": parameters, "summary": tree_summary(staging, files),
                "hits": removal_hits(final_records), "stats": stats,
                "commit": commit_tree(staging), "built": time.strftime("%Y-%m-%d %H:%M:%S"),
                "build_seconds": round(time.time() - started)}
    target = os.path.join(cache_dir, "tree")
    shutil.rmtree(target, ignore_errors=True)
    os.rename(staging, target)
    with open(os.path.join(cache_dir, "manifest.json"), "w") as out:
        json.dump(manifest, out, indent=1, sort_keys=True)
    return manifest


def cached_manifest(cache_dir, parameters):
    """The manifest of a complete, unmodified tree built with `parameters`, or None."""
    try:
        with open(os.path.join(cache_dir, "manifest.json")) as source:
            manifest = json.load(source)
        root = os.path.join(cache_dir, "tree")
        if manifest["parameters"] != parameters:
            return None
        if git(root, "rev-parse", "HEAD").strip() != manifest["commit"]:
            return None
        if git(root, "status", "--porcelain", "--untracked-files=no"):
            return None
        return manifest
    except (OSError, ValueError, KeyError, subprocess.CalledProcessError):
        return None


def ensure_tree(cache_dir, syntax_check, megabytes, seed, rename_crates, rebuild, jobs):
    parameters = {"format": TREE_FORMAT, "megabytes": megabytes, "seed": seed,
                  "rename_crates": rename_crates}
    os.makedirs(cache_dir, exist_ok=True)
    manifest = None if rebuild else cached_manifest(cache_dir, parameters)
    if manifest:
        log(f"reusing the tree in {cache_dir} (built {manifest['built']})")
        return manifest
    return build_tree(cache_dir, syntax_check, parameters, jobs)
