#!/usr/bin/env python3
"""Serves hostile pages on loopback for the page-memory figures
(benchmarks/page_memory.sh): dense links, pages that never end, frames
that never end.

  /links/N      N links, <a href=/l/I>x</a> each, all different (finite)
  /bytes/N      N bytes of such links (finite; 2000000000 for a 2 GB page)
  /endless      such links without end
  /frames/K     a page of K frames, each /endless
  /after        a small page with one link (the entry after a hostile one)

Usage: hostile_pages.py PORT_FILE  (writes the port it listens on)
"""
import http.server
import socketserver
import sys

BLOCK_LINKS = 50000


def block(start):
    return "".join("<a href=/l/%d>x</a>" % i
                   for i in range(start, start + BLOCK_LINKS)).encode()


BLOCK = block(0)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def head(self, length=None):
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        if length is None:
            self.send_header("Connection", "close")
        else:
            self.send_header("Content-Length", str(length))
        self.end_headers()

    def stream(self, total):
        """Writes dense links: total bytes, or without end (None)."""
        self.head()
        self.wfile.write(b"<html><body>")
        sent = 0
        try:
            while total is None or sent < total:
                piece = BLOCK if total is None else BLOCK[:total - sent]
                self.wfile.write(piece)
                sent += len(piece)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def do_GET(self):
        parts = self.path.split("?")[0].strip("/").split("/")
        if parts[0] == "links":
            links = int(parts[1])
            full, rest = divmod(links, BLOCK_LINKS)
            self.head()
            self.wfile.write(b"<html><body>")
            try:
                for i in range(full):
                    self.wfile.write(block(i * BLOCK_LINKS))
                self.wfile.write(block(full * BLOCK_LINKS)[:rest * 20])
            except (BrokenPipeError, ConnectionResetError):
                pass
        elif parts[0] == "bytes":
            self.stream(int(parts[1]))
        elif parts[0] == "endless":
            self.stream(None)
        elif parts[0] == "frames":
            body = b"<html><body>" + b"".join(
                b"<iframe src=/endless?%d></iframe>" % i for i in range(int(parts[1])))
            self.head(len(body))
            self.wfile.write(body)
        else:
            body = b"<html><body><a href=/next>next</a></body></html>"
            self.head(len(body))
            self.wfile.write(body)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


if __name__ == "__main__":
    server = Server(("127.0.0.1", 0), Handler)
    with open(sys.argv[1], "w") as f:
        f.write(str(server.server_address[1]))
    server.serve_forever()
