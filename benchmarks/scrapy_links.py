"""The Scrapy side of compare_scrapy.sh: the same work as the Linkvane task.

List mode (-a list=FILE): fetches every address of FILE and writes, for each
page, its address and each link's address and text (TAB separated), as
Linkvane's layout "text TAB address" keeps them after its per-page
duplicate rule. Crawl mode (-a seed=URL, with -s DEPTH_LIMIT=N): follows every
link of the site to depth N, as the crawl task does; the links go to -a out=FILE.
Scrapy runs with its default settings but for the log level.
"""
import scrapy


class LinksSpider(scrapy.Spider):
    name = "links"
    custom_settings = {"LOG_LEVEL": "ERROR", "TELNETCONSOLE_ENABLED": False}

    def __init__(self, list=None, seed=None, out="scrapy.txt", **kw):
        super().__init__(**kw)
        self.out = open(out, "w", encoding="utf-8")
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
        self.out.write("".join(lines))

    def closed(self, reason):
        self.out.close()
