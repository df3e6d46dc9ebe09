#!/usr/bin/env python3
"""A fleet of crawl workers on simulated machines, and what goes wrong to it.

Each worker runs in a network namespace of its own, joined to the database
and the web site by a virtual link through a bridge (the "network"). A
PostgreSQL server of its own holds the queue (the shipped schema, without a
unique index); a loopback site shaped as a tree serves slow pages and logs
every request. While the workers crawl:
  - one worker is cut off from the network for longer than the lease;
  - one worker is frozen (SIGSTOP) for longer than the lease;
  - one worker is killed outright (SIGKILL) and a new one starts in its place;
  - the database server is restarted once.
The workers go on through all of it (a worker that lost its connection
connects again). Checked at the end: every worker but the killed one ended
well, every row is processed, no address is stored twice, and no page was
fetched more than twice. Prints what happened and exits 0 when all holds, 1 when not, and 77
when namespaces cannot be made here (no privileges) or a tool is missing.

    fleet_simulation.py --cli build/bin/linkvane-cli [--short]

Needs root (or CAP_NET_ADMIN and CAP_SYS_ADMIN), iproute2 and the
PostgreSQL server binaries. Everything it makes is removed at its end.
"""
import argparse
import glob
import http.server
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
# Names and addresses of this run's own, so that two runs at once (two
# builds' test suites) do not meet.
TAG = str(os.getpid() % 100000)
NET = "10.77.%d" % (os.getpid() % 250)
BRIDGE = "lvfb" + TAG


def sh(*argv, check=True, **kw):
    return subprocess.run(argv, check=check, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, **kw)


class Tree(http.server.ThreadingHTTPServer):
    """The site: "/" and FANOUT children a page down to DEPTH, each page
    answered SLOW seconds late."""
    daemon_threads = True

    def __init__(self, address, fanout, depth, slow):
        self.fanout, self.depth, self.slow = fanout, depth, slow
        self.fetches = {}
        self.lock = threading.Lock()
        super().__init__(address, Page)

    def pages(self):
        paths, level = ["/"], [""]
        for _ in range(self.depth):
            level = [p + "/" + str(i) for p in level for i in range(self.fanout)]
            paths += level
        return paths


class Page(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        site = self.server
        with site.lock:
            site.fetches[self.path] = site.fetches.get(self.path, 0) + 1
        time.sleep(site.slow)
        depth = 0 if self.path == "/" else self.path.count("/")
        if depth > site.depth:
            self.send_error(404)
            return
        base = "" if self.path == "/" else self.path
        links = "" if depth == site.depth else "".join(
            '<a href="%s/%d">%s/%d</a>' % (base, i, base, i) for i in range(site.fanout))
        body = ("<html><body>%s</body></html>" % links).encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except OSError:
            pass  # the worker went (killed, cut off)

    def log_message(self, *args):
        pass


class Network:
    """A bridge with the host's side at NET.1 and a namespace per worker."""

    def __init__(self, count):
        self.names = ["lvfleet%s-%d" % (TAG, i) for i in range(count)]
        sh("ip", "link", "add", BRIDGE, "type", "bridge")
        sh("ip", "addr", "add", NET + ".1/24", "dev", BRIDGE)
        sh("ip", "link", "set", BRIDGE, "up")
        for i, ns in enumerate(self.names):
            sh("ip", "netns", "add", ns)
            sh("ip", "link", "add", "lvh%d-%s" % (i, TAG), "type", "veth", "peer", "name", "lvw%d-%s" % (i, TAG))
            sh("ip", "link", "set", "lvw%d-%s" % (i, TAG), "netns", ns)
            sh("ip", "link", "set", "lvh%d-%s" % (i, TAG), "master", BRIDGE)
            sh("ip", "link", "set", "lvh%d-%s" % (i, TAG), "up")
            sh("ip", "-n", ns, "addr", "add", "%s.%d/24" % (NET, 10 + i), "dev", "lvw%d-%s" % (i, TAG))
            sh("ip", "-n", ns, "link", "set", "lvw%d-%s" % (i, TAG), "up")
            sh("ip", "-n", ns, "link", "set", "lo", "up")

    def cut(self, i, off):
        sh("ip", "link", "set", "lvh%d-%s" % (i, TAG), "down" if off else "up")

    def close(self):
        for i, ns in enumerate(self.names):
            sh("ip", "link", "del", "lvh%d-%s" % (i, TAG), check=False)
            sh("ip", "netns", "del", ns, check=False)
        sh("ip", "link", "del", BRIDGE, check=False)


class Server:
    """A PostgreSQL server of its own on NET.1, trusting the network."""

    def __init__(self, work):
        bins = sorted(glob.glob("/usr/lib/postgresql/*/bin/initdb"))
        if not bins:
            raise FileNotFoundError("no PostgreSQL server binaries (initdb)")
        self.bin = os.path.dirname(bins[-1])
        self.dir = tempfile.mkdtemp(prefix="lvfleet-pg.")
        os.chmod(self.dir, 0o755)
        self.root = os.getuid() == 0
        if self.root:
            shutil.chown(self.dir, "postgres")
        self.port = free_port()
        self.as_server(os.path.join(self.bin, "initdb"), "-D", self.dir + "/data", "-U",
                       "postgres", "-A", "trust", "-E", "UTF8", "--locale=C", "--no-sync")
        with open(self.dir + "/data/pg_hba.conf", "a") as f:
            f.write("host all all %s.0/24 trust\n" % NET)
        self.ctl("start")
        self.psql("postgres", "-c", "CREATE DATABASE fleet")

    def as_server(self, *argv):
        if self.root:
            argv = ("runuser", "-u", "postgres", "--") + argv
        return sh(*argv)

    def ctl(self, action):
        self.as_server(os.path.join(self.bin, "pg_ctl"), "-D", self.dir + "/data", "-l",
                       self.dir + "/server.log", "-w", "-t", "60", "-m", "fast", "-o",
                       "-c listen_addresses=%s.1 -p %d -k %s -c fsync=off" %
                       (NET, self.port, self.dir), action)

    def psql(self, db, *args):
        return sh(os.path.join(self.bin, "psql"), "-h", NET + ".1", "-p", str(self.port), "-U",
                  "postgres", "-d", db, "-v", "ON_ERROR_STOP=1", "-qAt", *args).stdout

    def close(self):
        try:
            self.as_server(os.path.join(self.bin, "pg_ctl"), "-D", self.dir + "/data", "-m",
                           "immediate", "-w", "stop")
        except subprocess.CalledProcessError:
            pass
        shutil.rmtree(self.dir, ignore_errors=True)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def write_task(work, server, site_port, lease):
    with open(os.path.join(work, "fleet.udl"), "w") as f:
        f.write("[oledb]\r\nProvider=PostgreSQL;Host=%s.1;Port=%d;Database=fleet;User ID=postgres"
                "\r\n" % (NET, server.port))
    keys = {
        "Input": [("InputType", "2"), ("DBConnectionFileName", "fleet.udl"),
                  ("URLSQL", "SELECT ID, LinkURL, PageLevel, Processed FROM Links WHERE "
                             "Processed=False ORDER BY ID"),
                  ("InitURL", "http://%s.1:%d/" % (NET, site_port))],
        "Extract": [("LinkCollectionNodePath", ".A"),
                    ("LinkURL_Pattern", "http://%s.1:%d/*" % (NET, site_port)),
                    ("LinkText_Length_Min", "0")],
        "Output": [("OutputType", "2"), ("DBConnectionFileName", "fleet.udl"),
                   ("TableSQL", "SELECT * FROM Links"), ("OutputTextFileName", "")],
        "Options": [("MinRepeatTimes", "0"), ("MaxWaitSeconds", "20"),
                    ("ClaimLeaseSeconds", str(lease))],
    }
    path = os.path.join(work, "fleet.lvt")
    with open(path, "w", newline="") as f:
        for section, pairs in keys.items():
            f.write("[%s]\r\n" % section)
            for k, v in pairs:
                f.write("%s=%s\r\n" % (k, v))
    return path


def worker(cli, ns, task, name, work):
    log = open(os.path.join(work, name + ".log"), "w")
    # nsenter runs the worker itself in the namespace (no process between),
    # so the signals below reach it.
    return subprocess.Popen(["nsenter", "--net=/var/run/netns/" + ns, cli, "run", "--set",
                             "WorkerName=" + name, task], cwd=work, stdout=log,
                            stderr=subprocess.STDOUT)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cli", required=True)
    parser.add_argument("--short", action="store_true", help="a smaller site and shorter faults")
    parser.add_argument("--faults", default="partition,freeze,kill,restart",
                        help="which faults happen (a comma-separated list)")
    args = parser.parse_args()
    cli = os.path.abspath(args.cli)
    for tool in ("ip", "nsenter", "runuser" if os.getuid() == 0 else "ip"):
        if not shutil.which(tool):
            print("fleet_simulation: %s is missing" % tool)
            return SKIP
    # The crawl must outlast the faults: a worker started over a finished
    # queue would seed a new crawl.
    fanout, depth, slow, lease = (4, 3, 1.0, 3) if args.short else (5, 3, 1.0, 5)
    work = tempfile.mkdtemp(prefix="lvfleet.")
    network = server = site = None
    try:
        try:
            network = Network(4)
        except (subprocess.CalledProcessError, OSError) as e:
            why = e.stderr.strip() if isinstance(e, subprocess.CalledProcessError) else str(e)
            print("fleet_simulation: cannot make network namespaces here (%s): skipped" % why)
            return SKIP
        try:
            server = Server(work)
        except (FileNotFoundError, subprocess.CalledProcessError) as e:
            print("fleet_simulation: no PostgreSQL server: %s" % getattr(e, "stderr", e))
            return SKIP
        here = os.path.dirname(os.path.abspath(__file__))
        server.psql("fleet", "-f", os.path.join(here, "..", "data", "examples",
                                                "links-postgresql.sql"))
        site = Tree((NET + ".1", 0), fanout, depth, slow)
        threading.Thread(target=site.serve_forever, daemon=True).start()
        task = write_task(work, server, site.server_address[1], lease)
        server.psql("fleet", "-c", "INSERT INTO Links (LinkURL, PageLevel) VALUES ('http://%s.1:%d/', 0)"
                    % (NET, site.server_address[1]))
        names = network.names
        workers = {"cut": worker(cli, names[0], task, "cut", work),
                   "frozen": worker(cli, names[1], task, "frozen", work),
                   "killed": worker(cli, names[2], task, "killed", work)}
        fault = lease * 2 + 1
        time.sleep(1.5)
        print("partition of 'cut' for %d s, freeze of 'frozen' for %d s, kill of 'killed', "
              "server restart" % (fault, fault))
        faults = args.faults.split(",")
        if "partition" in faults:
            network.cut(0, True)
        if "freeze" in faults:
            workers["frozen"].send_signal(signal.SIGSTOP)
        if "kill" in faults:
            workers["killed"].kill()
            workers["killed"].wait()
            workers["after-kill"] = worker(cli, names[3], task, "after-kill", work)
        time.sleep(1)
        if "restart" in faults:
            server.ctl("restart")
        time.sleep(fault - 1)
        network.cut(0, False)
        if "freeze" in faults:
            workers["frozen"].send_signal(signal.SIGCONT)
        deadline = time.time() + 300
        for name, p in workers.items():
            try:
                p.wait(max(1, deadline - time.time()))
            except subprocess.TimeoutExpired:
                p.kill()
                print("worker %s did not end" % name)
        failed = [name for name, p in workers.items() if name != "killed" and p.returncode != 0]
        for name in workers:
            with open(os.path.join(work, name + ".log")) as f:
                text = f.read().strip()
            print("--- %s (exit %s):\n%s" % (name, workers[name].returncode,
                                             "\n".join(l for l in text.splitlines()
                                                       if "% (" not in l and
                                                       not l.startswith("Held by"))[-2000:]))
        rows = int(server.psql("fleet", "-c", "SELECT count(*) FROM Links"))
        unprocessed = int(server.psql("fleet", "-c",
                                      "SELECT count(*) FROM Links WHERE NOT Processed"))
        doubled = server.psql("fleet", "-c", "SELECT LinkURL FROM Links GROUP BY LinkURL "
                                             "HAVING count(*) > 1").split()
        pages = site.pages()
        most = max(site.fetches.get(p, 0) for p in pages)
        unfetched = [p for p in pages if site.fetches.get(p, 0) == 0]
        print("rows %d for %d pages; unprocessed %d; stored twice %d; most fetches of one page %d; "
              "never fetched %d; workers that failed: %s" % (
                  rows, len(pages), unprocessed, len(doubled), most, len(unfetched),
                  ", ".join(failed) or "none"))
        ok = rows == len(pages) and unprocessed == 0 and not doubled and most <= 2 \
            and not unfetched and not failed
        print("fleet simulation: %s" % ("passed" if ok else "FAILED"))
        return 0 if ok else 1
    finally:
        if site:
            site.shutdown()
        if server:
            server.close()
        if network:
            network.close()
        if os.environ.get("FLEET_KEEP"):
            shutil.copytree(work, os.environ["FLEET_KEEP"], dirs_exist_ok=True)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
