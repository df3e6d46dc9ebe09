#!/usr/bin/env python3
"""Reads a corpus of saved pages with both engines and with headless Chromium,
each page served on loopback HTTP, and compares what they find.

For every *.html file in CORPUS (subfolders hold what the pages load):
- the static engine: linkvane-cli query URL .A
- the browser engine with its default settle times, and with --settle-ms 0
- Chromium with scripts on (--dump-dom after the load), its DOM then read by
  the static engine as a local page with the page's address as base.
Prints, per engine, the share of Chromium's addresses and of its (address,
text) pairs that the engine found, the links it found that Chromium did not,
the median and 90th percentile of the time per page, and the pages whose
browser-engine time came near the settle bound.

Usage: benchmarks/compare_corpus.py CORPUS [BUILD_DIR] [--chromium PATH]
Needs Debian's chromium package for the Chromium side (left out without it).
"""
import argparse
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


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(share * (len(ordered) - 1))))]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("corpus")
    parser.add_argument("build", nargs="?",
                        default=os.path.join(os.path.dirname(__file__), "..", "build"))
    parser.add_argument("--chromium", default=shutil.which("chromium") or "")
    args = parser.parse_args()
    cli = os.path.join(args.build, "bin", "linkvane-cli")
    pages = sorted(f for f in os.listdir(args.corpus) if f.endswith((".html", ".htm")))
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
            if args.chromium:
                # Timers run in virtual time, so content added after the load
                # is in the DOM as the browser engine's settling waits for it.
                dump = subprocess.run([args.chromium, "--headless", "--no-sandbox",
                                       "--disable-gpu", "--virtual-time-budget=5000",
                                       "--window-size=1366,768", "--dump-dom", url],
                                      capture_output=True, text=True, errors="replace").stdout
                # With scripts on NOSCRIPT holds text, not elements; read as a
                # page without scripts its content would turn into links.
                dump = re.sub(r"<noscript\b.*?</noscript>", "", dump, flags=re.S | re.I)
                dom = os.path.join(work, "dom.html")
                with open(dom, "w", encoding="utf-8") as f:
                    f.write(dump)
                _, out = timed([cli, "query", "--base-url", url, dom, ".A"])
                chromium[page] = links(out)
    server.shutdown()

    print("%d pages" % len(pages))
    for name in engines:
        line = "%-18s median %.2f s, p90 %.2f s, total %.1f s" % (
            name + ":", statistics.median(times[name]), percentile(times[name], 0.9),
            sum(times[name]))
        if chromium:
            want = sum(len(chromium[p]) for p in pages)
            urls = sum(len(set(u for u, _ in found[name][p]) & set(u for u, _ in chromium[p]))
                       for p in pages)
            want_urls = sum(len(set(u for u, _ in chromium[p])) for p in pages)
            pairs = sum(len(set(found[name][p]) & set(chromium[p])) for p in pages)
            extra = sum(len(set(u for u, _ in found[name][p]) - set(u for u, _ in chromium[p]))
                        for p in pages)
            line += "; %.2f%% of Chromium's addresses, %.2f%% of its address+text pairs " \
                    "(%d links), %d addresses Chromium has not" % (
                        100.0 * urls / max(1, want_urls), 100.0 * pairs / max(1, want), want,
                        extra)
        print(line)
    ratio = [b / max(z, 1e-9) for b, z in zip(times["browser"], times["browser, settle 0"])]
    print("browser / settle 0: median %.2f, p90 of times %.2f" % (
        statistics.median(times["browser"]) / statistics.median(times["browser, settle 0"]),
        percentile(times["browser"], 0.9) / percentile(times["browser, settle 0"], 0.9)))
    print("pages near the settle bound: %d%s" % (
        len(slow), "".join("\n  %s %.1f s" % s for s in slow)))
    same = sum(1 for p in pages if found["browser"][p] == found["browser, settle 0"][p])
    print("pages whose links match with settle 0: %d of %d; largest ratio %.2f" % (
        same, len(pages), max(ratio)))


if __name__ == "__main__":
    main()
