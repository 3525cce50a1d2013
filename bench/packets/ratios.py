#!/usr/bin/env python3
"""Runs bench_packets and prints the packet ratios with their goals.

usage: ratios.py [path/to/bench_packets] [--check]
  --check   exit 1 when a goal is missed
"""
import json
import os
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
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.join(here, "..", "..")
    candidates = [os.path.join(root, "build", "bench", "packets", "bench_packets"),
                  os.path.join(root, "build", "packets", "bench", "packets", "bench_packets")]
    exe = args[0] if args else next((c for c in candidates if os.path.exists(c)), candidates[0])
    if not os.path.exists(exe):
        print(f"ratios.py: bench_packets not found at {exe}; pass its path", file=sys.stderr)
        return 2
    result = subprocess.run([exe, "--benchmark_format=json", "--benchmark_repetitions=3",
                             "--benchmark_report_aggregates_only=true"],
                            check=True, capture_output=True, text=True)
    times = {}
    for b in json.loads(result.stdout)["benchmarks"]:
        if b.get("aggregate_name", "median") == "median":
            times[b["run_name"] if "run_name" in b else b["name"]] = b["real_time"]
    for name, t in sorted(times.items()):
        print(f"{name:24s} {t:9.2f} ms")
    missed = 0
    for label, num, den, limit, kind in GOALS:
        ratio = times[num] / times[den]
        ok = ratio <= limit if kind == "le" else ratio >= limit
        missed += 0 if ok else 1
        sign = "<=" if kind == "le" else ">="
        print(f"{label}: {ratio:.2f}x (goal {sign} {limit:g}x) {'ok' if ok else 'MISSED'}")
    return 1 if (check and missed) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
