# The measurements: the floor and prune_fields end to end under hyperfine, the front end in
# memory, rustc's parser on a sample, peak memory, and the correctness checks around them.
import json
import os
import random
import re
import resource
import shlex
import shutil
import statistics
import subprocess
import tempfile
import time

import bench_tree
from bench_tree import log

FLOOR_COMMAND = "git ls-files -z -- crates device | xargs -0 cat > /dev/null"


def load_average():
    with open("/proc/loadavg") as source:
        return float(source.read().split()[0])


def fresh_copy(tree, work):
    shutil.rmtree(work, ignore_errors=True)
    subprocess.run(["cp", "-a", tree, work], check=True)


def run_tool(binary, cwd):
    done = subprocess.run([binary], cwd=cwd, capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit(f"prune_fields failed in {cwd} with {done.returncode}:\n{done.stderr}")
    return done.stdout.strip()


def tracked_sources(root):
    listing = subprocess.run(["git", "-C", root, "ls-files", "-z", "--", "crates", "device"],
                             check=True, capture_output=True).stdout
    return [p for p in listing.decode().split("\0") if p.endswith(".rs")]


def check_results(tools, tree, work, manifest, verdicts):
    """One run on a fresh copy, a second run on its result, and rustc on every edited file."""
    fresh_copy(tree, work)
    first = run_tool(tools["prune_fields"], work)
    second = run_tool(tools["prune_fields"], work)
    edited = subprocess.run(["git", "-C", work, "diff", "--name-only"], check=True,
                            capture_output=True, text=True).stdout.split()
    texts = []
    for path in edited:
        with open(os.path.join(work, path), "rb") as source:
            texts.append(source.read())
    editions = verdicts.editions_of(texts)
    rejected = [p for p, edition in zip(edited, editions) if edition is None]
    expected = f"updated {manifest['hits']['files']} files"
    return {"first_run": first, "first_run_expected": expected, "second_run": second,
            "edited_files": len(edited), "edited_paths": edited,
            "edited_rejected_by_rustc": rejected,
            "ok": first == expected and second == "updated 0 files" and not rejected}


def hyperfine_round(tools, tree, work, runs, reverse, scratch):
    """One hyperfine invocation timing the floor and the tool side by side."""
    # Both read a fresh copy: its files were just created, so the first read of each updates
    # its access time (relatime), a cost the long-read tree itself no longer has.
    copy = f"rm -rf {shlex.quote(work)} && cp -a {shlex.quote(tree)} {shlex.quote(work)} && sync"
    tool = shlex.quote(tools["prune_fields"])
    commands = [("floor", copy, f"cd {shlex.quote(work)} && {FLOOR_COMMAND}"),
                ("prune_fields", copy, f"cd {shlex.quote(work)} && {tool}")]
    if reverse:
        commands.reverse()
    report = os.path.join(scratch, "hyperfine.json")
    arguments = ["hyperfine", "--style", "none", "--warmup", "1", "--runs", str(runs),
                 "--export-json", report]
    for name, prepare, command in commands:
        arguments += ["--prepare", prepare, "-n", name, command]
    subprocess.run(arguments, check=True, stdout=subprocess.DEVNULL)
    with open(report) as source:
        return {r["command"]: (r["times"], r["user"] + r["system"])
                for r in json.load(source)["results"]}


def front_end_round(tools, tree, paths, repeat):
    """Parsed `stage=... key=value` lines of front_end_bench over `paths`."""
    done = subprocess.run([tools["front_end_bench"], "--repeat", str(repeat)], cwd=tree,
                          input="\n".join(paths) + "\n", capture_output=True, text=True, check=True)
    stages = {}
    for line in done.stdout.splitlines():
        fields = dict(item.split("=", 1) for item in line.split())
        stage = fields.pop("stage", None)
        if stage:
            stages[stage] = {k: float(v) for k, v in fields.items()}
    return stages


def timed_rounds(tools, tree, work, rounds, runs, front_end_repeat):
    """Alternates the hyperfine pair and the in-memory front end, `rounds` times."""
    times = {"floor": [], "prune_fields": []}
    cpu = {"floor": [], "prune_fields": []}  # mean user + system seconds of each round
    front_end = {"lex": [], "front_end": [], "per_file": []}
    loads = [load_average()]
    paths = tracked_sources(tree)
    with tempfile.TemporaryDirectory(prefix="bench-") as scratch:
        for index in range(rounds):
            log(f"round {index + 1}/{rounds} (load {loads[-1]:.2f})")
            for name, (samples, cpu_mean) in hyperfine_round(tools, tree, work, runs,
                                                             index % 2 == 1, scratch).items():
                times[name] += samples
                cpu[name].append(cpu_mean)
            for stage, figures in front_end_round(tools, tree, paths, front_end_repeat).items():
                front_end[stage].append(figures)
            loads.append(load_average())
    return {"times": times, "cpu": cpu, "front_end": front_end, "loads": loads}


def children_cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def rustc_parse_seconds(path, edition, cwd):
    """(wall, CPU) seconds of one rustc run, or None when rustc rejects the file."""
    started, cpu_started = time.perf_counter(), children_cpu_seconds()
    done = subprocess.run(["rustc", "-Z", "parse-crate-root-only", "--edition", edition, path],
                          cwd=cwd, env=bench_tree.rustc_env(), capture_output=True)
    elapsed = (time.perf_counter() - started, children_cpu_seconds() - cpu_started)
    return elapsed if done.returncode == 0 else None


def sample_files(tree, megabytes, seed):
    """Seeded sample of the tree's files that can be nested in an inline module (no shebang,
    no frontmatter), without any byte-order mark."""
    paths = sorted(tracked_sources(tree))
    random.Random(seed).shuffle(paths)
    picked, total = [], 0
    for path in paths:
        if total >= megabytes * 1_000_000:
            break
        with open(os.path.join(tree, path), "rb") as source:
            data = source.read().removeprefix(b"\xef\xbb\xbf")
        if (data.startswith(b"#!") and not data.startswith(b"#![")) or data.startswith(b"---"):
            continue
        picked.append(data)
        total += len(data)
    return picked


def wrapped_sample(tree, verdicts, megabytes, seed, scratch):
    """The sample as one file per edition, each source file an inline module of it, so that one
    rustc process parses megabytes and its start-up hardly counts."""
    picked = sample_files(tree, megabytes, seed)
    groups = {}
    for data, edition in zip(picked, verdicts.editions_of(picked)):
        groups.setdefault(edition, []).append(data)
    originals = []  # what our front end is timed on: the files themselves
    for index, data in enumerate(picked):
        originals.append(os.path.join(scratch, f"file-{index}.rs"))
        with open(originals[-1], "wb") as out:
            out.write(data)
    wrapped = {}
    for edition, texts in groups.items():
        path = os.path.join(scratch, f"sample-{edition}.rs")
        with open(path, "wb") as out:
            for index, data in enumerate(texts):
                out.write(b"mod bench_file_%d {\n" % index + data + b"\n}\n")
        wrapped[path] = edition
    return wrapped, originals


def rustc_sample(tools, tree, verdicts, megabytes, seed):
    """rustc's parser and our front end over the same sample, in one process each."""
    with tempfile.TemporaryDirectory(prefix="bench-rustc-") as scratch:
        wrapped, originals = wrapped_sample(tree, verdicts, megabytes, seed, scratch)
        empty = os.path.join(scratch, "empty.rs")
        open(empty, "w").close()
        empty_runs = [rustc_parse_seconds(empty, "2021", scratch) for _ in range(11)]
        seconds, cpu_seconds = 0.0, 0.0
        for path, edition in wrapped.items():
            runs = [rustc_parse_seconds(path, edition, scratch) for _ in range(3)]
            if None in runs:
                raise SystemExit(f"rustc rejects the sample {path} ({edition})")
            seconds += statistics.median(wall for wall, _ in runs)
            cpu_seconds += statistics.median(cpu for _, cpu in runs)
        ours = front_end_round(tools, scratch, originals, 5)["front_end"]
        size = sum(os.path.getsize(p) for p in wrapped)
    return {"files": len(originals), "bytes": size, "processes": len(wrapped), "seconds": seconds,
            "cpu_seconds": cpu_seconds,
            "startup_seconds": statistics.median(wall for wall, _ in empty_runs),
            "startup_cpu_seconds": statistics.median(cpu for _, cpu in empty_runs),
            "ours_mb_per_s": ours["mb_per_s"], "ours_cpu_mb_per_s": ours["cpu_mb_per_s"]}


def max_rss_kib(binary, cwd):
    done = subprocess.run(["/usr/bin/time", "-v", binary], cwd=cwd, capture_output=True,
                          text=True)
    if done.returncode != 0:
        raise SystemExit(f"prune_fields failed in {cwd}:\n{done.stderr}")
    return int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr).group(1))


def peak_memory(tools, tree, work, runs):
    """Largest maximum resident set size, in KiB, of prune_fields over fresh copies."""
    peaks = []
    for _ in range(runs):
        fresh_copy(tree, work)
        peaks.append(max_rss_kib(tools["prune_fields"], work))
    return max(peaks)


def write_copies(path, text, copies):
    """`copies` copies of a source file's text in one file, the later ones nested as inline
    modules, so that the whole is as valid as the original."""
    with open(path, "wb") as out:
        out.write(text)
        for index in range(1, copies):
            out.write(b"\nmod bench_copy_%d {\n" % index + text + b"\n}\n")


def peak_memory_big_files(tools, tree, largest, copies, files=1):
    """(bytes of one file, max RSS in KiB) of prune_fields on a tree holding `files` files, each
    made of `copies` copies of the largest file, the later ones nested as inline modules: how
    memory grows with file size beyond what the corpus holds, and whether two threads hold two
    such files at once."""
    with open(os.path.join(tree, largest), "rb") as source:
        text = source.read()
    with tempfile.TemporaryDirectory(prefix="bench-big-") as scratch:
        os.makedirs(os.path.join(scratch, "crates", "big"))
        for number in range(files):
            path = os.path.join(scratch, "crates", "big", f"big{number}.rs")
            write_copies(path, text, copies)
        bench_tree.commit_tree(scratch)
        return os.path.getsize(path), max_rss_kib(tools["prune_fields"], scratch)


def peak_memory_all_edited(tools, tree, edited, copies=8, sets=4):
    """(files, largest file's bytes, max RSS in KiB) of prune_fields on a tree where every file is
    rewritten: `sets` directories each holding every file the tool edits in the benchmark tree,
    each file made of `copies` copies of the original, the later ones nested as inline modules.
    Memory that outlives a file (its text and edited text until the run ends, say) shows here and
    not on the benchmark tree, where few files are edited."""
    with tempfile.TemporaryDirectory(prefix="bench-edited-") as scratch:
        largest = 0
        for number in range(sets):
            for index, path in enumerate(edited):
                with open(os.path.join(tree, path), "rb") as source:
                    text = source.read()
                target = os.path.join(scratch, "crates", f"edited{number}", f"f{index}.rs")
                os.makedirs(os.path.dirname(target), exist_ok=True)
                write_copies(target, text, copies)
                largest = max(largest, os.path.getsize(target))
        bench_tree.commit_tree(scratch)
        files = sets * len(edited)
        done = subprocess.run(["/usr/bin/time", "-v", tools["prune_fields"]], cwd=scratch,
                              capture_output=True, text=True)
        if done.returncode != 0 or done.stdout.strip() != f"updated {files} files":
            raise SystemExit(f"every-file-edited tree: prune_fields printed {done.stdout!r}, "
                             f"exit {done.returncode}:\n{done.stderr}")
        peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr).group(1))
        return files, largest, peak


def command_output(command):
    try:
        return subprocess.run(command, capture_output=True, text=True).stdout.strip()
    except OSError:
        return ""


def machine_description(compiler):
    lscpu = dict(re.findall(r"^([^:\n]+):\s*(.*)$", command_output(["lscpu"]), re.M))
    with open("/proc/meminfo") as source:
        memory_kib = int(re.search(r"MemTotal:\s+(\d+)", source.read()).group(1))
    return {"cpu": lscpu.get("Model name", "?"), "cpus": lscpu.get("CPU(s)", "?"),
            "threads_per_core": lscpu.get("Thread(s) per core", "?"),
            "max_mhz": lscpu.get("CPU max MHz", lscpu.get("CPU MHz", "?")),
            "memory_gib": round(memory_kib / 2**20, 1),
            "kernel": command_output(["uname", "-sr"]),
            "compiler": command_output([compiler, "--version"]).splitlines()[0],
            "rustc": command_output(["rustc", "--version"]),
            "hyperfine": command_output(["hyperfine", "--version"]),
            "git": command_output(["git", "--version"])}


def jobs_rounds(tools, tree, work, rounds, runs):
    """Wall-clock samples and per-round mean CPU seconds of prune_fields at -j 1 and -j 2 on
    fresh copies, side by side in alternating rounds of hyperfine."""
    copy = f"rm -rf {shlex.quote(work)} && cp -a {shlex.quote(tree)} {shlex.quote(work)} && sync"
    tool = shlex.quote(tools["prune_fields"])
    times = {"-j 1": [], "-j 2": []}
    cpu = {"-j 1": [], "-j 2": []}
    with tempfile.TemporaryDirectory(prefix="bench-jobs-") as scratch:
        for index in range(rounds):
            log(f"-j 1 against -j 2, round {index + 1}/{rounds} (load {load_average():.2f})")
            order = ["-j 1", "-j 2"] if index % 2 == 0 else ["-j 2", "-j 1"]
            report = os.path.join(scratch, "hyperfine.json")
            arguments = ["hyperfine", "--style", "none", "--warmup", "1", "--runs", str(runs),
                         "--export-json", report]
            for name in order:
                arguments += ["--prepare", copy, f"--command-name={name}",
                              f"cd {shlex.quote(work)} && {tool} {name}"]
            subprocess.run(arguments, check=True, stdout=subprocess.DEVNULL)
            with open(report) as source:
                for result in json.load(source)["results"]:
                    times[result["command"]] += result["times"]
                    cpu[result["command"]].append(result["user"] + result["system"])
    return {"times": times, "cpu": cpu}


def serial_share(tools, tree, work, runs, jobs=None):
    """The share of a run's CPU time spent on its main thread (and in git, which it waits for),
    from `perf record` samples by thread name: workers (which also check the links) are named
    prune-worker. None without perf."""
    if shutil.which("perf") is None:
        return None
    counts = {"main": 0, "git": 0, "workers": 0}
    with tempfile.TemporaryDirectory(prefix="bench-serial-") as scratch:
        data = os.path.join(scratch, "perf.data")
        for _ in range(runs):
            fresh_copy(tree, work)
            command = [tools["prune_fields"]] + (["-j", str(jobs)] if jobs else [])
            subprocess.run(["perf", "record", "-q", "-F", "9999", "-e", "task-clock", "-o", data,
                            "--", *command], cwd=work, check=True, capture_output=True)
            table = subprocess.run(["perf", "report", "-i", data, "--stdio", "--sort", "comm",
                                    "--show-nr-samples"], capture_output=True, text=True,
                                   check=True).stdout
            for line in table.splitlines():
                match = re.match(r"\s*[\d.]+%\s+(\d+)\s+(\S+)", line)
                if not match:
                    continue
                samples, name = int(match.group(1)), match.group(2)
                key = ("workers" if name == "prune-worker"
                       else "git" if name == "git" else "main")
                counts[key] += samples
    total = sum(counts.values())
    return {"main": counts["main"] / total, "git": counts["git"] / total,
            "workers": counts["workers"] / total, "samples": total}


def timed_run(binary, cwd, args=()):
    """(wall seconds, max RSS in KiB, stdout) of one run under /usr/bin/time -v."""
    started = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-v", binary, *args], cwd=cwd, capture_output=True,
                          text=True)
    wall = time.perf_counter() - started
    if done.returncode != 0:
        raise SystemExit(f"prune_fields failed in {cwd} with {done.returncode}:\n"
                         f"{done.stderr[-2000:]}")
    peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr).group(1))
    return wall, peak, done.stdout.strip()


def copies_tree(tree, copies, scratch):
    """The benchmark tree `copies` times in one working tree, copy k under cNN/crates and
    cNN/device: git lists every copy's files, in one listing, as it lists the tree's. Returns
    its root."""
    root = os.path.join(scratch, "copies")
    os.makedirs(root)
    for index in range(copies):
        for top in ("crates", "device"):
            source = os.path.join(tree, top)
            if os.path.isdir(source):
                shutil.copytree(source, os.path.join(root, top, f"c{index:02d}"), symlinks=True)
    bench_tree.commit_tree(root)
    return root


def fresh_runs(tools, root, runs):
    """The median wall time and the largest peak of `runs` runs of prune_fields in the working
    tree `root`, each on the tree as committed."""
    walls, peaks = [], []
    for _ in range(runs):
        subprocess.run(["git", "-C", root, "checkout", "-q", "--", "."], check=True)
        wall, peak, _ = timed_run(tools["prune_fields"], root)
        walls.append(wall)
        peaks.append(peak)
    return {"wall_s": statistics.median(walls), "peak_kib": max(peaks)}


def large_tree_figures(tools, tree, copies, runs=3):
    """Peak memory and wall time on the benchmark tree and on `copies` copies of it in one
    working tree: peak memory must not grow with the number of files, time only linearly."""
    with tempfile.TemporaryDirectory(prefix="bench-copies-") as scratch:
        single = os.path.join(scratch, "single")
        log("the benchmark tree once, then many times over")
        subprocess.run(["cp", "-a", tree, single], check=True)
        root = copies_tree(tree, copies, scratch)
        files = len(tracked_sources(root))
        results = {name: fresh_runs(tools, where, runs)
                   for name, where in (("once", single), ("many", root))}
        return {"copies": copies, "files": files, **results}


def crate_tree_figures(tools, corpus, runs=3):
    """Peak memory and wall time on a working tree of every `.rs` file of the installed crate
    sources, under crates/; files our parser rejects (rustc rejects them too, or they would
    stop the run) are left untracked. None without the corpus."""
    if not os.path.isdir(corpus):
        return None
    with tempfile.TemporaryDirectory(prefix="bench-crates-") as scratch:
        root = os.path.join(scratch, "tree")
        log(f"copying {corpus} for the crate-tree figures")
        shutil.copytree(corpus, os.path.join(root, "crates"), symlinks=True,
                        ignore_dangling_symlinks=True)
        sources = subprocess.run(["find", "crates", "-name", "*.rs", "-type", "f"], cwd=root,
                                 capture_output=True, text=True, check=True).stdout
        verdicts = subprocess.run([tools["syntax_check"], "--stdin"], cwd=root, input=sources,
                                  capture_output=True, text=True).stdout
        rejected = [line.split("\t")[0] for line in verdicts.splitlines()
                    if not line.endswith("\tok")]
        for path in rejected:
            os.remove(os.path.join(root, path))
        bench_tree.commit_tree(root)
        files = tracked_sources(root)
        size = sum(os.path.getsize(os.path.join(root, p)) for p in files)
        largest = max(os.path.getsize(os.path.join(root, p)) for p in files)
        return {"files": len(files), "bytes": size, "largest": largest, "left_out": len(rejected),
                **fresh_runs(tools, root, runs)}
