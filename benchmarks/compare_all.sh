#!/bin/sh
# Runs every side-by-side comparison of this folder, each with its peer in
# paired runs, and prints one table of the figures (medians of the runs; the
# ratios are taken per run, median and the spread from fastest to slowest):
#   compare_scrapy.sh      list runs of 300 pages at 0 and 100 ms latency,
#                          crawls to depth 2 at 0 and 100 ms (claims taken,
#                          and ClaimRows=NO), against Scrapy;
#   crawl_memory.sh        crawl of 11,111 pages into 111,111 SQLite rows,
#                          time and peak memory, against Scrapy;
# (both with their files in /dev/shm, or CRAWL_TMPDIR);
#   compare_bare_parse.sh  `query` of the pages against MyHTML's bare parse
#                          and lxml: labelled and unlabelled, and the time
#                          per link from 100,000 to 1,000,000 links;
#   compare_start.sh       a one-page run against `--version` and curl;
#   compare_puppeteer.sh   the browser engine's list run of 50 small pages
#                          against puppeteer-core, one and four at a time.
# Each script's own report is printed as it runs, then the table.
# Usage: benchmarks/compare_all.sh [BUILD_DIR] [RUNS]
#   REPORTS=DIR keeps nothing of a run but reads the reports scrapy.txt,
#   crawl.txt, query.txt, start.txt and puppeteer.txt from DIR (saved with
#   `tee` from the scripts above) and prints their table.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
runs=${2:-3}
python=${PYTHON:-/usr/bin/python3}
if [ -n "${REPORTS:-}" ]; then
    # The table again from the reports of an earlier run, kept in $REPORTS.
    out=$REPORTS
else
    out=$(mktemp -d)
    trap 'rm -rf "$out"' EXIT

    # The crawls' link tables in memory: Linkvane syncs the disk after each
    # page's rows, and on a slow disk that measures the disk (see
    # crawl_memory.sh).
    tables=${CRAWL_TMPDIR:-/dev/shm}
    TMPDIR=$tables sh "$here/compare_scrapy.sh" "$build" "$runs" | tee "$out/scrapy.txt"
    TMPDIR=$tables RUNS=$runs sh "$here/crawl_memory.sh" "$build" | tee "$out/crawl.txt"
    sh "$here/compare_bare_parse.sh" "$build" "$((runs * 3))" "$runs" | tee "$out/query.txt"
    sh "$here/compare_start.sh" "$build" "$((runs * 7))" | tee "$out/start.txt"
    sh "$here/compare_puppeteer.sh" "$build" "$runs" | tee "$out/puppeteer.txt"
fi

"$python" - "$out" <<'PY'
import os
import re
import statistics
import sys

out = sys.argv[1]


def text(name):
    with open(os.path.join(out, name)) as f:
        return f.read()


def section(report, title):
    """The lines of report from the line starting with title to the next
    line that does not start with a blank."""
    lines = report.splitlines()
    start = next(i for i, l in enumerate(lines) if l.startswith(title))
    body = []
    for line in lines[start + 1:]:
        if not line.startswith(" "):
            break
        body.append(line.strip())
    return body


def figure(lines, label, key):
    line = next(l for l in lines if l.startswith(label) and "per run" not in l)
    return float(re.search(key + r"\s+([\d.]+)", line).group(1))


def ratio(lines, label, key="time"):
    line = next(l for l in lines if l.startswith(label) and "per run" in l)
    lo, med, hi = re.search(key + r" ([\d.]+) / ([\d.]+) / ([\d.]+)", line).groups()
    return "%s× (%s–%s)" % (med, lo, hi)


rows = []
scrapy = text("scrapy.txt")
for lat in (0, 100):
    s = section(scrapy, "list run of 300 pages, %d ms latency" % lat)
    peak = lambda label: ", %.0f MiB" % figure(s, label, "peak") if lat == 0 else ""
    for label, name in (("linkvane (no fetch keys)", "defaults"),
                        ("linkvane (PrefetchCount=16)", "PrefetchCount=16")):
        rows.append(("list run, 300 pages, %d ms latency, %s" % (lat, name),
                     "%.2f s%s" % (figure(s, label, "median"), peak(label)),
                     "Scrapy %.2f s%s" % (figure(s, "scrapy", "median"), peak("scrapy")),
                     ratio(s, label)))
for lat in (0, 100):
    s = section(scrapy, next(l for l in scrapy.splitlines()
                             if l.startswith("crawl to depth 2") and ", %d ms latency" % lat in l))
    for label, name in (("linkvane (no fetch keys)", "shipped schema, claims taken"),
                        ("linkvane (ClaimRows=NO)", "ClaimRows=NO")):
        rows.append(("crawl to depth 2, %d ms latency, %s" % (lat, name),
                     "%.2f s" % figure(s, label, "median"),
                     "Scrapy %.2f s" % figure(s, "scrapy", "median"), ratio(s, label)))

crawl = text("crawl.txt")
ours = [tuple(map(float, m)) for m in re.findall(r"fetch keys left out, run \d+\s+([\d.]+) s, peak\s+([\d.]+) MiB", crawl)]
theirs = [tuple(map(float, m)) for m in re.findall(r"scrapy, run \d+\s+([\d.]+) s, peak\s+([\d.]+) MiB", crawl)]
pairs = [(a[0] / b[0], a[1] / b[1]) for a, b in zip(ours, theirs)]
t = sorted(p[0] for p in pairs)
m = sorted(p[1] for p in pairs)
rows.append(("crawl of 11,111 pages into 111,111 SQLite rows, defaults",
             "%.1f s, %.0f MiB" % (statistics.median(o[0] for o in ours), statistics.median(o[1] for o in ours)),
             "Scrapy %.1f s, %.0f MiB" % (statistics.median(o[0] for o in theirs), statistics.median(o[1] for o in theirs)),
             "%.2f× time (%.2f–%.2f), %.2f× memory" % (statistics.median(t), t[0], t[-1], statistics.median(m))))

query = text("query.txt")
for page, name in (("big.html", "`query big.html .A` (whole process)"),
                   ("million.html", "`query` of the 50 MB page with 1,000,000 links, UTF-8 declared"),
                   ("million-unlabelled.html", "the same page without a declared charset")):
    s = section(query, page)
    ours = "%.3f s, %.0f MiB" % (figure(s, "linkvane-cli query:", "median"), figure(s, "linkvane-cli query:", "peak"))
    peers = "bare parse %.3f s, %.0f MiB; lxml %.3f s, %.0f MiB" % (
        figure(s, "myhtml bare parse:", "median"), figure(s, "myhtml bare parse:", "peak"),
        figure(s, "python3 + lxml:", "median"), figure(s, "python3 + lxml:", "peak"))
    mem = re.search(r"peak memory ([\d.]+)", next(l for l in s if l.startswith("query / myhtml"))).group(1)
    rows.append((name, ours, peers, "%s the bare parse's time, %s× its memory; %s lxml's time" % (
        ratio(s, "query / myhtml"), mem, ratio(s, "query / python3"))))

s = section(query, "time per link on the unlabelled pages")
rows.append(("`query`, time per link at 100,000 / 300,000 / 1,000,000 links (µs)",
             next(l for l in s if l.startswith("linkvane-cli query:")).split(":", 1)[1].strip(),
             "bare parse " + next(l for l in s if l.startswith("myhtml bare parse:")).split(":", 1)[1].strip(),
             ""))

s = section(text("start.txt"), "one-page run")
rows.append(("one-page http run, whole process",
             "%.1f ms" % figure(s, "linkvane-cli run, 1 page:", "median"),
             "`linkvane-cli --version` %.1f ms" % figure(s, "linkvane-cli --version:", "median"),
             "%s ms beyond it (median; fastest / slowest %s / %s)" % tuple(
                 re.search(r"([-\d.]+) / ([-\d.]+) / ([-\d.]+) ms",
                           next(l for l in s if l.startswith("run beyond"))).group(2, 1, 3))))

pup = text("puppeteer.txt")
s = section(pup, "browser engine, list run of 50 small pages")
for mine in ("linkvane, settled", "linkvane, --settle-ms 0"):
    rows.append(("browser engine, 50 small pages, %s" % mine.split(", ", 1)[1],
                 "%.1f s" % figure(s, mine, "median"),
                 "puppeteer 1 (load) %.1f s; 4 (load) %.1f s; 4 (networkidle0) %.1f s" % (
                     figure(s, "puppeteer 1, load", "median"),
                     figure(s, "puppeteer 4, load", "median"),
                     figure(s, "puppeteer 4, networkidle0", "median")),
                 "; ".join("%s× %s" % (re.search(r": ([\d.]+) / ([\d.]+) / ([\d.]+)", next(
                     l for l in s if l.startswith("%s / %s" % (mine, peer)))).group(2), peer)
                           for peer in ("puppeteer 4, load", "puppeteer 4, networkidle0"))))

print()
print("| work | Linkvane | peer | ratio (median of the paired runs; spread) |")
print("|---|---|---|---|")
for row in rows:
    print("| %s |" % " | ".join(row))
PY
