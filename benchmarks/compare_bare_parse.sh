#!/bin/sh
# Times `linkvane-cli query PAGE .A` against its two peers, side by side:
# MyHTML's bare parse of the same page (myhtml_bare_parse, built from
# myhtml_bare_parse.c: the floor, the parser's own tree) and a Python script
# that lists the same links with lxml (lxml_links.py, Debian's python3-lxml).
# The pages are the two that bench_query writes, 1.4 MB with 10,000 links
# and 50 MB with 1,000,000 links (both declare UTF-8), and the 50 MB page
# without its charset declaration (unlabelled: read as windows-1252, as
# browsers do), then its first 100,000 and 300,000 links, to show that the
# time per link stays the same as pages grow. The 50 MB pages need about
# 1.3 GB, more than the 1024 MB a page may take by default, so the query is
# given --page-memory 3072 for every page: the same work as the bare parse,
# and a bound the page certainly fits is parsed in one go. The
# runs are paired: each repetition runs
# the three one after the other, so a busy machine slows all of them alike.
# Prints, for each page and tool, the fastest and median elapsed time, the
# processor time (user + system) of the fastest run and the peak memory,
# then the ratios of the query to each peer, per repetition (fastest,
# median and slowest of them: the spread), and the machine's load average
# before and after each page's runs (other programs slow all three alike,
# but a busy machine widens the spread).
# Usage: benchmarks/compare_bare_parse.sh [BUILD_DIR] [RUNS] [BIG_RUNS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
runs=${2:-10}
big_runs=${3:-3}
python=${PYTHON:-/usr/bin/python3}
cmake --build "$build" --target bench_query myhtml_bare_parse linkvane-cli >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bin/bench_query" --write-page="$work/big.html"
"$build/bin/bench_query" --write-million-page="$work/million.html"
"$python" - "$work" <<'PY'
import os
import sys

work = sys.argv[1]
page = open(os.path.join(work, "million.html"), "rb").read()
unlabelled = page.replace(b'<meta charset="utf-8">', b"", 1)
open(os.path.join(work, "million-unlabelled.html"), "wb").write(unlabelled)
head, _, rest = unlabelled.partition(b"\n")
items = rest.split(b"\n")
for links in (100000, 300000):
    with open(os.path.join(work, "unlabelled-%d.html" % links), "wb") as f:
        f.write(head + b"\n" + b"\n".join(items[:links]) + b"\n</ul></body></html>")
PY

# The runs are timed from Python: wait4 gives each run's own processor
# time and peak memory beside the elapsed time.
PYTHONPATH="$here" "$python" - "$work" "$build/bin" "$runs" "$big_runs" "$python" \
    "$here/lxml_links.py" <<'PY'
import os
import statistics
import sys

from timed_run import run

work, bin_dir, runs, big_runs, python, lxml_script = sys.argv[1:]
runs, big_runs = int(runs), int(big_runs)


def spread(values):
    values = sorted(values)
    return "%.2f / %.2f / %.2f" % (values[0], statistics.median(values), values[-1])


per_link = {}
for name, count, links in (("big.html", runs, 10000), ("million.html", big_runs, 1000000),
                           ("unlabelled-100000.html", big_runs, 100000),
                           ("unlabelled-300000.html", big_runs, 300000),
                           ("million-unlabelled.html", big_runs, 1000000)):
    page = os.path.join(work, name)
    tools = [
        ("linkvane-cli query", [os.path.join(bin_dir, "linkvane-cli"), "query", "--page-memory",
                                "3072", page, ".A"]),
        ("myhtml bare parse", [os.path.join(bin_dir, "myhtml_bare_parse"), page]),
        ("python3 + lxml", [python, lxml_script, page]),
    ]
    results = [[] for _ in tools]
    load_before = os.getloadavg()
    for _ in range(count):
        for (_, argv), res in zip(tools, results):
            res.append(run(argv, os.path.join(work, "out.txt"))[:3])
    load_after = os.getloadavg()
    print("%s (%.1f MB), %d paired runs, load average %.2f before, %.2f after"
          % (name, os.path.getsize(page) / 1e6, count, load_before[0], load_after[0]))
    for (tool, _), res in zip(tools, results):
        wall = sorted(r[0] for r in res)
        print("  %-19s fastest %.3f s, median %.3f s; cpu %.3f s; peak %.1f MiB"
              % (tool + ":", wall[0], statistics.median(wall), min(r[1] for r in res),
                 max(r[2] for r in res) / 1024.0))
    if name.startswith("unlabelled") or name == "million-unlabelled.html":
        per_link[links] = [statistics.median(r[0] for r in res) / links * 1e6 for res in results]
    ours = results[0]
    for (tool, _), res in zip(tools[1:], results[1:]):
        print("  query / %s, per run (fastest / median / slowest): time %s, cpu %s, "
              "peak memory %.2f" % (
                  tool, spread([a[0] / b[0] for a, b in zip(ours, res)]),
                  spread([a[1] / b[1] for a, b in zip(ours, res)]),
                  max(r[2] for r in ours) / max(r[2] for r in res)))
print("time per link on the unlabelled pages (median, microseconds), 100,000 / 300,000 / "
      "1,000,000 links:")
for k, tool in enumerate(("linkvane-cli query", "myhtml bare parse", "python3 + lxml")):
    figures = [per_link[n][k] for n in sorted(per_link)]
    print("  %-19s %s (largest / smallest %.2f)" % (
        tool + ":", " / ".join("%.2f" % f for f in figures), max(figures) / min(figures)))
PY
