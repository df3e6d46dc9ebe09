#!/bin/sh
# Linkvane against Scrapy (Debian's python3-scrapy, default settings) side by
# side on one loopback site (loopback_site.py: 300 pages of 20-60 KB with
# 30-100 links, some of them fragment variants):
#   1. list run of the 300 pages at 0 ms and at 100 ms server latency: the
#      task without fetch keys (the defaults), the same with
#      PrefetchCount=16 set, and Scrapy;
#   2. crawl to depth 2 from one seed into a link table with a unique index
#      and the shipped schema's claim columns, at 0 and at 100 ms: the task
#      without fetch keys (claims taken), the same with ClaimRows=NO, and
#      Scrapy with DEPTH_LIMIT 2.
# The tasks set MinRepeatTimes 0, as every task of these comparisons. The
# runs are paired: each repetition runs every tool of a measure one after
# the other, so a busy machine slows all of them alike; the ratios are
# taken per repetition and shown as fastest / median / slowest.
# Prints elapsed and processor time and peak memory of each, the ratios,
# the requests the server saw, and checks that Linkvane's result file and
# link table are byte-identical (ExtractTime aside) to a run one page at a
# time (PrefetchCount=0).
# Usage: benchmarks/compare_scrapy.sh [BUILD_DIR] [RUNS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
runs=${2:-3}
python=${PYTHON:-/usr/bin/python3}
if ! "$python" -c 'import scrapy' 2>/dev/null; then
    echo "compare_scrapy.sh: Scrapy is missing (scripts/install-deps.sh installs python3-scrapy)" >&2
    exit 1
fi
cmake --build "$build" --target linkvane-cli >/dev/null
. "$here/scratch.sh"

# One server per latency; each logs the requests it serves.
for latency in 0 100; do
    "$python" "$here/loopback_site.py" --latency-ms $latency --port-file "$work/port$latency" \
        --log "$work/requests$latency.log" >/dev/null 2>&1 &
    server_started $! "$work/port$latency"
done

PYTHONPATH="$here" "$python" - "$runs" "$work" "$build/bin/linkvane-cli" "$python" "$here/scrapy_links.py" \
    "$here/../data/examples" <<'PYEOF'
import os
import sqlite3
import statistics
import subprocess
import sys

import timed_run

runs, work, cli, python, spider, examples = int(sys.argv[1]), *sys.argv[2:]
ports = {lat: open(os.path.join(work, "port%d" % lat)).read().strip() for lat in (0, 100)}
PAGES = 300


def site(lat, path=""):
    return "http://127.0.0.1:%s%s" % (ports[lat], path)


def run(argv, cwd):
    """Elapsed time, processor time and peak memory (MiB) of one quiet run."""
    elapsed, cpu, peak, _ = timed_run.run(argv, os.devnull, cwd=cwd, quiet=True)
    return elapsed, cpu, peak / 1024.0


def requests(lat):
    path = os.path.join(work, "requests%d.log" % lat)
    with open(path) as f:
        n = sum(1 for _ in f)
    open(path, "w").close()
    return n


def task(name, lat, keys):
    folder = os.path.join(work, name)
    os.makedirs(folder, exist_ok=True)
    sections = {}
    for k, (section, v) in keys.items():
        sections.setdefault(section, []).append("%s=%s" % (k, v))
    with open(os.path.join(folder, "task.lvt"), "w", newline="") as f:
        for section, lines in sections.items():
            f.write("[%s]\r\n%s\r\n" % (section, "\r\n".join(lines)))
    return folder


def list_task(name, lat):
    folder = task(name, lat, {
        "URLMidListFileName": ("Input", "list.txt"),
        "LinkCollectionNodePath": ("Extract", ".A"),
        "LinkText_Length_Max": ("Extract", "100000"),
        "LayoutType": ("Output", "6"),
        "OutputTextFileName": ("Output", "out.txt"),
        "MinRepeatTimes": ("Options", "0"),
    })
    with open(os.path.join(folder, "list.txt"), "w") as f:
        for i in range(PAGES):
            f.write(site(lat, "/p%d.html\n" % i))
    return folder


def crawl_task(name, lat):
    folder = task(name, lat, {
        "InputType": ("Input", "2"),
        "DBConnectionFileName": ("Input", "links.udl"),
        "URLSQL": ("Input", "SELECT ID, LinkURL, PageLevel, Processed FROM Links "
                            "WHERE Processed=False AND PageLevel<=2 ORDER BY ID"),
        "InitURL": ("Input", site(lat, "/p0.html")),
        "LinkCollectionNodePath": ("Extract", ".A"),
        "LinkURL_Pattern": ("Extract", site(lat, "/*")),
        "LinkText_Length_Max": ("Extract", "100000"),
        "OutputType": ("Output", "2"),
        "TableSQL": ("Output", "SELECT * FROM Links"),
        "MinRepeatTimes": ("Options", "0"),
    })
    # Both sections name the same connection file.
    text = open(os.path.join(folder, "task.lvt")).read()
    text = text.replace("[Output]\n", "[Output]\nDBConnectionFileName=links.udl\n")
    open(os.path.join(folder, "task.lvt"), "w", newline="").write(text.replace("\n", "\r\n").replace("\r\r\n", "\r\n"))
    with open(os.path.join(folder, "links.udl"), "w", newline="") as f:
        f.write("[oledb]\r\nProvider=SQLite;Data Source=links.db\r\n")
    return folder


def fresh_table(folder):
    db = os.path.join(folder, "links.db")
    for suffix in ("", "-wal", "-shm"):
        if os.path.exists(db + suffix):
            os.remove(db + suffix)
    con = sqlite3.connect(db)
    con.executescript(open(os.path.join(examples, "links-sqlite.sql")).read())
    con.executescript(open(os.path.join(examples, "links-unique.sql")).read())
    con.close()


def table_dump(folder):
    con = sqlite3.connect(os.path.join(folder, "links.db"))
    rows = con.execute("SELECT ID, LinkURL, LinkText, PageLevel, ParentID, Processed, ExtraData "
                       "FROM Links ORDER BY ID").fetchall()
    con.close()
    return rows


def spread(values):
    values = sorted(values)
    return "%.2f / %.2f / %.2f" % (values[0], statistics.median(values), values[-1])


def paired(rows, lat, pages):
    """Runs the rows (label, argv, folder, before, out) in turn, RUNS times;
    prints each row's figures and each row's ratio to the last row (the
    peer), per repetition. Answers the rows' figures."""
    results = [[] for _ in rows]
    for _ in range(runs):
        for (label, argv, folder, before, out), res in zip(rows, results):
            if before:
                before()
            out_path = os.path.join(folder, out)
            if os.path.exists(out_path):
                os.remove(out_path)
            requests(lat)
            res.append(run(argv, folder) + (requests(lat),))
    figures = []
    for (label, *_), res in zip(rows, results):
        walls = [r[0] for r in res]
        f = {"label": label, "fastest": min(walls), "median": statistics.median(walls),
             "cpu": statistics.median(r[1] for r in res), "peak": max(r[2] for r in res),
             "fetched": res[-1][3], "runs": res}
        figures.append(f)
        print("  %-30s fastest %6.2f s  median %6.2f s  cpu %6.2f s (%.2f ms a page)  "
              "peak %5.0f MiB  %d requests" % (
                  label, f["fastest"], f["median"], f["cpu"], f["cpu"] * 1000 / pages,
                  f["peak"], f["fetched"]))
    peer = results[-1]
    for (label, *_), res in zip(rows[:-1], results[:-1]):
        print("  %s / %s, per run (fastest / median / slowest): time %s, cpu %s" % (
            label, rows[-1][0], spread([a[0] / b[0] for a, b in zip(res, peer)]),
            spread([a[1] / b[1] for a, b in zip(res, peer)])))
    return figures


def lines_of(path):
    with open(path, "rb") as f:
        return sorted(set(f.read().decode("utf-8").splitlines()))


scrapy = [python, "-m", "scrapy", "runspider", spider]
ok = True

# 1: list runs.
for lat in (0, 100):
    folder = list_task("list%d" % lat, lat)
    serial_folder = list_task("list%d-serial" % lat, lat)
    print("list run of %d pages, %d ms latency, %d paired runs:" % (PAGES, lat, runs))
    paired([
        ("linkvane (no fetch keys)", [cli, "run", "--quiet", "task.lvt"], folder, None, "out.txt"),
        ("linkvane (PrefetchCount=16)",
         [cli, "run", "--quiet", "--set", "PrefetchCount=16", "task.lvt"], folder, None, "out.txt"),
        ("scrapy", [*scrapy, "-a", "list=list.txt", "-a", "out=scrapy.txt"], folder, None,
         "scrapy.txt"),
    ], lat, PAGES)
    # The result file of the task without fetch keys against one page at a time.
    for f, sets in ((serial_folder, ["--set", "PrefetchCount=0"]), (folder, [])):
        if os.path.exists(os.path.join(f, "out.txt")):
            os.remove(os.path.join(f, "out.txt"))
        run([cli, "run", "--quiet", *sets, "task.lvt"], f)
    same = open(os.path.join(folder, "out.txt"), "rb").read() == \
        open(os.path.join(serial_folder, "out.txt"), "rb").read()
    ok &= same
    print("  result file byte-identical to one page at a time: %s" % ("yes" if same else "NO"))
    # The same links: Linkvane writes "page TAB address", Scrapy "page TAB text TAB address".
    lv = lines_of(os.path.join(folder, "out.txt"))
    sc = sorted(set("%s\t%s" % (l.split("\t")[0], l.split("\t")[2])
                    for l in lines_of(os.path.join(folder, "scrapy.txt"))))
    print("  links: linkvane %d, scrapy %d, the same: %s" % (len(lv), len(sc), "yes" if lv == sc else "no"))

# 2: crawl to depth 2 from one seed, unique index, with the shipped
# schema's claim columns (claims taken, as every crawl made from the
# examples takes them) and with ClaimRows=NO.
for lat in (0, 100):
    folder = crawl_task("crawl%d" % lat, lat)
    serial_folder = crawl_task("crawl%d-serial" % lat, lat)
    fresh_table(folder)
    run([cli, "run", "--quiet", "task.lvt"], folder)
    pages = len({r[1].split("#")[0] for r in table_dump(folder) if r[5]})
    print("crawl to depth 2 (%d pages), %d ms latency, %d paired runs:" % (pages, lat, runs))
    paired([
        ("linkvane (no fetch keys)", [cli, "run", "--quiet", "task.lvt"], folder,
         lambda: fresh_table(folder), "out.txt"),
        ("linkvane (ClaimRows=NO)", [cli, "run", "--quiet", "--set", "ClaimRows=NO", "task.lvt"],
         folder, lambda: fresh_table(folder), "out.txt"),
        ("scrapy (DEPTH_LIMIT 2)",
         [*scrapy, "-s", "DEPTH_LIMIT=2", "-a", "seed=" + site(lat, "/p0.html"),
          "-a", "out=scrapy.txt"], folder, None, "scrapy.txt"),
    ], lat, pages)
    fresh_table(serial_folder)
    run([cli, "run", "--quiet", "--set", "PrefetchCount=0", "task.lvt"], serial_folder)
    same = table_dump(folder) == table_dump(serial_folder)
    ok &= same
    print("  link table identical (ExtractTime aside) to one page at a time: %s (%d rows)" % (
        "yes" if same else "NO", len(table_dump(folder))))
sys.exit(0 if ok else 1)
PYEOF
