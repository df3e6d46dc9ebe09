#!/bin/sh
# Peak memory and time of `linkvane-cli run` on hostile pages served on
# loopback (hostile_pages.py), at the task's defaults (PageMemoryMB 1024,
# MaxWaitSeconds 90): pages of 1, 2 and 10 million links, a 2 GB page, a page
# without end, and 8 and 64 frames without end. Each list holds the hostile
# page and a small page after it, which must be visited. Then, side by side,
# `linkvane-cli query` of a local page of 1 million links against MyHTML's
# bare parse of it (myhtml_bare_parse).
# Usage: benchmarks/page_memory.sh [BUILD_DIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
cmake --build "$build" --target linkvane-cli myhtml_bare_parse >/dev/null
work=$(mktemp -d)
python3 "$here/hostile_pages.py" "$work/port" &
server=$!
trap 'kill $server; rm -rf "$work"' EXIT
while [ ! -s "$work/port" ]; do sleep 0.1; done
python3 - "$work" "$(cd "$build" && pwd)/bin" "$(cat "$work/port")" <<'PY'
import os
import sys
import time

work, bin_dir, port = sys.argv[1:]
cli = os.path.join(bin_dir, "linkvane-cli")


def timed(argv, out):
    """Elapsed seconds, peak memory (MiB), exit status and stderr of one run."""
    err_path = out + ".err"
    start = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        os.chdir(work)
        os.dup2(os.open(out, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644), 1)
        os.dup2(os.open(err_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644), 2)
        os.execv(argv[0], argv)
    _, status, usage = os.wait4(pid, 0)
    elapsed = time.perf_counter() - start
    with open(err_path, errors="replace") as f:
        err = f.read()
    return elapsed, usage.ru_maxrss / 1024, os.waitstatus_to_exitcode(status), err


with open(os.path.join(work, "t.lvt"), "w") as f:
    f.write("[Input]\r\nURLMidListFileName=list.txt\r\n[Output]\r\n"
            "OutputTextFileName=out.txt\r\n[Options]\r\nMinRepeatTimes=0\r\n")
base = "http://127.0.0.1:%s" % port
print("%-26s %9s %10s %6s  %s" % ("page", "elapsed", "peak", "status", "cut / next entry"))
for page in ("links/1000000", "links/2000000", "links/10000000", "bytes/2000000000",
             "endless", "frames/8", "frames/64"):
    with open(os.path.join(work, "list.txt"), "w") as f:
        f.write("%s/%s\r\n%s/after\r\n" % (base, page, base))
    if os.path.exists(os.path.join(work, "out.txt")):
        os.remove(os.path.join(work, "out.txt"))
    elapsed, peak, status, err = timed([cli, "run", "--quiet", "t.lvt"],
                                       os.path.join(work, "run.out"))
    cut = [l for l in err.splitlines() if l.startswith("Page cut off")]
    try:
        with open(os.path.join(work, "out.txt"), errors="replace") as f:
            visited = base + "/next" in f.read()
    except OSError:
        visited = False
        print(err.strip().splitlines()[-1] if err.strip() else "no result file")
    print("%-26s %8.1fs %7.0f MiB %6d  %s; next entry %s"
          % (page, elapsed, peak, status, cut[0].split(":")[0] if cut else "whole",
             "visited" if visited else "MISSED"))

page = os.path.join(work, "million.html")
with open(page, "w") as f:
    f.write("<html><body>")
    f.write("".join("<a href=/l/%d>x</a>" % i for i in range(1000000)))
for name, argv in (("linkvane-cli query", [cli, "query", page, ".A"]),
                   ("myhtml bare parse", [os.path.join(bin_dir, "myhtml_bare_parse"), page])):
    elapsed, peak, status, _ = timed(argv, os.path.join(work, "q.out"))
    print("%-26s %8.2fs %7.0f MiB %6d" % (name + " (1M links)", elapsed, peak, status))
PY
