#!/usr/bin/env python3
"""Runs bench_server and prints what the connection pool saves and what the packet and HTTP cost
over Firebird's own fetch of the same 100k rows.

Usage: ratios.py [path/to/bench_server]
"""
import json
import os
import subprocess
import sys

# (faster, slower, what): the ratio printed is slower time / faster time.
PAIRS = [
    ("BM_Select1Row/pool:1/real_time", "BM_Select1Row/pool:0/real_time",
     "one-row select: attach per request / pooled attachment"),
    ("BM_StockFetchOnly/real_time", "BM_StockAnswer/compressed:0/real_time",
     "100k-row stock answer, XML over HTTP / bare Firebird fetch"),
    ("BM_StockFetchOnly/real_time", "BM_StockAnswer/compressed:1/real_time",
     "100k-row stock answer, zlib binary over HTTP / bare Firebird fetch"),
]


def find_binary(args):
    if args:
        return args[0]
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    builds = os.path.join(root, "build")
    for build in sorted(os.listdir(builds)) if os.path.isdir(builds) else []:
        candidate = os.path.join(builds, build, "bench", "server", "bench_server")
        if os.path.exists(candidate):
            return candidate
    sys.exit("bench_server not found; pass its path")


def main():
    binary = find_binary(sys.argv[1:])
    out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_filter=Select1Row|StockAnswer|StockFetchOnly"],
                         check=True, capture_output=True, text=True).stdout
    runs = {b["name"]: b for b in json.loads(out)["benchmarks"]}
    for name in ("BM_Select1Row/pool:1/real_time", "BM_Select1Row/pool:0/real_time"):
        if name in runs:
            print(f"{name:45s} {runs[name]['items_per_second']:10.0f} requests/s")
    for name in ("BM_StockAnswer/compressed:0/real_time", "BM_StockAnswer/compressed:1/real_time"):
        if name in runs:
            b = runs[name]
            print(f"{name:45s} {b['bytes_per_second'] / 1e6:10.1f} MB/s of answer, "
                  f"{b['answer_MB']:.1f} MB each, {b['items_per_second']:.0f} rows/s")
    for fast, slow, what in PAIRS:
        if fast in runs and slow in runs:
            ratio = runs[slow]["real_time"] / runs[fast]["real_time"]
            print(f"{ratio:8.2f}x  {what}")


if __name__ == "__main__":
    main()
