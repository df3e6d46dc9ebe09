#!/bin/sh
# The fixed cost of a run: `linkvane-cli run` of one small page served on
# loopback (loopback_site.py --small) against `linkvane-cli --version`, the
# process's start and end alone, and against curl fetching the same page.
# The runs are paired: each repetition runs the three one after the other.
# Prints the median and fastest elapsed time of each and the run's time
# beyond --version, per repetition (fastest / median / slowest).
# Usage: benchmarks/compare_start.sh [BUILD_DIR] [RUNS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
runs=${2:-20}
python=${PYTHON:-/usr/bin/python3}
cmake --build "$build" --target linkvane-cli >/dev/null
. "$here/scratch.sh"

"$python" "$here/loopback_site.py" --small --pages 1 --port-file "$work/port" >/dev/null 2>&1 &
server_started $! "$work/port"
url="http://127.0.0.1:$(cat "$work/port")/p0.html"
printf '%s\n' "$url" >"$work/list.txt"

PYTHONPATH="$here" "$python" - "$work" "$runs" "$build/bin/linkvane-cli" "$url" <<'PY'
import os
import shutil
import statistics
import sys

import timed_run

work, runs, cli, url = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
tools = [
    ("linkvane-cli --version", [cli, "--version"]),
    ("linkvane-cli run, 1 page", [cli, "run", "--quiet", "--urls", "list.txt", "-o", "-"]),
]
curl = shutil.which("curl")
if curl:
    tools.append(("curl, 1 page", [curl, "-s", url]))
results = [[] for _ in tools]
for _ in range(runs):
    for (_, argv), res in zip(tools, results):
        res.append(timed_run.run(argv, os.path.join(work, "out.txt"), cwd=work, quiet=True)[0])
print("one-page run, %d paired runs, load average %.2f:" % (runs, os.getloadavg()[0]))
for (label, _), res in zip(tools, results):
    print("  %-26s fastest %.1f ms, median %.1f ms" % (
        label + ":", min(res) * 1000, statistics.median(res) * 1000))
beyond = sorted((a - b) * 1000 for a, b in zip(results[1], results[0]))
print("  run beyond --version, per run (fastest / median / slowest): %.1f / %.1f / %.1f ms" % (
    beyond[0], statistics.median(beyond), beyond[-1]))
PY
