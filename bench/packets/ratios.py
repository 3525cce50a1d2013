#!/usr/bin/env python3
"""Runs bench_packets and prints the packet ratios with their goals.

Each benchmark runs 10 times; every ratio is printed from the minimum and from the median of the
runs, and a goal is judged on the median. A run is one start of bench_packets that times each
benchmark once, so the runs of the two sides of a ratio are spread over the same stretch of time: on
a machine shared with other work, a burst of load then falls on both alike instead of on all the
runs of one benchmark. bench_packets keeps glibc from handing freed memory back
to the system, so neither side of a ratio pays page faults that a long-lived process would not.

usage: ratios.py [path/to/bench_packets] [--check] [--runs N]
  --check   exit 1 when a goal is missed
"""
import json
import os
import statistics
import subprocess
import sys

GOALS = [
    # (label, numerator, denominator, limit, "le" = ratio at most limit, "ge" = at least)
    ("XML load / pugixml parse alone", "BM_XmlPacketLoad", "BM_PugixmlParse", 2.0, "le"),
    ("XML load / pugixml parse alone, reader's options", "BM_XmlPacketLoad", "BM_PugixmlParseMinimal", 2.0, "le"),
    ("XML load / binary load", "BM_XmlPacketLoad", "BM_BinaryPacketLoad", 5.0, "ge"),
]


def main(argv):
    check = "--check" in argv
    args = [a for a in argv if a != "--check"]
    runs = 10
    if "--runs" in args:
        i = args.index("--runs")
        runs = int(args[i + 1])
        del args[i:i + 2]
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.join(here, "..", "..")
    candidates = [os.path.join(root, "build", "bench", "packets", "bench_packets"),
                  os.path.join(root, "build", "packets", "bench", "packets", "bench_packets")]
    exe = args[0] if args else next((c for c in candidates if os.path.exists(c)), candidates[0])
    if not os.path.exists(exe):
        print(f"ratios.py: bench_packets not found at {exe}; pass its path", file=sys.stderr)
        return 2
    names = sorted({n for _, a, b, _, _ in GOALS for n in (a, b)})
    samples = {}
    for _ in range(runs):
        result = subprocess.run([exe, "--benchmark_format=json",
                                 "--benchmark_filter=^(" + "|".join(names) + ")$"],
                                check=True, capture_output=True, text=True)
        for b in json.loads(result.stdout)["benchmarks"]:
            if b.get("run_type", "iteration") != "iteration":
                continue
            samples.setdefault(b.get("run_name", b["name"]), []).append(b["real_time"])
    for name, t in sorted(samples.items()):
        print(f"{name:24s} min {min(t):8.2f} ms  median {statistics.median(t):8.2f} ms  ({len(t)} runs)")
    missed = 0
    for label, num, den, limit, kind in GOALS:
        by_min = min(samples[num]) / min(samples[den])
        by_median = statistics.median(samples[num]) / statistics.median(samples[den])
        ok = by_median <= limit if kind == "le" else by_median >= limit
        missed += 0 if ok else 1
        sign = "<=" if kind == "le" else ">="
        print(f"{label}: min {by_min:.2f}x, median {by_median:.2f}x (goal {sign} {limit:g}x on the median) "
              f"{'ok' if ok else 'MISSED'}")
    return 1 if (check and missed) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
