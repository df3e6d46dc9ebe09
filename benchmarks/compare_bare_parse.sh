#!/bin/sh
# Times `linkvane-cli query PAGE .A` against MyHTML's bare parse of the same
# page (myhtml_bare_parse, built from myhtml_bare_parse.c), run after run,
# on the 1.4 MB page with 10,000 links and on the 50 MB page with 1,000,000
# links that bench_query writes. Prints, for each page and tool, the fastest
# and median elapsed time, the processor time (user + system) of the fastest
# run, the peak memory, and the ratios of the query to the bare parse.
# Usage: benchmarks/compare_bare_parse.sh [BUILD_DIR] [RUNS] [BIG_RUNS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
runs=${2:-10}
big_runs=${3:-3}
cmake --build "$build" --target bench_query myhtml_bare_parse linkvane-cli >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bin/bench_query" --write-page="$work/big.html"
"$build/bin/bench_query" --write-million-page="$work/million.html"

# The runs are timed from Python: wait4 gives each run's own processor
# time and peak memory beside the elapsed time.
PYTHONPATH="$here" python3 - "$work" "$build/bin" "$runs" "$big_runs" <<'PY'
import os
import statistics
import sys

from timed_run import run

work, bin_dir, runs, big_runs = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])


for name, count in (("big.html", runs), ("million.html", big_runs)):
    page = os.path.join(work, name)
    tools = [
        ("linkvane-cli query", [os.path.join(bin_dir, "linkvane-cli"), "query", page, ".A"]),
        ("myhtml bare parse", [os.path.join(bin_dir, "myhtml_bare_parse"), page]),
    ]
    results = [[] for _ in tools]
    for _ in range(count):
        for (_, argv), res in zip(tools, results):
            res.append(run(argv, os.path.join(work, "out.txt"))[:3])
    print("%s (%.1f MB), %d runs" % (name, os.path.getsize(page) / 1e6, count))
    summary = []
    for (tool, _), res in zip(tools, results):
        wall = sorted(r[0] for r in res)
        cpu = min(r[1] for r in res)
        peak = max(r[2] for r in res) / 1024.0
        summary.append((wall[0], statistics.median(wall), cpu, peak))
        print("  %-19s fastest %.3f s, median %.3f s; cpu %.3f s; peak %.1f MiB"
              % (tool + ":", wall[0], statistics.median(wall), cpu, peak))
    q, p = summary
    print("  ratio: fastest %.2f, median %.2f, cpu %.2f, peak memory %.2f"
          % (q[0] / p[0], q[1] / p[1], q[2] / p[2], q[3] / p[3]))
PY
