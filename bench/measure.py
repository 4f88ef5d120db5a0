#!/usr/bin/env python3
"""Times the conversions of bench/run against the I/O floor and prints one table.

Every command runs once to warm up, then RUNS times; the commands take turns
round by round, so a change in the machine's load touches all of them alike.
Each run's wall time is measured around it; its CPU time (user and system) and
peak resident memory come from its own wait4().
"""
import argparse
import os
import statistics
import subprocess
import time

MIB = 1024 * 1024
LAYOUTS = {
    "current": {"base": "zandrel5", "switches": []},
    "legacy": {"base": "zandrel", "switches": ["/old"]},
}


def run_once(argv, cwd):
    """Returns (seconds, peak RSS in bytes, CPU seconds) of one run; fails on a non-zero exit."""
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        process = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=null, stderr=null)
        _, status, usage = os.wait4(process.pid, 0)
        seconds = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise SystemExit(f"{' '.join(argv)} in {cwd} exited with {process.returncode}")
    return seconds, usage.ru_maxrss * 1024, usage.ru_utime + usage.ru_stime


def machine_line():
    model = "unknown processor"
    with open("/proc/cpuinfo") as cpuinfo:
        for line in cpuinfo:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return f"{model}, {os.cpu_count()} cores"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--export", required=True, help="the zandrel-export program")
    parser.add_argument("--floor", required=True, help="the zandrel-floor program")
    parser.add_argument("--stores", required=True, help="folder with current/ and legacy/")
    parser.add_argument("--runs", type=int, default=10)
    args = parser.parse_args()
    export = os.path.abspath(args.export)
    floor = os.path.abspath(args.floor)

    commands = []  # (label, layout, argv, cwd)
    files = {}
    for layout, info in LAYOUTS.items():
        folder = os.path.join(os.path.abspath(args.stores), layout)
        index, data = info["base"] + ".idx", info["base"] + ".dat"
        files[layout] = os.path.getsize(os.path.join(folder, index)) + os.path.getsize(
            os.path.join(folder, data))
        # One conversion first: its CSV size is what the floor writes.
        run_once([export] + info["switches"], folder)
        csv_bytes = os.path.getsize(os.path.join(folder, "zandrel.csv"))
        files[layout + " csv"] = csv_bytes
        commands += [
            ("floor", layout, [floor, index, data, str(csv_bytes), "floor.csv"], folder),
            ("CSV", layout, [export] + info["switches"], folder),
            ("/dump", layout, [export] + info["switches"] + ["/dump"], folder),
        ]

    load_before = os.getloadavg()
    for _, _, argv, cwd in commands:
        run_once(argv, cwd)
    samples = {i: [] for i in range(len(commands))}
    for _ in range(args.runs):
        for i, (_, _, argv, cwd) in enumerate(commands):
            samples[i].append(run_once(argv, cwd))
    load_after = os.getloadavg()

    print(f"machine: {machine_line()}; load average {load_before[0]:.2f} before, "
          f"{load_after[0]:.2f} after; {args.runs} runs each, medians")
    for layout in LAYOUTS:
        print(f"{layout} store: {files[layout] / MIB:.1f} MiB in both files, "
              f"CSV {files[layout + ' csv'] / MIB:.1f} MiB")
    print()
    print("| run | layout | time (s) | x floor | CPU time (s) | peak memory (MiB) | beyond the files (MiB) |")
    print("|---|---|---:|---:|---:|---:|---:|")
    floors = {}
    for i, (label, layout, _, _) in enumerate(commands):
        seconds = statistics.median(s for s, _, _ in samples[i])
        memory = statistics.median(m for _, m, _ in samples[i])
        cpu = statistics.median(c for _, _, c in samples[i])
        if label == "floor":
            floors[layout] = seconds
        ratio = seconds / floors[layout]
        print(f"| {label} | {layout} | {seconds:.3f} | {ratio:.2f} | {cpu:.3f} | {memory / MIB:.1f} | "
              f"{(memory - files[layout]) / MIB:+.1f} |")


if __name__ == "__main__":
    main()
