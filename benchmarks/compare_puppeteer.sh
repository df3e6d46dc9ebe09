#!/bin/sh
# The browser engine against puppeteer side by side: a list run over 50
# small pages served on loopback (loopback_site.py --small: 20 links a page)
# with `linkvane-cli run --engine browser` and the default settle times
# (MinRepeatTimes 0), against puppeteer-core driving Debian's Chromium
# (/usr/bin/chromium, headless) through puppeteer_links.js, one page at a
# time and four at a time waiting for the load event (as page.goto does by
# default), and four at a time waiting for a quiet network (networkidle0:
# 500 ms without a connection), which is the peer of the browser engine's
# settling (300 ms without a request or a change of the page); the peer of
# the load event is the browser engine read once loaded (--settle-ms 0),
# which runs too. (One at a time with networkidle0 takes over a minute and
# is left out.) With BASELINE_CLI set to another build's linkvane-cli, that
# one runs as well, for a before and after. The runs are paired: each
# repetition runs them all one after the other. Prints the load average,
# elapsed and processor time of each, the ratios per repetition (fastest /
# median / slowest), and whether every run found the same links.
#
# puppeteer-core is not part of the build: the first run installs it with
# npm (`npm install --prefix DIR puppeteer-core@22`, no lock file, nothing
# saved in the repository) into DIR=${XDG_CACHE_HOME:-~/.cache}/linkvane-bench/
# puppeteer (or $PUPPETEER_DIR), which later runs reuse; delete the folder to
# fetch it again.
# Usage: benchmarks/compare_puppeteer.sh [BUILD_DIR] [RUNS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
runs=${2:-3}
python=${PYTHON:-/usr/bin/python3}
chromium=${CHROMIUM:-/usr/bin/chromium}
modules=${PUPPETEER_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/linkvane-bench/puppeteer}
if [ ! -x "$chromium" ]; then
    echo "compare_puppeteer.sh: $chromium is missing (Debian's chromium package)" >&2
    exit 1
fi
if [ ! -d "$modules/node_modules/puppeteer-core" ]; then
    mkdir -p "$modules"
    npm install --prefix "$modules" --no-save --no-package-lock --no-audit --no-fund \
        puppeteer-core@22 >/dev/null
fi
cmake --build "$build" --target linkvane-cli linkvane_webengine >/dev/null
. "$here/scratch.sh"

"$python" "$here/loopback_site.py" --small --pages 50 --port-file "$work/port" >/dev/null 2>&1 &
server_started $! "$work/port"
port=$(cat "$work/port")
i=0
while [ "$i" -lt 50 ]; do
    printf 'http://127.0.0.1:%s/p%d.html\r\n' "$port" "$i"
    i=$((i + 1))
done >"$work/list.txt"
printf '[Input]\r\nURLMidListFileName=list.txt\r\n[Extract]\r\nLinkCollectionNodePath=.A\r\n[Output]\r\nLayoutType=6\r\nOutputTextFileName=out.txt\r\n[Options]\r\nMinRepeatTimes=0\r\n' \
    >"$work/task.lvt"

NODE_PATH="$modules/node_modules" PYTHONPATH="$here" "$python" - "$work" "$runs" \
    "$build/bin/linkvane-cli" "$here/puppeteer_links.js" "$chromium" <<'PY'
import os
import shutil
import statistics
import sys

import timed_run

work, runs, cli, script, chromium = sys.argv[1], int(sys.argv[2]), *sys.argv[3:]


def run(argv):
    return timed_run.run(argv, os.devnull, cwd=work)[:2]


def links(path):
    """The set of (page, address) pairs a run wrote."""
    out = set()
    with open(os.path.join(work, path), encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            out.add((fields[0], fields[1]))
    return out


node = shutil.which("node")
ours = [cli, "run", "--engine", "browser", "--quiet"]
# (label, argv, output file, WAIT_UNTIL of puppeteer)
tools = [
    ("linkvane, settled", ours + ["task.lvt"], "out.txt", None),
    ("linkvane, --settle-ms 0", ours + ["--settle-ms", "0", "--set",
                                        "OutputTextFileName=out0.txt", "task.lvt"], "out0.txt", None),
]
if os.environ.get("BASELINE_CLI"):
    tools.append(("baseline, settled", [os.environ["BASELINE_CLI"]] + ours[1:] + [
        "--set", "OutputTextFileName=outb.txt", "task.lvt"], "outb.txt", None))
ours_count = len(tools)
tools += [
    ("puppeteer 1, load", [node, script, "list.txt", "1", "p1.txt", chromium], "p1.txt", "load"),
    ("puppeteer 4, load", [node, script, "list.txt", "4", "p4.txt", chromium], "p4.txt", "load"),
    ("puppeteer 4, networkidle0", [node, script, "list.txt", "4", "p4i.txt", chromium], "p4i.txt",
     "networkidle0"),
]
results = [[] for _ in tools]
found = [None for _ in tools]
load_before = os.getloadavg()
for _ in range(runs):
    for k, ((_, argv, out, wait), res) in enumerate(zip(tools, results)):
        if os.path.exists(os.path.join(work, out)):
            os.remove(os.path.join(work, out))
        if wait:
            os.environ["WAIT_UNTIL"] = wait
        res.append(run(argv))
        found[k] = links(out)
print("browser engine, list run of 50 small pages, default settle; %d paired runs; "
      "load average %.2f before, %.2f after:" % (runs, load_before[0], os.getloadavg()[0]))
for (label, _, _, _), res, f in zip(tools, results, found):
    walls = [r[0] for r in res]
    print("  %-26s fastest %6.2f s  median %6.2f s  (%.0f ms a page)  cpu %5.2f s  %d links" % (
        label, min(walls), statistics.median(walls), statistics.median(walls) * 1000 / 50,
        statistics.median(r[1] for r in res), len(f)))
for (mine, _, _, _), ours_res in zip(tools[:ours_count], results[:ours_count]):
    for (label, _, _, _), res in zip(tools[ours_count:], results[ours_count:]):
        ratios = sorted(a[0] / b[0] for a, b in zip(ours_res, res))
        print("  %s / %s, per run (fastest / median / slowest): %.2f / %.2f / %.2f" % (
            mine, label, ratios[0], statistics.median(ratios), ratios[-1]))
print("  the same links in every run: %s" % ("yes" if all(f == found[0] for f in found) else "NO"))
PY
