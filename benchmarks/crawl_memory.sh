#!/bin/sh
# A crawl of 11,111 small pages (a tree of ten links a page, four levels
# deep) into a SQLite link table of 111,111 rows: once one page at a time
# (PrefetchCount=0), then RUNS times, paired, with the fetch keys left out
# (fetching ahead by default) and Scrapy (Debian's python3-scrapy, default
# settings, DEPTH_LIMIT 4, storing the same rows through scrapy_links.py).
# Prints elapsed time and peak resident size of each run, the ratios per
# repetition, and whether the tables of Linkvane's runs are the same
# (ExtractTime aside) and hold as many rows as Scrapy's.
# With SAMPLE_RSS=1 the crawl with the fetch keys left out also samples its
# resident memory every second and prints, against the pages visited so
# far, the samples and how far they stray from the one after the first
# 1,000 pages (the memory of a long crawl stays flat: caches and queues are
# bounded).
# Usage: [LEVELS=4] [RUNS=3] [SAMPLE_RSS=1] benchmarks/crawl_memory.sh [BUILD_DIR] [LINKVANE_CLI ...]
#   (further linkvane-cli binaries are measured the same way, to compare;
#   LEVELS=3 crawls 1,111 pages into 11,111 rows). The tables lie in a
#   temporary folder of TMPDIR: both sides sync the disk after each page,
#   and on a slow disk those syncs outweigh the rest (compare_all.sh sets
#   TMPDIR=/dev/shm, memory, to compare the work itself).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
[ $# -gt 0 ] && shift
python=${PYTHON:-/usr/bin/python3}
levels=${LEVELS:-4}
runs=${RUNS:-3}
if ! "$python" -c 'import scrapy' 2>/dev/null; then
    echo "crawl_memory.sh: Scrapy is missing (scripts/install-deps.sh installs python3-scrapy)" >&2
    exit 1
fi
cmake --build "$build" --target linkvane-cli >/dev/null
. "$here/scratch.sh"

"$python" - "$work/port" <<'PYEOF' &
import http.server, socketserver, sys
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body go out in two writes; Nagle would hold the second
    # until the client's delayed acknowledgement, 40 ms a page.
    disable_nagle_algorithm = True
    def do_GET(self):
        n = int(self.path.rsplit("/", 1)[-1]) if self.path.startswith("/n/") else -1
        if n < 0:
            self.send_response(404); self.send_header("Content-Length", "0"); self.end_headers()
            return
        links = "".join('<li><a href="/n/%d">child %d of page %d</a></li>' % (n * 10 + k + 1, k, n)
                        for k in range(10))
        body = ("<!DOCTYPE html><html><head><title>Page %d</title></head><body><h1>Page %d</h1>"
                "<ul>%s</ul><p>%s</p></body></html>" % (n, n, links, "filler " * 100)).encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *a):
        pass
class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
s = Server(("127.0.0.1", 0), Handler)
open(sys.argv[1], "w").write(str(s.server_address[1]))
s.serve_forever()
PYEOF
server_started $! "$work/port"
port=$(cat "$work/port")

fresh_table() { # folder
    rm -f "$1/links.db"*
    "$python" -c "
import sqlite3, sys
con = sqlite3.connect(sys.argv[1])
con.executescript(open(sys.argv[2]).read())
con.executescript(open(sys.argv[3]).read())" "$1/links.db" "$here/../data/examples/links-sqlite.sql" \
        "$here/../data/examples/links-unique.sql"
}

dump() { # folder: the rows but their time, and their number
    "$python" -c "
import sqlite3, sys
con = sqlite3.connect(sys.argv[1])
rows = con.execute('SELECT ID, LinkURL, LinkText, PageLevel, ParentID, Processed FROM Links ORDER BY ID').fetchall()
print(len(rows))
open(sys.argv[2], 'w').write(repr(rows))" "$1/links.db" "$1/dump"
}

timed() { # folder command...: prints "seconds KiB"
    folder=$1
    shift
    (cd "$folder" && /usr/bin/time -f "%e %M" "$@" 2>&1 >/dev/null | tail -1)
}

crawl_task() { # folder [extra task line]: a fresh table and the crawl's task in folder
    folder="$work/$1"
    mkdir -p "$folder"
    fresh_table "$folder"
    printf '[oledb]\r\nProvider=SQLite;Data Source=links.db\r\n' >"$folder/links.udl"
    printf '[Input]\r\nInputType=2\r\nDBConnectionFileName=links.udl\r\nURLSQL=SELECT ID, LinkURL, PageLevel, Processed FROM Links WHERE Processed=False AND PageLevel<=%s ORDER BY ID\r\nInitURL=http://127.0.0.1:%s/n/0\r\n[Extract]\r\nLinkCollectionNodePath=.A\r\n[Output]\r\nOutputType=2\r\nDBConnectionFileName=links.udl\r\nTableSQL=SELECT * FROM Links\r\n[Options]\r\nMinRepeatTimes=0\r\n%b' \
        "$levels" "$port" "${2:-}" >"$folder/task.lvt"
}

crawl() { # cli folder [extra task line]: prints "seconds KiB"
    crawl_task "$2" "${3:-}"
    timed "$work/$2" "$1" run --quiet task.lvt
}

sampled() { # cli folder: runs the crawl of crawl(), sampling its memory every second
    crawl_task "$2"
    (cd "$folder" && exec "$1" run --quiet task.lvt >/dev/null 2>&1) &
    run=$!
    "$python" - $run "$folder/links.db" <<'PY'
import os, sqlite3, sys, time
pid, db = int(sys.argv[1]), sys.argv[2]
samples = []
while True:
    try:
        with open("/proc/%d/status" % pid) as f:
            rss = next(int(l.split()[1]) for l in f if l.startswith("VmRSS:"))
    except (OSError, StopIteration):
        break
    try:
        con = sqlite3.connect("file:%s?mode=ro" % db, uri=True, timeout=0.2)
        done = con.execute("SELECT COUNT(*) FROM Links WHERE Processed").fetchone()[0]
        con.close()
    except sqlite3.Error:
        done = samples[-1][0] if samples else 0
    samples.append((done, rss / 1024))
    time.sleep(1)
for done, mib in samples:
    print("    %6d pages  %6.1f MiB" % (done, mib))
after = [s for s in samples if s[0] >= 1000]
if after:
    base = after[0][1]
    worst = max(abs(m - base) / base for _, m in after)
    print("  resident memory after the first 1,000 pages: %.1f MiB, at most %.0f%% away from it"
          % (base, worst * 100))
PY
    wait $run
}

scrapy_crawl() { # prints "seconds KiB"
    folder="$work/scrapy"
    mkdir -p "$folder"
    fresh_table "$folder"
    timed "$folder" "$python" -m scrapy runspider "$here/scrapy_links.py" -s DEPTH_LIMIT="$levels" \
        -a seed="http://127.0.0.1:$port/n/0" -a db=links.db -a out=/dev/null
}

show() { # label "seconds KiB"
    echo "$2" | awk -v l="$1" '{ printf "  %-34s %7.1f s, peak %6.1f MiB\n", l, $1, $2 / 1024 }'
}

for cli in "$build/bin/linkvane-cli" "$@"; do
    echo "$cli: crawl of a tree $levels levels deep, $runs paired runs"
    show "one page at a time (PrefetchCount=0)" "$(crawl "$cli" serial 'PrefetchCount=0\r\n')"
    echo "  rows: $(dump "$work/serial")"
    ratios=""
    same=yes
    i=0
    while [ "$i" -lt "$runs" ]; do
        i=$((i + 1))
        ours=$(crawl "$cli" ahead)
        show "fetch keys left out, run $i" "$ours"
        theirs=$(scrapy_crawl)
        show "scrapy, run $i" "$theirs"
        ratios="$ratios $(printf '%s %s\n' "$ours" "$theirs" | awk '{ printf "%.2f,%.2f", $1 / $3, $2 / $4 }')"
        dump "$work/ahead" >/dev/null
        cmp -s "$work/serial/dump" "$work/ahead/dump" || same=no
    done
    echo "  linkvane / scrapy per run (time,memory):$ratios"
    if [ -n "${SAMPLE_RSS:-}" ]; then
        echo "  fetch keys left out, resident memory each second:"
        sampled "$cli" ahead
    fi
    if [ "$same" = yes ]; then
        echo "  fetch keys left out: the same table as one page at a time"
    else
        echo "  fetch keys left out: TABLES DIFFER"
    fi
    if [ "$runs" -gt 0 ]; then
        echo "  scrapy rows: $(dump "$work/scrapy")"
    fi
done
