# How a run scales with its jobs: dry runs at 1, 2, 4, 8 and N jobs (N = the CPUs this process
# may use), N independent -j 1 runs side by side, and the tree ten times over at -j N and -j 1;
# the targets on them, and a projection to more cores.
import json
import os
import re
import shlex
import shutil
import statistics
import subprocess
import tempfile

import measure
from bench_tree import log

MIB = 2**20


def job_counts(cpus):
    return sorted({1, 2, 4, 8, cpus} - {n for n in (4, 8) if n > cpus})


def side_by_side_command(tool, count):
    """`count` independent -j 1 dry runs at once, each on the whole tree."""
    return (f"for i in $(seq {count}); do {shlex.quote(tool)} --dry-run -j 1 > /dev/null & "
            "done; wait")


def hyperfine_rounds(commands, cwd, rounds, runs):
    """{name: (wall samples, per-round mean CPU seconds)} from alternating rounds."""
    times = {name: [] for name in commands}
    cpu = {name: [] for name in commands}
    loads = []
    with tempfile.TemporaryDirectory(prefix="bench-scaling-") as scratch:
        report = os.path.join(scratch, "hyperfine.json")
        for index in range(rounds):
            loads.append(measure.load_average())
            log(f"scaling, round {index + 1}/{rounds} (load {loads[-1]:.2f})")
            order = list(commands) if index % 2 == 0 else list(reversed(commands))
            arguments = ["hyperfine", "--style", "none", "--warmup", "1", "--runs", str(runs),
                         "--export-json", report]
            for name in order:
                arguments += [f"--command-name={name}", commands[name]]
            subprocess.run(arguments, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
            with open(report) as source:
                for result in json.load(source)["results"]:
                    times[result["command"]] += result["times"]
                    cpu[result["command"]].append(result["user"] + result["system"])
    loads.append(measure.load_average())
    return times, cpu, loads


def time_v(command, cwd):
    """What /usr/bin/time -v says of one run: wall and CPU seconds, peak KiB, faults, switches."""
    done = subprocess.run(["/usr/bin/time", "-v", *command], cwd=cwd, capture_output=True,
                          text=True)
    if done.returncode != 0:
        raise SystemExit(f"{command[0]} failed in {cwd}:\n{done.stderr[-2000:]}")

    def field(name):
        return re.search(re.escape(name) + r": ([\d.:]+)", done.stderr).group(1)

    wall = 0.0
    for part in field("Elapsed (wall clock) time (h:mm:ss or m:ss)").split(":"):
        wall = wall * 60 + float(part)
    return {"wall_s": wall,
            "cpu_s": float(field("User time (seconds)")) + float(field("System time (seconds)")),
            "peak_kib": int(field("Maximum resident set size (kbytes)")),
            "faults": int(field("Minor (reclaiming a frame) page faults")),
            "switches": int(field("Voluntary context switches"))
            + int(field("Involuntary context switches"))}


def medians(samples):
    return {key: statistics.median(s[key] for s in samples) for key in samples[0]}


def counters(tool, cwd, jobs, runs, extra=()):
    return medians([time_v([tool, "--dry-run", "-j", str(jobs), *extra], cwd)
                    for _ in range(runs)])


def fit_serial(points):
    """Least squares of T(n) = S + P / n over (n, seconds) points: (S, P)."""
    xs = [1 / n for n, _ in points]
    ys = [t for _, t in points]
    mx, my = statistics.fmean(xs), statistics.fmean(ys)
    p = (sum((x - mx) * (y - my) for x, y in zip(xs, ys))
         / sum((x - mx) ** 2 for x in xs))
    return my - p * mx, p


def serial_window(tool, tree, jobs, runs=7):
    """Median milliseconds of a -j `jobs` dry run before the first worker runs and after the
    last one has stopped, from the timestamps of `perf record` samples (5 kHz) by thread name;
    the process before its first sample (exec, the loader) is not in it. None without perf."""
    if shutil.which("perf") is None:
        return None
    before, after = [], []
    with tempfile.TemporaryDirectory(prefix="bench-serial-window-") as scratch:
        data = os.path.join(scratch, "perf.data")
        for _ in range(runs):
            subprocess.run(["perf", "record", "-q", "-e", "task-clock", "-F", "4999", "-o", data,
                            "--", tool, "--dry-run", "-j", str(jobs)], cwd=tree, check=True,
                           capture_output=True)
            samples = subprocess.run(["perf", "script", "-i", data, "-F", "comm,time"],
                                     capture_output=True, text=True, check=True).stdout
            times = [(line.rsplit(None, 1)[0].strip(), float(line.rsplit(None, 1)[1][:-1]))
                     for line in samples.splitlines() if line.strip().endswith(":")]
            workers = [t for name, t in times if name == "prune-worker"]
            if not times or not workers:
                continue
            before.append((workers[0] - times[0][1]) * 1e3)
            after.append((times[-1][1] - workers[-1]) * 1e3)
    if not before:
        return None
    return {"before_ms": statistics.median(before), "after_ms": statistics.median(after)}


def measure_scaling(tools, tree, cpus, rounds, runs, copies=10):
    tool = tools["prune_fields"]
    counts = job_counts(cpus)
    commands = {f"-j {n}": f"{shlex.quote(tool)} --dry-run -j {n}" for n in counts}
    commands[f"{cpus} x -j 1"] = side_by_side_command(tool, cpus)
    times, cpu, loads = hyperfine_rounds(commands, tree, rounds, runs)
    per_jobs = {n: counters(tool, tree, n, 3) for n in counts}
    window = serial_window(tool, tree, cpus)
    with tempfile.TemporaryDirectory(prefix="bench-scaling-copies-") as scratch:
        log(f"the tree {copies} times over")
        root = measure.copies_tree(tree, copies, scratch)
        files = len(measure.tracked_sources(root))
        many = {}
        for n in (cpus, 1):
            samples = []
            for _ in range(3):
                samples.append(time_v([tool, "--dry-run", "-j", str(n)], root))
            many[n] = medians(samples)
            many[n]["peak_kib"] = max(s["peak_kib"] for s in samples)
    return {"cpus": cpus, "rounds": rounds, "counts": counts, "times": times, "cpu": cpu, "loads": loads,
            "counters": per_jobs, "window": window, "copies": copies, "copies_files": files, "many": many}


def figures(m):
    cpus = m["cpus"]
    wall = {name: statistics.median(t) for name, t in m["times"].items()}
    cpu = {name: statistics.median(c) for name, c in m["cpu"].items()}
    j1, jn, side = wall["-j 1"], wall[f"-j {cpus}"], wall[f"{cpus} x -j 1"]
    serial, parallel = fit_serial([(n, wall[f"-j {n}"]) for n in m["counts"]])
    many = m["many"]
    return {
        "cpus": cpus, "wall": wall, "cpu": cpu, "counters": m["counters"],
        "load_min": min(m["loads"]), "load_max": max(m["loads"]),
        "samples": len(m["times"]["-j 1"]), "rounds": m["rounds"],
        "side_s": side, "side_per_tree_s": side / cpus,
        "efficiency": side / (cpus * jn),
        "cpu_ratio": cpu[f"-j {cpus}"] / cpu["-j 1"],
        "serial_s": serial, "parallel_s": parallel, "window": m["window"],
        "copies": m["copies"], "copies_files": m["copies_files"],
        "many_n": many[cpus], "many_1": many[1],
        "many_peak_mib": many[cpus]["peak_kib"] * 1024 / MIB,
        "many_1_peak_mib": many[1]["peak_kib"] * 1024 / MIB,
        "j1_s": j1,
        # What N independent runs cost each, against one run alone: the machine's own share
        # of any growth in CPU time.
        "side_cpu_ratio": cpu[f"{cpus} x -j 1"] / cpus / cpu["-j 1"],
        "faults_per_worker": (m["counters"][cpus]["faults"] - m["counters"][1]["faults"])
        / max(1, cpus - 1),
        "many_mib_per_worker": (many[cpus]["peak_kib"] - many[1]["peak_kib"]) / 1024
        / max(1, cpus - 1),
    }


def rows(f):
    cpus, wall, cpu, counters = f["cpus"], f["wall"], f["cpu"], f["counters"]
    out = []
    for n in sorted(counters, key=int):  # keys are text once kept as JSON
        name = f"-j {n}"
        c = counters[n]
        out.append((f"`{name}`", f"{wall[name] * 1e3:.1f} ms",
                    f"{wall['-j 1'] / wall[name]:.2f}x", f"{cpu[name] * 1e3:.0f} ms",
                    f"{cpu[name] / cpu['-j 1']:.2f}x", f"{c['faults']:,}", f"{c['switches']:,}",
                    f"{c['peak_kib'] / 1024:.1f} MiB"))
    side = f"{cpus} x -j 1"
    out.append((f"{cpus} independent `-j 1` runs side by side, each on the whole tree",
                f"{wall[side] * 1e3:.0f} ms for {cpus} trees ({f['side_per_tree_s'] * 1e3:.1f} "
                "ms a tree)", "", f"{cpu[side] * 1e3:.0f} ms", "", "", "", ""))
    for n, key in ((cpus, "many_n"), (1, "many_1")):
        m = f[key]
        out.append((f"the tree {f['copies']} times over ({f['copies_files']:,} files), "
                     f"`-j {n}`", f"{m['wall_s'] * 1e3:.0f} ms", "", f"{m['cpu_s'] * 1e3:.0f} ms",
                     "", f"{m['faults']:,}", f"{m['switches']:,}",
                     f"{m['peak_kib'] / 1024:.1f} MiB"))
    return out


HEADER = ["run (dry, page cache warm)", "wall clock", "speed-up", "CPU time", "CPU against -j 1",
          "page faults", "context switches", "peak memory"]


def targets(f, front_cpu_mb_s=None):
    n = f["cpus"]
    out = [
        (f"-j {n} has >= 75% of the throughput of {n} independent -j 1 runs",
         f"{f['efficiency'] * 100:.0f}% ({f['wall'][f'-j {n}'] * 1e3:.1f} ms against "
         f"{f['side_per_tree_s'] * 1e3:.1f} ms a tree)", f["efficiency"] >= 0.75),
        (f"CPU time at -j {n} <= 1.15x that at -j 1", f"{f['cpu_ratio']:.2f}x",
         f["cpu_ratio"] <= 1.15),
        (f"peak memory at -j {n} on the tree {f['copies']} times over <= 48 MiB",
         f"{f['many_peak_mib']:.1f} MiB (-j 1: {f['many_1_peak_mib']:.1f} MiB)",
         f["many_peak_mib"] <= 48),
        serial_target(f),
    ]
    if front_cpu_mb_s is not None:
        out.append(("front end >= 350 MB/s a core", f"{front_cpu_mb_s:.0f} MB/s",
                    front_cpu_mb_s >= 350))
    return out


def serial_target(f):
    w = f["window"]
    if w is None:
        return ("serial part of a run <= 8 ms", f"S = {f['serial_s'] * 1e3:.1f} ms of T(n) = S + "
                "P/n (no perf for a direct figure)", f["serial_s"] <= 0.008)
    total = w["before_ms"] + w["after_ms"]
    return ("serial part of a run <= 8 ms",
            f"{total:.1f} ms: {w['before_ms']:.1f} ms before the first worker runs, "
            f"{w['after_ms']:.1f} ms after the last (S = {f['serial_s'] * 1e3:.1f} ms of "
            "T(n) = S + P/n)", total <= 8)


def projection(f):
    """(cores, T(n) = S + P/n, throughput against n independent runs): each independent run is
    taken to last, on a machine whose every core is busy, what one lasted here beside the
    others, so n of them give a tree every side_s / n."""
    out = []
    for n in (8, 16, 64):
        t = f["serial_s"] + f["parallel_s"] / n
        out.append((n, t, (f["side_s"] / n) / t))
    return out
