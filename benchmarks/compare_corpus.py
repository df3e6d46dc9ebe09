#!/usr/bin/env python3
"""Reads a corpus of saved pages with both engines and with headless Chromium,
each page served on loopback HTTP, and compares what they find.

For every *.html file in CORPUS (subfolders hold what the pages load):
- the static engine: linkvane-cli query URL .A
- the browser engine with its default settle times, and with --settle-ms 0
- Chromium with scripts on (--dump-dom after the load), its DOM then read by
  the static engine as a local page with the page's address as base. The
  dump is UTF-8 whatever the page declared, so it is saved and read as
  UTF-8 (a byte order mark outranks the page's own <meta charset>).
Prints, per engine, the share of Chromium's addresses and of its (address,
text) pairs that the engine found (pairs counted as multisets: a link the
page holds twice must be found twice), the links it found that Chromium did
not; the time per page (median and 90th percentile) and its ratio to the
browser engine read the moment each page has loaded (--settle-ms 0); the
links the browser engine at its defaults found beyond --settle-ms 0 and
those it missed of them; and the pages whose browser-engine time came near
the settle bound.

Usage: benchmarks/compare_corpus.py CORPUS [BUILD_DIR] [--chromium PATH]
                                   [--pages NAME,...] [--no-chromium] [--each]
--pages reads only the pages named (file names, with or without ".html").
Needs Debian's chromium package for the Chromium side (left out without it).
Run it in a network namespace with only loopback up (see the corpus's
README): otherwise the resolver's waits for the pages' other hosts are
measured too.
"""
import argparse
import collections
import functools
import http.server
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

SETTLE_BOUND_MS = 10000  # the browser engine's default settle bound


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(folder):
    handler = functools.partial(QuietHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    # Pages ask for files the corpus does not hold, and browsers hang up.
    server.handle_error = lambda request, address: None
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def links(tsv):
    """(address, text) pairs of query's lines: position TAB address TAB text."""
    found = []
    for line in tsv.splitlines():
        parts = line.split("\t")
        if len(parts) >= 3:
            found.append((parts[1], parts[2]))
    return found


def timed(argv):
    start = time.perf_counter()
    done = subprocess.run(argv, capture_output=True, text=True, errors="replace")
    return time.perf_counter() - start, done.stdout


def shared(found, want):
    """How many items of the multiset want are in the multiset found."""
    return sum((collections.Counter(found) & collections.Counter(want)).values())


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(share * (len(ordered) - 1))))]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("corpus")
    parser.add_argument("build", nargs="?",
                        default=os.path.join(os.path.dirname(__file__), "..", "build"))
    parser.add_argument("--chromium", default=shutil.which("chromium") or "")
    parser.add_argument("--no-chromium", action="store_true")
    parser.add_argument("--each", action="store_true",
                        help="print each page's times and link counts as it is read")
    parser.add_argument("--pages", default="",
                        help="comma-separated page names to read (default: all)")
    args = parser.parse_args()
    if args.no_chromium:
        args.chromium = ""
    cli = os.path.join(args.build, "bin", "linkvane-cli")
    pages = sorted(f for f in os.listdir(args.corpus) if f.endswith((".html", ".htm")))
    if args.pages:
        wanted = [n.strip() for n in args.pages.split(",") if n.strip()]
        unknown = [n for n in wanted if n not in pages and n + ".html" not in pages]
        if unknown:
            sys.exit("no such pages in %s: %s" % (args.corpus, ", ".join(unknown)))
        pages = [p for p in pages if p in wanted or p[:p.rfind(".")] in wanted]
    if not pages:
        sys.exit("no .html files in " + args.corpus)
    server = serve(args.corpus)
    base = "http://127.0.0.1:%d/" % server.server_address[1]
    engines = {
        "static": [cli, "query"],
        "browser": [cli, "query", "-e", "browser"],
        "browser, settle 0": [cli, "query", "-e", "browser", "--settle-ms", "0"],
    }
    times = {name: [] for name in engines}
    found = {name: {} for name in engines}
    chromium = {}
    slow = []
    with tempfile.TemporaryDirectory() as work:
        for page in pages:
            url = base + page
            for name, argv in engines.items():
                seconds, out = timed(argv + [url, ".A"])
                times[name].append(seconds)
                found[name][page] = links(out)
                if name == "browser" and seconds * 1000 > 0.8 * SETTLE_BOUND_MS:
                    slow.append((page, seconds))
            if args.each:
                print("%s %s" % (page, "  ".join("%s %.2fs %d" % (
                    name, times[name][-1], len(found[name][page])) for name in engines)),
                      flush=True)
            if args.chromium:
                # Timers run in virtual time, so content added after the load
                # is in the DOM as the browser engine's settling waits for it.
                dump = subprocess.run([args.chromium, "--headless", "--no-sandbox",
                                       "--disable-gpu", "--virtual-time-budget=5000",
                                       "--window-size=1366,768", "--dump-dom", url],
                                      capture_output=True, text=True, encoding="utf-8",
                                      errors="replace").stdout
                # With scripts on NOSCRIPT holds text, not elements; read as a
                # page without scripts its content would turn into links.
                dump = re.sub(r"<noscript\b.*?</noscript>", "", dump, flags=re.S | re.I)
                dom = os.path.join(work, "dom.html")
                with open(dom, "w", encoding="utf-8") as f:
                    f.write("\ufeff" + dump)
                _, out = timed([cli, "query", "--base-url", url, dom, ".A"])
                chromium[page] = links(out)
    server.shutdown()

    report(pages, engines, times, found, chromium, slow)


def report(pages, engines, times, found, chromium, slow):
    print("%d pages" % len(pages))
    zero = times["browser, settle 0"]
    print("%-18s %8s %8s %8s %14s %11s" % ("time per page", "median", "p90", "total",
                                           "median/settle0", "p90/settle0"))
    for name in engines:
        t = times[name]
        print("%-18s %7.2fs %7.2fs %7.1fs %14.2f %11.2f" % (
            name, statistics.median(t), percentile(t, 0.9), sum(t),
            statistics.median(t) / max(statistics.median(zero), 1e-9),
            percentile(t, 0.9) / max(percentile(zero, 0.9), 1e-9)))
    if chromium:
        for name in engines:
            want = sum(len(chromium[p]) for p in pages)
            want_urls = sum(len(set(u for u, _ in chromium[p])) for p in pages)
            urls = sum(len(set(u for u, _ in found[name][p]) & set(u for u, _ in chromium[p]))
                       for p in pages)
            pairs = sum(shared(found[name][p], chromium[p]) for p in pages)
            extra = sum(len(set(u for u, _ in found[name][p]) - set(u for u, _ in chromium[p]))
                        for p in pages)
            print("%-18s %.2f%% of Chromium's addresses, %.2f%% of its address+text pairs "
                  "(%d links), %d addresses Chromium has not" % (
                      name + ":", 100.0 * urls / max(1, want_urls),
                      100.0 * pairs / max(1, want), want, extra))
    added = sum(len(found["browser"][p]) - shared(found["browser, settle 0"][p],
                                                 found["browser"][p]) for p in pages)
    missed = sum(len(found["browser, settle 0"][p]) - shared(found["browser, settle 0"][p],
                                                            found["browser"][p]) for p in pages)
    same = sum(1 for p in pages if collections.Counter(found["browser"][p]) ==
               collections.Counter(found["browser, settle 0"][p]))
    print("browser against settle 0: %d links more, %d of its links missed; same links on "
          "%d of %d pages" % (added, missed, same, len(pages)))
    for p in pages:
        lost = collections.Counter(found["browser, settle 0"][p]) - collections.Counter(
            found["browser"][p])
        if lost:
            print("  %s misses %d of settle 0's links, as %s" % (
                p, sum(lost.values()), next(iter(lost))))
    print("pages near the settle bound: %d%s" % (
        len(slow), "".join("\n  %s %.1f s" % s for s in slow)))


if __name__ == "__main__":
    main()
