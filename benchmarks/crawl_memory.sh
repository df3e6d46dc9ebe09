#!/bin/sh
# A crawl of 11,111 small pages (a tree of ten links a page, four levels
# deep) into a SQLite link table of 111,111 rows, one page at a time and
# with the fetch keys left out (fetching ahead by default): elapsed time,
# peak resident size, and whether both tables are the same (ExtractTime
# aside).
# Usage: [LEVELS=4] benchmarks/crawl_memory.sh [BUILD_DIR] [LINKVANE_CLI ...]
#   (further linkvane-cli binaries are measured the same way, to compare;
#   LEVELS=3 crawls 1,111 pages into 11,111 rows)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
[ $# -gt 0 ] && shift
python=${PYTHON:-/usr/bin/python3}
levels=${LEVELS:-4}
cmake --build "$build" --target linkvane-cli >/dev/null
work=$(mktemp -d)
server=""
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

"$python" - "$work/port" <<'PYEOF' &
import http.server, socketserver, sys
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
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
server=$!
while [ ! -s "$work/port" ]; do sleep 0.1; done
port=$(cat "$work/port")

crawl() { # cli folder [extra task line]
    folder="$work/$2"
    mkdir -p "$folder"
    rm -f "$folder/links.db"*
    "$python" -c "
import sqlite3, sys
con = sqlite3.connect(sys.argv[1])
con.executescript(open(sys.argv[2]).read())
con.executescript(open(sys.argv[3]).read())" "$folder/links.db" "$here/../data/examples/links-sqlite.sql" \
        "$here/../data/examples/links-unique.sql"
    printf '[oledb]\r\nProvider=SQLite;Data Source=links.db\r\n' >"$folder/links.udl"
    printf '[Input]\r\nInputType=2\r\nDBConnectionFileName=links.udl\r\nURLSQL=SELECT ID, LinkURL, PageLevel, Processed FROM Links WHERE Processed=False AND PageLevel<=%s ORDER BY ID\r\nInitURL=http://127.0.0.1:%s/n/0\r\n[Extract]\r\nLinkCollectionNodePath=.A\r\n[Output]\r\nOutputType=2\r\nDBConnectionFileName=links.udl\r\nTableSQL=SELECT * FROM Links\r\n[Options]\r\nMinRepeatTimes=0\r\n%b' \
        "$levels" "$port" "${3:-}" >"$folder/task.lvt"
    (cd "$folder" && /usr/bin/time -f "%e s, peak %M KiB" "$1" run --quiet task.lvt 2>&1 >/dev/null | tail -1)
    "$python" -c "
import sqlite3, sys
con = sqlite3.connect(sys.argv[1])
rows = con.execute('SELECT ID, LinkURL, LinkText, PageLevel, ParentID, Processed FROM Links ORDER BY ID').fetchall()
print('  rows:', len(rows))
open(sys.argv[2], 'w').write(repr(rows))" "$folder/links.db" "$folder/dump"
}

for cli in "$build/bin/linkvane-cli" "$@"; do
    echo "$cli"
    printf '  one page at a time (PrefetchCount=0): '
    crawl "$cli" serial 'PrefetchCount=0\r\n'
    printf '  fetch keys left out: '
    crawl "$cli" ahead
    printf '  PrefetchCount=16, PrefetchPerHost=8: '
    crawl "$cli" sixteen 'PrefetchCount=16\r\nPrefetchPerHost=8\r\n'
    for run in ahead sixteen; do
        if cmp -s "$work/serial/dump" "$work/$run/dump"; then
            echo "  $run: the same table as one page at a time"
        else
            echo "  $run: TABLES DIFFER"
        fi
    done
done
