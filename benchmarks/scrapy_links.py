"""The Scrapy side of compare_scrapy.sh: the same work as the Linkvane task.

List mode (-a list=FILE): fetches every address of FILE and writes, for each
page, its address and each link's address and text (TAB separated), as
Linkvane's layout "text TAB address" keeps them after its per-page
duplicate rule. Crawl mode (-a seed=URL, with -s DEPTH_LIMIT=N): follows every
link of the site to depth N, as the crawl task does; the links go to -a out=FILE,
or with -a db=FILE into the SQLite link table of data/examples/links-sqlite.sql
(with links-unique.sql), as the crawl task stores them: a row per new address
with its level and parent, the visited page's row marked processed, one
transaction per page (WAL, synchronous FULL, as Linkvane writes).
Scrapy runs with its default settings but for the log level.
"""
import sqlite3

import scrapy


class LinksSpider(scrapy.Spider):
    name = "links"
    custom_settings = {"LOG_LEVEL": "ERROR", "TELNETCONSOLE_ENABLED": False}

    def __init__(self, list=None, seed=None, out="scrapy.txt", db=None, **kw):
        super().__init__(**kw)
        self.out = open(out, "w", encoding="utf-8")
        self.db = None
        if db:
            self.db = sqlite3.connect(db, isolation_level=None)
            self.db.execute("PRAGMA journal_mode=WAL")
            self.db.execute("PRAGMA synchronous=FULL")
            self.db.execute("INSERT OR IGNORE INTO Links (LinkURL, PageLevel) VALUES (?, 0)", (seed,))
        self.crawl = seed is not None
        if self.crawl:
            self.start_urls = [seed]
        else:
            with open(list, encoding="utf-8") as f:
                self.start_urls = [line.rstrip("\r\n") for line in f if line.strip()]

    def start_requests(self):
        # Every entry is visited, duplicates included, as the list run does.
        for url in self.start_urls:
            yield scrapy.Request(url, dont_filter=not self.crawl)

    def parse(self, response):
        seen = set()
        lines = []
        for a in response.css("a"):
            href = a.attrib.get("href")
            if href is None:
                continue
            url = response.urljoin(href.strip())
            if url.lower() in seen:
                continue
            seen.add(url.lower())
            text = " ".join("".join(a.css("::text").getall()).split())
            lines.append("%s\t%s\t%s\n" % (response.url, text, url))
            if self.crawl:
                yield response.follow(url, callback=self.parse)
        if self.db:
            self.store(response.url, response.meta.get("depth", 0), lines)
        else:
            self.out.write("".join(lines))

    def store(self, page, level, lines):
        db = self.db
        db.execute("BEGIN")
        row = db.execute("SELECT ID FROM Links WHERE LinkURL=?", (page,)).fetchone()
        parent = row[0] if row else 0
        for line in lines:
            _, text, url = line.rstrip("\n").split("\t")
            db.execute("INSERT OR IGNORE INTO Links (LinkURL, LinkText, PageLevel, ParentID) "
                       "VALUES (?, ?, ?, ?)", (url, text, level + 1, parent))
        db.execute("UPDATE Links SET Processed=1 WHERE ID=?", (parent,))
        db.execute("COMMIT")

    def closed(self, reason):
        self.out.close()
        if self.db:
            self.db.close()
