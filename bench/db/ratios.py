#!/usr/bin/env python3
"""Runs bench_db and prints how the dataset compares with the raw loops beside it.

Usage: ratios.py [path/to/bench_db] [--strict]
With --strict the exit status is 1 when a ratio misses its goal.
"""
import json
import os
import subprocess
import sys

# (dataset benchmark, raw benchmark, what, goal or None)
PAIRS = [
    ("BM_DataSetSortDoubleDescending", "BM_RawStableSortDoubles", "sort 100k by a double, descending", 2.0),
    ("BM_DataSetSortTextLinguistic", "BM_RawStableSortTextBytes", "sort 100k names, linguistic / byte order", None),
    ("BM_DataSetFilterToggle", "BM_RawFilterLoop", "filter toggle on 100k", 3.0),
    ("BM_DataSetAppendPost", "BM_RawAppend", "append+post 100k rows, 11 fields", None),
    ("BM_DataSetAppendPostIndexed", "BM_RawAppend", "the same into a table sorted by Total", None),
    ("BM_DataSetAppendPostIndexed", "BM_DataSetAppendPost", "sorted by Total / unsorted append+post", 2.0),
]


def find_binary(args):
    for a in args:
        if not a.startswith("--"):
            return a
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(os.path.dirname(here))
    for build in sorted(os.listdir(os.path.join(root, "build"))) if os.path.isdir(os.path.join(root, "build")) else []:
        candidate = os.path.join(root, "build", build, "bench", "db", "bench_db")
        if os.path.exists(candidate):
            return candidate
    sys.exit("bench_db not found; pass its path")


def main():
    args = sys.argv[1:]
    strict = "--strict" in args
    binary = find_binary(args)
    out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_repetitions=3",
                          "--benchmark_report_aggregates_only=true"],
                         check=True, capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            times[b["run_name"]] = b["real_time"] * {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    missed = False
    for ours, raw, what, goal in PAIRS:
        ratio = times[ours] / times[raw]
        verdict = ""
        if goal is not None:
            ok = ratio <= goal
            missed |= not ok
            verdict = f"  goal <= {goal:.1f}x: {'ok' if ok else 'MISSED'}"
        print(f"{what:40s} {times[ours]:9.3f} ms vs {times[raw]:9.3f} ms  ratio {ratio:5.2f}x{verdict}")
    return 1 if (strict and missed) else 0


if __name__ == "__main__":
    sys.exit(main())
