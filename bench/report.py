# Turns the measurements into figures, checks them against the targets, prints a table and
# writes docs/performance.md.
import statistics
import textwrap

from bench_tree import CORPUS_ROOT, MAX_LITERALS_PER_STRUCT

import scaling
from measure import FLOOR_COMMAND as FLOOR

MIB = 2**20


def median_of(values):
    return statistics.median(values) if values else float("nan")


def front_end_figure(rounds, key):
    return median_of([r[key] for r in rounds])


def amdahl(f):
    """Projected wall clock at N workers from -j 1 and -j 2: T(N) = S + P / N, with S and P
    solved from the two; the floor (listing and reading on one thread) bounds it from below."""
    p = 2 * (f["j1_s"] - f["j2_s"])
    s = f["j1_s"] - p
    rows = []
    for n in (8, 16, 64):
        projected = s + p / n
        rows.append((n, projected, projected / f["floor_s"],
                     1 / (f["serial_share"] + (1 - f["serial_share"]) / n)))
    return {"serial_s": s, "parallel_s": p, "rows": rows}


def jobs_figures(jobs, serial, large, largest_bytes):
    out = {}
    j1, j2 = median_of(jobs["times"]["-j 1"]), median_of(jobs["times"]["-j 2"])
    pairs = [a / b for a, b in zip(jobs["times"]["-j 1"], jobs["times"]["-j 2"])]
    out.update({"j1_s": j1, "j2_s": j2, "j_speedup": j1 / j2,
                "j_speedup_pairs": (min(pairs), max(pairs)) if pairs else (float("nan"),) * 2,
                "j1_cpu_s": median_of(jobs["cpu"]["-j 1"]),
                "j2_cpu_s": median_of(jobs["cpu"]["-j 2"])})
    default = serial["default"] or {"main": float("nan"), "git": float("nan"),
                                    "workers": float("nan"), "samples": 0}
    out.update({"serial_share": default["main"], "serial_git_share": default["git"],
                "serial_samples": default["samples"]})
    out["large"] = None
    if large:
        c, crates = large["copies"], large["crates"]
        out["large"] = {
            "copies": c["copies"], "files": c["files"],
            "single_s": c["once"]["wall_s"], "copies_s": c["many"]["wall_s"],
            "single_peak_mib": c["once"]["peak_kib"] * 1024 / MIB,
            "copies_peak_mib": c["many"]["peak_kib"] * 1024 / MIB,
            "linearity": c["many"]["wall_s"] / (c["once"]["wall_s"] * c["copies"]),
            "limit_mib": 32 + 4 * largest_bytes / MIB,
            "crates": crates and {
                "files": crates["files"], "mb": crates["bytes"] / 1e6,
                "wall_s": crates["wall_s"], "left_out": crates["left_out"],
                "peak_mib": crates["peak_kib"] * 1024 / MIB,
                "limit_mib": 32 + 4 * crates["largest"] / MIB,
                "largest_mib": crates["largest"] / MIB}}
    return out


def figures(manifest, timed, rustc, peak_kib, big, big_pair, all_edited, jobs, serial, large):
    summary = manifest["summary"]
    times, cpu, front = timed["times"], timed["cpu"], timed["front_end"]
    floor, tool = median_of(times["floor"]), median_of(times["prune_fields"])
    rustc_parse_cpu = rustc["cpu_seconds"] - rustc["processes"] * rustc["startup_cpu_seconds"]
    return {
        "samples": len(times["floor"]),
        "floor_s": floor, "floor_min_s": min(times["floor"]),
        "floor_cpu_s": median_of(cpu["floor"]),
        "tool_s": tool, "tool_min_s": min(times["prune_fields"]),
        "tool_cpu_s": median_of(cpu["prune_fields"]),
        "tool_ratio": tool / floor,
        "tool_min_ratio": min(times["prune_fields"]) / min(times["floor"]),
        "tool_cpu_ratio": median_of(cpu["prune_fields"]) / median_of(cpu["floor"]),
        "tool_mb_s": summary["bytes"] / tool / 1e6,
        "lex_mb_s": front_end_figure(front["lex"], "mb_per_s"),
        "per_file_mb_s": front_end_figure(front["per_file"], "mb_per_s"),
        "per_file_cpu_mb_s": front_end_figure(front["per_file"], "cpu_mb_per_s"),
        "lex_cpu_mb_s": front_end_figure(front["lex"], "cpu_mb_per_s"),
        "front_mb_s": front_end_figure(front["front_end"], "mb_per_s"),
        "front_lines_s": front_end_figure(front["front_end"], "lines_per_s"),
        "front_cpu_mb_s": front_end_figure(front["front_end"], "cpu_mb_per_s"),
        "front_cpu_lines_s": front_end_figure(front["front_end"], "cpu_lines_per_s"),
        "front_best_mb_s": summary["bytes"] / min(r["best_s"] for r in front["front_end"]) / 1e6,
        "rustc_mb_s": rustc["bytes"] / rustc["seconds"] / 1e6,
        "rustc_cpu_mb_s": rustc["bytes"] / rustc_parse_cpu / 1e6,
        "rustc_startup_ms": rustc["startup_seconds"] * 1e3,
        "ours_sample_mb_s": rustc["ours_mb_per_s"],
        "ours_sample_cpu_mb_s": rustc["ours_cpu_mb_per_s"],
        "peak_mib": peak_kib * 1024 / MIB,
        "peak_limit_mib": 32 + 4 * summary["largest_file_bytes"] / MIB,
        "big_file_mib": big[0] / MIB, "big_peak_mib": big[1] * 1024 / MIB,
        "big_limit_mib": 32 + 4 * big[0] / MIB,
        "big_pair_peak_mib": big_pair[1] * 1024 / MIB,
        "edited_files": all_edited[0], "edited_largest_mib": all_edited[1] / MIB,
        "edited_peak_mib": all_edited[2] * 1024 / MIB,
        "edited_limit_mib": 32 + 4 * all_edited[1] / MIB,
        "load_min": min(timed["loads"]), "load_max": max(timed["loads"]),
        **jobs_figures(jobs, serial, large, summary["largest_file_bytes"]),
    }


def targets(f):
    """(target, measured, holds) rows. The front end's speed on one core is its thread's CPU
    time, since on a shared machine the wall clock also counts other processes' turns."""
    return [
        ("front end >= 250 MB/s on one core", f"{f['front_cpu_mb_s']:.0f} MB/s",
         f["front_cpu_mb_s"] >= 250),
        ("front end >= 8M lines/s", f"{f['front_cpu_lines_s'] / 1e6:.2f}M lines/s",
         f["front_cpu_lines_s"] >= 8e6),
        ("end to end <= 1.3x the floor, default -j",
         f"{f['tool_ratio']:.2f}x (fastest runs {f['tool_min_ratio']:.2f}x, CPU time "
         f"{f['tool_cpu_ratio']:.2f}x)", f["tool_ratio"] <= 1.3),
        ("-j 2 >= 1.85x as fast as -j 1",
         f"{f['j_speedup']:.2f}x (round pairs {f['j_speedup_pairs'][0]:.2f}x to "
         f"{f['j_speedup_pairs'][1]:.2f}x)", f["j_speedup"] >= 1.85),
        ("serial part <= 5% of the run's CPU time",
         f"{f['serial_share'] * 100:.1f}% (git, which it waits for: "
         f"{f['serial_git_share'] * 100:.1f}%)", f["serial_share"] <= 0.05),
        ("peak memory <= 32 MiB + 4x the largest file",
         f"{f['peak_mib']:.1f} MiB (limit {f['peak_limit_mib']:.1f} MiB)",
         f["peak_mib"] <= f["peak_limit_mib"]),
        ("the same on one file 4x the tree's largest",
         f"{f['big_peak_mib']:.1f} MiB (limit {f['big_limit_mib']:.1f} MiB)",
         f["big_peak_mib"] <= f["big_limit_mib"]),
        ("the same on two such files",
         f"{f['big_pair_peak_mib']:.1f} MiB (limit {f['big_limit_mib']:.1f} MiB)",
         f["big_pair_peak_mib"] <= f["big_limit_mib"]),
        ("the same on a tree where every file is rewritten",
         f"{f['edited_peak_mib']:.1f} MiB (limit {f['edited_limit_mib']:.1f} MiB)",
         f["edited_peak_mib"] <= f["edited_limit_mib"]),
    ] + large_targets(f["large"])


def large_targets(large):
    if not large:
        return []
    rows = [
        (f"the same on {large['copies']} copies of the tree ({large['files']:,} files)",
         f"{large['copies_peak_mib']:.1f} MiB (limit {large['limit_mib']:.1f} MiB)",
         large["copies_peak_mib"] <= large["limit_mib"]),
        ("time grows linearly with the tree (copies against once, per copy, <= 1.2x)",
         f"{large['linearity']:.2f}x", large["linearity"] <= 1.2),
    ]
    crates = large["crates"]
    if crates:
        rows.append((f"the same on all the crate sources ({crates['files']:,} files)",
                     f"{crates['peak_mib']:.1f} MiB (limit {crates['limit_mib']:.1f} MiB)",
                     crates["peak_mib"] <= crates["limit_mib"]))
    return rows


def results_rows(f, rustc):
    """(what, wall clock, CPU time, note) rows of the main table."""
    return [
        ("floor: list + read every tracked file, fresh copy each run",
         f"{f['floor_s'] * 1e3:.0f} ms (fastest {f['floor_min_s'] * 1e3:.0f})",
         f"{f['floor_cpu_s'] * 1e3:.0f} ms", "1.0x"),
        ("prune_fields end to end, fresh copy each run",
         f"{f['tool_s'] * 1e3:.0f} ms (fastest {f['tool_min_s'] * 1e3:.0f})",
         f"{f['tool_cpu_s'] * 1e3:.0f} ms",
         f"{f['tool_ratio']:.2f}x the floor, {f['tool_mb_s']:.0f} MB/s"),
        ("front end in memory: lex + parse + walk",
         f"{f['front_mb_s']:.0f} MB/s (best pass {f['front_best_mb_s']:.0f})",
         f"{f['front_cpu_mb_s']:.0f} MB/s", f"{f['front_cpu_lines_s'] / 1e6:.2f}M lines/s"),
        ("lexer alone, in memory", f"{f['lex_mb_s']:.0f} MB/s", f"{f['lex_cpu_mb_s']:.0f} MB/s",
         ""),
        ("per file as the tool does it, in memory (a tree only where a type is named)",
         f"{f['per_file_mb_s']:.0f} MB/s", f"{f['per_file_cpu_mb_s']:.0f} MB/s", ""),
        (f"rustc's parser, {rustc['bytes'] / 1e6:.1f} MB sample ({rustc['files']} files)",
         f"{f['rustc_mb_s']:.1f} MB/s", f"{f['rustc_cpu_mb_s']:.1f} MB/s",
         f"CPU figure without its start-up ({f['rustc_startup_ms']:.0f} ms wall)"),
        ("our front end on that sample", f"{f['ours_sample_mb_s']:.0f} MB/s",
         f"{f['ours_sample_cpu_mb_s']:.0f} MB/s",
         f"{f['ours_sample_cpu_mb_s'] / f['rustc_cpu_mb_s']:.1f}x rustc's parser"),
        ("prune_fields peak memory (max RSS)", f"{f['peak_mib']:.1f} MiB", "",
         f"limit {f['peak_limit_mib']:.1f} MiB"),
        (f"the same, one {f['big_file_mib']:.1f} MiB file (the largest, 4 times)",
         f"{f['big_peak_mib']:.1f} MiB", "", f"limit {f['big_limit_mib']:.1f} MiB"),
        ("the same, two such files",
         f"{f['big_pair_peak_mib']:.1f} MiB", "", f"limit {f['big_limit_mib']:.1f} MiB"),
        (f"the same, {f['edited_files']} files all rewritten (largest "
         f"{f['edited_largest_mib']:.2f} MiB)",
         f"{f['edited_peak_mib']:.1f} MiB", "", f"limit {f['edited_limit_mib']:.1f} MiB"),
        ("prune_fields -j 1, fresh copy each run", f"{f['j1_s'] * 1e3:.0f} ms",
         f"{f['j1_cpu_s'] * 1e3:.0f} ms", ""),
        ("prune_fields -j 2, fresh copy each run", f"{f['j2_s'] * 1e3:.0f} ms",
         f"{f['j2_cpu_s'] * 1e3:.0f} ms", f"{f['j_speedup']:.2f}x as fast as -j 1"),
        ("main thread's share of the CPU time (default -j)", "",
         f"{f['serial_share'] * 100:.1f}%", f"git {f['serial_git_share'] * 100:.1f}%, "
         f"{f['serial_samples']} samples"),
    ] + large_rows(f["large"])


def large_rows(large):
    if not large:
        return []
    rows = [("prune_fields on the tree, once", f"{large['single_s'] * 1e3:.0f} ms", "",
             f"peak {large['single_peak_mib']:.1f} MiB"),
            (f"prune_fields on {large['copies']} copies ({large['files']:,} files)",
             f"{large['copies_s'] * 1e3:.0f} ms", "",
             f"peak {large['copies_peak_mib']:.1f} MiB; {large['linearity']:.2f}x linear")]
    crates = large["crates"]
    if crates:
        rows.append((f"prune_fields on all crate sources ({crates['files']:,} files, "
                     f"{crates['mb']:.0f} MB)", f"{crates['wall_s'] * 1e3:.0f} ms", "",
                     f"peak {crates['peak_mib']:.1f} MiB (largest file "
                     f"{crates['largest_mib']:.2f} MiB)"))
    return rows


def print_table(f, rustc, checks):
    rows = [("", "wall clock", "CPU time", "")] + results_rows(f, rustc)
    widths = [max(len(row[i]) for row in rows) for i in range(3)]
    print()
    for row in rows:
        print("  ".join(cell.ljust(width) for cell, width in zip(row, widths)) + "  " + row[3])
    print()
    for target, measured, holds in targets(f):
        print(f"{'HOLDS' if holds else 'MISSED':<7}{target}: {measured}")
    print(f"checks: first run '{checks['first_run']}' (expected '{checks['first_run_expected']}'),"
          f" second run '{checks['second_run']}', edited files rustc rejects: "
          f"{len(checks['edited_rejected_by_rustc'])}")


def markdown_table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(str(cell) for cell in row) + " |" for row in rows]
    return "\n".join(lines)


def paragraph(text):
    return textwrap.fill(" ".join(text.split()), 100)


def bullet(text):
    return textwrap.fill(" ".join(text.split()), 100, initial_indent="- ", subsequent_indent="  ")


def tree_section(manifest):
    s, h, st = manifest["summary"], manifest["hits"], manifest["stats"]
    renamed = st["renamed_structs"]
    return "## The tree\n\n" + paragraph(f"""
{s['bytes'] / 1e6:.1f} MB of real Rust in {s['files']} files and {s['lines']:,} lines:
{s['crates']['crates']} crates under `crates/` and {s['crates']['device']} under `device/`, whole
crates (their `.rs` files) taken in a seeded random order from Debian's crate sources in
`{CORPUS_ROOT}`, one version of each. rustc's parser accepts every file (it rejected
{st['files_rejected_by_rustc']} of those crates' files, which were left out). The largest file
is `{s['largest_file']}` ({s['largest_file_bytes'] / 1e6:.2f} MB).""") + "\n\n" + paragraph(f"""
So that the tool has work, in {st['renamed_crates']} crates the struct built by the most struct
literals (at most {MAX_LITERALS_PER_STRUCT}: more means a generated table) was renamed, as a
whole word across its crate, to `MidRegion`, and the next one to `MidOperation`
({renamed['MidRegion']} and {renamed['MidOperation']} structs), together with the two fields of
each that its literals initialize most, to the field names the tool deletes. rustc parsed every
renamed file again; renames it refused: {st['renames_dropped_by_rustc']}. The removal table then
reaches {h['definitions']} struct definitions ({h['removed_fields']} field declarations) and
{h['literals']} struct literals ({h['removed_initializers']} initializers) in {h['files']}
files. Files that rustc accepts and our parser rejects would stop the tool, so they are left out
and listed in the tree's manifest: {len(st['rejected_by_prune_fields'])}.""") + "\n"


def method_section(tree, rustc, parameters):
    bullets = [
        f"""**Floor**: `{FLOOR}` at the top of a fresh copy of the unedited tree, made by
        hyperfine's `--prepare 'rm -rf COPY && cp -a TREE COPY && sync'` before every run, where
        TREE is the benchmark tree in the cache directory.""",
        f"""**End to end**: `prune_fields` at the top of such a fresh copy, made the same way
        before every run. Both read files just created, whose first read also updates their
        access time (the file system is mounted `relatime`); the tree itself, read many times,
        no longer pays that, so reading it would make the floor cheaper than the same work on
        the copy.""",
        f"""Both run side by side in {parameters['rounds']} rounds of hyperfine (`--warmup 1 --runs
        {parameters['runs']}`, their order swapped every other round). Wall clock: the median
        and the fastest of all runs; CPU time: the median of the rounds' mean user + system time
        (of the whole pipeline for the floor).""",
        f"""**Front end**: `front_end_bench` (`bench/front_end_bench.cpp`) reads every tracked
        file first, then times `parse_any_edition` and a walk with the edit collector over all of
        them on one thread, {parameters['front_end_repeat']} passes per round; the lexer alone
        likewise. The figures are medians over the rounds of the median pass, by the wall clock
        and by the thread's CPU time. MB are 10^6 bytes; lines are line feeds. The targets for
        one core are judged on CPU time: on a shared machine the wall clock also counts the
        turns of other processes.""",
        f"""**rustc**: `RUSTC_BOOTSTRAP=1 rustc -Z parse-crate-root-only --edition E FILE` on
        {rustc['files']} files sampled from the tree, each nested as an inline module
        (`mod bench_file_N {{ .. }}`) in one file per edition ({rustc['processes']} files,
        {rustc['bytes'] / 1e6:.1f} MB), median of three runs each, less its start-up (the median
        over an empty file). `front_end_bench` times our front end on the same files as they
        are.""",
        """**Peak memory**: `/usr/bin/time -v prune_fields` on fresh copies, the largest "Maximum
        resident set size" of three runs. MiB are 2^20 bytes. To see how it grows with file
        size, once more on a tree of one file: the largest file followed by three copies of it,
        each nested as an inline module; and on a tree of two such files (a file larger than the
        budget of 4 MB of file text in flight is read and pruned alone). Then on a tree where every file is rewritten,
        so that memory a file keeps after it is done would add up: four directories each holding
        every file the tool edits in the benchmark tree, each as eight copies of itself (the later
        ones nested as inline modules); the tool must rewrite them all.""",
        f"""**Job counts**: `prune_fields -j 1` and `prune_fields -j 2` side by side on fresh
        copies, in {parameters['rounds']} alternating rounds of hyperfine as above; the speed-up
        is the ratio of the medians, with the range of the rounds' ratios beside it.""",
        """**Serial part**: `perf record -F 9999 -e task-clock` over three runs at the default
        `-j` on fresh copies, the samples counted by thread name: the main thread
        (`prune_fields`, which lists, consumes the results and writes) against the workers
        (`prune-worker`, which also check the links) and git.""",
        """**Large trees**: the benchmark tree copied many times into one working tree (copy k
        under `crates/cNN/` and `device/cNN/`), and every `.rs` file of the crate
        sources in `/usr/share/cargo/registry` under `crates/` of a scratch working tree (files
        our parser rejects left untracked, since one would stop the run). `/usr/bin/time -v
        prune_fields` at the default `-j`, three runs each (`git checkout -- .` between them),
        the median wall clock and the largest peak.""",
        """**Checks**: on a fresh copy the tool must print `updated N files` for the N files the
        removal table reaches, then `updated 0 files` when run again, and rustc must accept every
        file it edited.""",
    ]
    return "## How each figure is taken\n\n" + "\n".join(map(bullet, bullets)) + "\n"


def machine_section(machine, f, date, revision):
    speed = f", up to {machine['max_mhz']} MHz" if machine["max_mhz"] != "?" else ""
    return "## Results\n\n" + paragraph(f"""
prune_fields as of {revision}, measured {date} on {machine['cpu']} ({machine['cpus']} CPUs,
{machine['threads_per_core']} thread per core{speed}), {machine['memory_gib']} GiB of
memory, {machine['kernel']}; {machine['compiler']}, Release build; {machine['rustc']};
{machine['hyperfine']};
{machine['git']}. The machine is shared with other developers: the 1-minute load average was
between {f['load_min']:.1f} and {f['load_max']:.1f} during the rounds, so figures are medians
over {f['samples']} runs, with CPU time beside the wall clock.""") + "\n"


def scaling_section(f):
    a = amdahl(f)
    rows = [(n, f"{t * 1e3:.0f} ms", f"{ratio:.2f}x", f"{speedup:.1f}x")
            for n, t, ratio, speedup in a["rows"]]
    # Where S + P/N meets the floor.
    floor_n = (a["parallel_s"] / (f["floor_s"] - a["serial_s"])
               if f["floor_s"] > a["serial_s"] else None)
    crossing = ("Beyond these the" if floor_n is None
                else "Already at the cores measured here the" if floor_n < 2
                else f"From about {floor_n:.0f} cores the")
    return "## More cores\n\n" + paragraph(f"""
From -j 1 ({f['j1_s'] * 1e3:.0f} ms) and -j 2 ({f['j2_s'] * 1e3:.0f} ms), a run is
T(N) = S + P/N with S = {a['serial_s'] * 1e3:.0f} ms that no worker shortens (git's listing, the
start of the process, what the main thread does) and P = {a['parallel_s'] * 1e3:.0f} ms shared
by the workers. From the main thread's share of the CPU time
({f['serial_share'] * 100:.1f}%), Amdahl's law bounds the speed-up on N cores by
1 / (s + (1 - s) / N).""") + "\n\n" + markdown_table(
        ["cores", "projected wall clock", "against the floor", "Amdahl bound on speed-up"],
        rows) + "\n\n" + paragraph(f"""
{crossing} floor takes
over: listing and reading the files, done here by git and cat on one thread, is then the
longer part, and what remains is the kernel's time to read the files and the serial start. To
check the projection on a bigger machine, run `bench/run` there and, on the same tree,
`hyperfine --prepare 'rm -rf COPY && cp -a TREE COPY && sync' 'cd COPY && prune_fields -j N'` for
N = 1, 2, 4, ... up to the core count: the measured T(N) should follow S + P/N until it meets
the floor, and `perf record -e task-clock` over a run, reported by thread name (`--sort comm`:
prune-worker, prune_fields), gives the serial share directly.""") + "\n"


def targets_summary(f):
    rows = targets(f)
    held = [target for target, _, ok in rows if ok]
    missed = [target for target, _, ok in rows if not ok]
    verb = "holds" if len(held) == 1 else "hold"
    text = (f"In short: {len(held)} of the {len(rows)} {verb}"
            + (f" ({'; '.join(held)})" if held else "") + "; "
            + (f"missed: {'; '.join(missed)}." if missed else "none is missed."))
    return paragraph(text)


def checks_line(checks):
    verdict = "passed" if checks["ok"] else "FAILED"
    return paragraph(f"Checks {verdict}: the first run printed `{checks['first_run']}` (expected "
                     f"`{checks['first_run_expected']}`), the second `{checks['second_run']}`; "
                     f"rustc rejects {len(checks['edited_rejected_by_rustc'])} of the "
                     f"{checks['edited_files']} edited files.") + "\n"


def jobs_section(s, front_cpu_mb_s):
    """The runs at 1, 2, 4, 8 and N jobs, N independent runs, the tree many times over; the
    targets on them and the projection to more cores."""
    n = s["cpus"]
    target_rows = [(t, m, "holds" if ok else "**missed**")
                   for t, m, ok in scaling.targets(s, front_cpu_mb_s)]
    projected = [(cores, f"{t * 1e3:.1f} ms", f"{eff * 100:.0f}%")
                 for cores, t, eff in scaling.projection(s)]
    return "## Every core\n\n" + paragraph(f"""
Dry runs on the benchmark tree with the page cache warm, N = {n} (the CPUs this process may
use), in {s['rounds']} alternating rounds of hyperfine ({s['samples']} runs of each); the load
average of the shared machine was between {s['load_min']:.1f} and {s['load_max']:.1f}. Wall clock
and CPU time are medians; page faults, context switches and peak memory are the medians of
three runs under `/usr/bin/time -v` (the peak, the largest). The {n} independent runs are
started at once and timed together: what the machine gives processes that share nothing.
""") + "\n\n" + markdown_table(scaling.HEADER, scaling.rows(s)) + "\n\n" + markdown_table(
        ["target", "measured", "verdict"], target_rows) + "\n\n" + paragraph(f"""
A run is T(n) = S + P/n with S = {s['serial_s'] * 1e3:.1f} ms and P = {s['parallel_s'] * 1e3:.0f}
ms fitted to the runs above (least squares over 1/n). On more cores, with each independent run
taking what one took here beside the others:""") + "\n\n" + markdown_table(
        ["cores", "projected -j n", "throughput against n independent runs"], projected) + (
        "\n\n" + paragraph(f"""
What stands between the targets and this machine. CPU time: {n} independent runs cost
{s['side_cpu_ratio']:.2f}x a lone run's CPU time each, so the machine itself takes little of the
{s['cpu_ratio']:.2f}x that -j {n} costs against -j 1; the rest is the process's. Each worker
beyond the first adds about {s['faults_per_worker']:.0f} page faults (first touches of its heap
arena, which serves the arrays under 64 KiB, and of its stack), and in one process an unmapped
or trimmed page is flushed from every core that runs one of its threads. Throughput: the
serial part S is git's listing (3 ms on this tree), the start of the workers and of the
process, the warnings gathered over the run and the end of the workers; the fitted S also holds
what the workers lose to one another (an uneven end, the budget where large files come
together), and S/(S + P/n) of a run at n jobs is time the other cores wait. Memory: on the tree {s['copies']} times over each worker
beyond the first adds {s['many_mib_per_worker']:.1f} MiB to the peak: its heap arena and stack,
and its share of the budget (256 KB of file text in flight, about 2 MiB while parsed), which
keeps the workers busy where large files come together.""") + "\n")


def write_document(path, manifest, f, rustc, checks, machine, parameters, profile,
                   scaled=None):
    date = parameters["date"]
    target_rows = [(t, m, "holds" if ok else "**missed**") for t, m, ok in targets(f)]
    parts = [
        "# Performance\n\n" + paragraph("""How fast prune_fields rewrites a large tree of real
        Rust, against the cost of merely listing and reading its files. `bench/run` measures it
        and writes this file: rerun it rather than edit the figures.""") + "\n",
        RUNNING,
        tree_section(manifest),
        machine_section(machine, f, date, parameters["revision"]),
        markdown_table(["what", "wall clock", "CPU time", "note"], results_rows(f, rustc)) + "\n",
        checks_line(checks),
        "## Targets\n\n" + markdown_table(["target", "measured", "verdict"], target_rows) + "\n",
        targets_summary(f) + "\n",
        *([jobs_section(scaled, f["front_cpu_mb_s"])] if scaled else []),
        scaling_section(f),
        method_section(parameters["tree"], rustc, parameters),
        CHANGE_COST,
        ALLOCATOR_SETTINGS,
    ]
    if profile:
        parts.append("## Where the front end spends its time\n\n`perf record` over "
                     "`front_end_bench --front-end-only` on the whole tree, self time by "
                     "function\n(`main` is the benchmark reading the files):\n\n```\n" +
                     profile + "\n```\n")
    with open(path, "w") as out:
        out.write("\n".join(parts))


CHANGE_COST = """## What a change costs, in instructions

On a machine shared with other work two timed runs differ by more than a small change costs, so
a change is weighed by the instructions callgrind counts, which other work does not disturb:

```sh
bench/instructions BEFORE/prune_fields AFTER/prune_fields                 # a real run, -j 1
bench/instructions BEFORE/prune_fields AFTER/prune_fields -- --dry-run -j 1
```

runs each binary once under `valgrind --tool=callgrind` on the benchmark tree (a real run on a
fresh copy of it) and prints both counts and the difference. The warnings at the end of a run
and the note on what is left (the facts each worker gathers with a file's edits, merged in
listing order) cost 2.38% more instructions in a real run, 2.36% in a dry run and 1.00% with
`--leftovers`, against commit cafd37a, the last one without them. Counting the field accesses
too, which takes a syntax tree for every file that names a field but no type, cost about 8% more
CPU time in paired runs, so the note leaves them to `--leftovers`.
"""


ALLOCATOR_SETTINGS = """## Allocator settings tried

Whether glibc's allocator, set once at start (`mallopt`), or a smaller share of the memory budget
for each worker (`bytes_per_worker`, 256 KB) takes the extra CPU time and memory of many workers
away: dry runs at `-j 15` on the tree 10 times over (58,490 files), measured 2027-01-05 on the
machine above with the 1-minute load average between 7 and 13 (other developers' work), so only
differences well beyond a few per cent count. Peak memory (median and largest), page faults,
voluntary context switches and CPU time are medians of 12 alternating runs under `/usr/bin/time
-v`; the wall clock is the median of 6 alternating rounds of hyperfine (4 runs each), against the
same binary with nothing changed; "tree" is the CPU time at `-j 15` on the benchmark tree itself
(6 rounds of 10 runs), against the same. At `-j 1` no variant moved the wall clock or the CPU
time by more than 1.7% (190-193 ms), as none touches what one thread does.

| variant | peak memory | page faults | voluntary switches | CPU time | wall clock | tree CPU |
|---|---|---|---|---|---|---|
| as it is (`M_MMAP_THRESHOLD` 4 MiB, `M_TRIM_THRESHOLD` 16 MiB) | 64.4 MiB (66.1) | 20,452 | 1,667 | 2.58 s | 1.00x | 1.00x |
| `M_ARENA_MAX` 1 | 58.1 MiB (60.5) | 19,364 | 165,173 | 5.04 s | 2.9x | |
| `M_ARENA_MAX` 4 | 59.5 MiB (62.3) | 19,585 | 24,518 | 2.97 s | 1.28x | |
| `M_ARENA_MAX` 8 | 61.6 MiB (64.2) | 19,935 | 7,502 | 2.63 s | 1.10x | 1.07x |
| `M_TRIM_THRESHOLD` 64 MiB | 64.6 MiB (69.0) | 20,614 | 1,682 | 2.47 s | 0.96x | 1.02x |
| `M_TOP_PAD` 1 MiB | 63.1 MiB (67.8) | 20,032 | 1,445 | 2.43 s | 1.03x | 1.02x |
| `M_MMAP_THRESHOLD` 256 KiB | 63.8 MiB (66.7) | 21,110 | 1,602 | 2.50 s | 1.10x | 1.03x |
| `M_MMAP_THRESHOLD` 16 MiB | 64.6 MiB (65.6) | 20,299 | 1,556 | 2.49 s | | |
| `bytes_per_worker` 0 | 60.9 MiB (62.3) | 19,833 | 2,440 | 2.54 s | 1.25x | 1.01x |
| `bytes_per_worker` 64 KB | 60.4 MiB (62.5) | 19,396 | 2,306 | 2.47 s | 1.18x | 1.00x |
| `bytes_per_worker` 128 KB | 62.3 MiB (63.9) | 19,614 | 1,862 | 2.43 s | 1.17x | |

None is kept. The page faults hardly move with any setting: the 8,000 that `-j 15` adds to `-j 1`
are first touches of what each worker holds at once (its share of the pool blocks, its own heap of
arrays under 64 KiB, its stack), not memory the allocator gives back and touches again; trimming
is already off below 16 MiB. Fewer arenas than workers save 3-6 MiB, the heaps of the threads that
now share one, and pay for it in the arena locks: context switches grow four- to a hundredfold, and
CPU time with them. A smaller `bytes_per_worker` saves 2-4 MiB but makes the run 17-25% longer on the
tree 10 times over, where large files come together; on the benchmark tree itself its CPU
time stays the same. `GLIBC_TUNABLES=glibc.malloc.hugetlb=1` (which a program cannot set for itself) took
2,700 faults off but no CPU time. At the peak of such a run (66.5 MiB by `/proc/PID/smaps`),
pool blocks held about 16 MiB (5-8 MiB at `-j 1`), the workers' own heaps about 0.9 MiB
each, and the huge-page arrays of the largest files about 24 MiB (20 MiB at `-j 1`):
the memory target is a matter of what the pool keeps and of how many large files are in flight
together, not of allocator settings.
"""


RUNNING = """## Running it

```sh
apt-get install -y hyperfine          # and the crate sources: tools/fidelity/packages.txt
bench/run                             # build, reuse or build the tree, measure, rewrite this file
bench/run --rounds 7 --runs 3         # more samples on a busy machine
bench/run --profile                   # also record where the front end spends its time (perf)
bench/run --commit HEAD               # measure a commit rather than the working tree
```

It builds `prune_fields`, `syntax_check` and `front_end_bench` in `build-bench/` (Release,
`-j2`; with `--commit`, from an export of that commit in `build-bench-commit/`), and keeps the
benchmark tree in `${XDG_CACHE_HOME:-$HOME/.cache}/prune_fields/bench-tree` (`--cache-dir`),
rebuilding it only when its
parameters change or it was modified. It needs python3 (standard library only), cmake, ninja,
git, hyperfine, `/usr/bin/time`, rustc (unstable options unlocked with `RUSTC_BOOTSTRAP=1`) and
perf (for the serial share and `--profile`; without it the serial share is left out).
rustc's verdicts come from the cache the fidelity harness and the fuzz scripts share
(`${XDG_CACHE_HOME:-$HOME/.cache}/prune_fields/rustc.sqlite`) and, for text it has not seen,
from rustc itself, which adds them there. `bench/run --help` lists the options.
"""
