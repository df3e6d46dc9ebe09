#!/usr/bin/env python3
"""A loopback web site for the side-by-side crawl comparison.

Writes PAGES pages of 20-60 KB with 30-100 links each (some links carry a
fragment, some point to the same page twice), deterministically from a seed,
and serves them on 127.0.0.1 with an optional latency per response and a
log of the requests served.

    loopback_site.py --port 0 --latency-ms 100 --port-file port.txt --log requests.log

With --small the pages are small instead: a heading and a list of 20 links.
"""
import argparse
import http.server
import random
import socketserver
import sys
import threading
import time

WORDS = ("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi "
         "omicron pi rho sigma tau upsilon phi chi psi omega").split()


def make_pages(count, seed):
    rng = random.Random(seed)
    pages = {}
    for n in range(count):
        links = []
        for k in range(rng.randint(30, 100)):
            target = rng.randrange(count)
            href = "/p%d.html" % target
            roll = rng.random()
            if roll < 0.2:
                href += "#sec%d" % rng.randint(1, 5)
            elif roll < 0.25:
                href = "p%d.html" % target  # relative
            text = " ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 4)))
            links.append('<li><a href="%s">%s %d</a></li>' % (href, text, k))
        size = rng.randint(20 * 1024, 60 * 1024)
        head = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Page %d</title></head><body>" % n
        body = ["<h1>Page %d</h1><ul>" % n, "\n".join(links), "</ul>"]
        filler = []
        length = len(head) + sum(len(b) for b in body) + 20
        while length < size:
            para = "<p>" + " ".join(rng.choice(WORDS) for _ in range(60)) + "</p>\n"
            filler.append(para)
            length += len(para)
        html = head + body[0] + body[1] + body[2] + "".join(filler) + "</body></html>"
        pages["/p%d.html" % n] = html.encode("utf-8")
    return pages


def make_small_pages(count):
    links = "".join('<li><a href="/a/%d">Link %d</a></li>' % (i, i) for i in range(20))
    body = "<html><body><h1>Small page</h1><ul>%s</ul></body></html>" % links
    return {"/p%d.html" % n: body.encode("utf-8") for n in range(count)}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--pages", type=int, default=300)
    ap.add_argument("--seed", type=int, default=19)
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--port-file")
    ap.add_argument("--latency-ms", type=float, default=0)
    ap.add_argument("--log")
    ap.add_argument("--small", action="store_true")
    args = ap.parse_args()
    pages = make_small_pages(args.pages) if args.small else make_pages(args.pages, args.seed)
    latency = args.latency_ms / 1000.0
    log = open(args.log, "a", buffering=1) if args.log else None
    lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        # Headers and body go out in two writes; Nagle would hold the second.
        disable_nagle_algorithm = True

        def do_GET(self):
            if latency:
                time.sleep(latency)
            path = self.path.split("?", 1)[0]
            body = pages.get(path)
            if log:
                with lock:
                    log.write("%.6f %s\n" % (time.time(), self.path))
            if body is None:
                self.send_response(404)
                body = b"<html><body>not found</body></html>"
            else:
                self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *a):
            pass

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True
        request_queue_size = 128

    server = Server(("127.0.0.1", args.port), Handler)
    if args.port_file:
        with open(args.port_file, "w") as f:
            f.write(str(server.server_address[1]))
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
