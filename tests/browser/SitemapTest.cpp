// Sitemap files read (XML, index, text, gzip, hostile ones) and fetched from a loopback site.
#include "browser/fetch/Sitemap.h"

#include "browser/WebTools.h"
#include "testlib/TestHttpServer.h"
#include "testlib/TestUtil.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>

namespace linkvane {
namespace {

// Compresses through the shared test helper, so the inputs below are real gzip members.
QByteArray Gzip(const QByteArray& Text) {
    return QByteArray::fromStdString(test::GzipText(Text.toStdString()));
}

// Builds a minimal urlset in the sitemaps namespace with one <url><loc> per address, in order. The
// addresses are inserted raw, so they must need no XML escaping.
QByteArray UrlSet(const std::vector<std::string>& Urls) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
    for (const std::string& url : Urls)
        xml += "<url><loc>" + url + "</loc></url>\n";
    return QByteArray::fromStdString(xml + "</urlset>\n");
}

// Formats each page as "URL | date", or the URL alone when it has no date, so that one vector
// comparison checks addresses, dates and order together.
std::vector<std::string> PageUrls(const TSitemapFile& File) {
    std::vector<std::string> urls;
    for (const TSitemapEntry& page : File.Pages)
        urls.push_back(page.URL + (page.LastModified.empty() ? "" : " | " + page.LastModified));
    return urls;
}

// The expected result of parsing one body: pages in PageUrls form, the sitemaps an index names, an
// error fragment, and Skipped, the number of entries the parser rejected.
struct TParseCase {
    const char* Name;
    const char* Body;
    std::vector<std::string> Pages;
    std::vector<std::string> Sitemaps;
    const char* Error; ///< a part of the error; empty: none
    int Skipped = 0;
};

class SitemapParseTest : public ::testing::TestWithParam<TParseCase> {};

// No case reaches a bound, so Cut must stay empty for all of them.
TEST_P(SitemapParseTest, ReadsWhatTheFileHolds) {
    const TParseCase& c = GetParam();
    const TSitemapFile file = ParseSitemap(QByteArray(c.Body));
    EXPECT_EQ(PageUrls(file), c.Pages);
    EXPECT_EQ(file.Sitemaps, c.Sitemaps);
    // An empty fragment demands no error at all. Otherwise only containment is checked, so the
    // wording around the fragment may change.
    if (*c.Error)
        EXPECT_NE(file.Error.find(c.Error), std::string::npos) << file.Error;
    else
        EXPECT_EQ(file.Error, "");
    EXPECT_EQ(file.Skipped, c.Skipped);
    EXPECT_EQ(file.Cut, "");
}

// In the first case, the BOM, the padded loc, &amp; and CDATA are all accepted. The host is
// lowercased, the space becomes %20, and 10:00+02:00 becomes 08:00 GMT. "soon" gives no date, and
// the ftp address and the url without a loc make the 2 skipped. In the text case, the blank line
// is not counted, but "not an address" and the mailto line are.
const TParseCase kParseCases[] = {
    {"UrlSetWithDatesAndOtherElements",
     "\xEF\xBB\xBF<?xml version='1.0'?><urlset xmlns='http://www.sitemaps.org/schemas/sitemap/0.9' "
     "xmlns:image='http://www.google.com/schemas/sitemap-image/1.1'>"
     "<url><loc> http://A.example/a?x=1&amp;y=2 </loc><lastmod>2024-05-01T10:00:00+02:00</lastmod>"
     "<changefreq>daily</changefreq><image:image><image:loc>http://a.example/i.png</image:loc>"
     "</image:image></url>"
     "<url><loc><![CDATA[http://a.example/b c]]></loc><lastmod>soon</lastmod></url>"
     "<url><loc>ftp://a.example/f</loc></url><url><lastmod>2024-01-01</lastmod></url></urlset>",
     {"http://a.example/a?x=1&y=2 | Wed, 01 May 2024 08:00:00 GMT", "http://a.example/b%20c"},
     {},
     "",
     2},
    {"PrefixedNamespace",
     "<sm:urlset xmlns:sm='http://www.sitemaps.org/schemas/sitemap/0.9'><sm:url>"
     "<sm:loc>https://a.example/p</sm:loc></sm:url></sm:urlset>",
     {"https://a.example/p"},
     {},
     ""},
    {"Index",
     "<sitemapindex><sitemap><loc>http://a.example/s1.xml.gz</loc><lastmod>2024</lastmod>"
     "</sitemap><sitemap><loc>http://a.example/s2.txt</loc></sitemap></sitemapindex>",
     {},
     {"http://a.example/s1.xml.gz", "http://a.example/s2.txt"},
     ""},
    {"TextOneAddressALine",
     "http://a.example/1\r\n\r\n  https://a.example/2  \nnot an address\nmailto:x@a.example",
     {"http://a.example/1", "https://a.example/2"},
     {},
     "",
     2},
    {"BadXmlKeepsWhatCameBefore",
     "<urlset><url><loc>http://a.example/1</loc></url><url><loc>http://a.example/2</lo></url>",
     {"http://a.example/1"},
     {},
     "bad XML in line 1"},
    {"EntitiesAreNeverExpanded",
     "<?xml version='1.0'?><!DOCTYPE urlset [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;'>]>"
     "<urlset><url><loc>http://a.example/&b;</loc></url></urlset>",
     {},
     {},
     "it holds a DTD"},
    {"ExternalEntityNeverRead",
     "<?xml version='1.0'?><urlset><url><loc>http://a.example/&ext;</loc></url></urlset>",
     {},
     {},
     "bad XML"},
    {"HtmlPage", "<!DOCTYPE html><html><body>Not found</body></html>", {}, {}, "an HTML page"},
    {"OtherXml", "<rss><channel/></rss>", {}, {}, "its root element is <rss>"},
    {"TextWithoutAddresses", "hello\nworld\n", {}, {}, "no line of it is an http(s) address", 2},
    {"Empty", "", {}, {}, ""},
};

// Each parse case becomes its own named test.
INSTANTIATE_TEST_SUITE_P(Cases, SitemapParseTest, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// With the address bound set to 3, both the XML and the text body stop after three pages. The
// overflow is reported in Cut, not Error.
TEST(SitemapBoundsTest, AFileIsCutAtItsBoundsAndSaysSo) {
    std::vector<std::string> urls;
    for (int i = 0; i < 5; ++i)
        urls.push_back("http://a.example/" + std::to_string(i));
    const QByteArray xml = UrlSet(urls);
    // The address bound, in XML and in text alike.
    for (const QByteArray& body : {xml, QByteArray("http://a.example/0\nhttp://a.example/1\n"
                                                   "http://a.example/2\nhttp://a.example/3\n")}) {
        const TSitemapFile file = ParseSitemap(body, {3, SitemapMaxBytes});
        EXPECT_EQ(file.Pages.size(), 3u);
        EXPECT_EQ(file.Cut, "it names more than 3 addresses; the first 3 were read");
        EXPECT_EQ(file.Error, "");
    }
    // The byte bound, before and after inflating: what fits is read, and
    // the cut XML is no error.
    const qsizetype bound = xml.indexOf("/3<") + 1;
    for (const QByteArray& body : {xml, Gzip(xml)}) {
        const TSitemapFile file = ParseSitemap(body, {100, bound});
        EXPECT_EQ(file.Pages.size(), 3u);
        EXPECT_NE(file.Cut.find("it is larger than " + std::to_string(bound) + " bytes"),
                  std::string::npos)
            << file.Cut;
        EXPECT_EQ(file.Error, "");
    }
    // The protocol's bound holds by default.
    std::string many;
    // The loop writes SitemapMaxAddresses + 1 lines, because i runs through the bound inclusive.
    // The default bound must therefore drop exactly one.
    for (int i = 0; i <= SitemapMaxAddresses; ++i)
        many += "http://a.example/" + std::to_string(i) + "\n";
    EXPECT_EQ(ParseSitemap(QByteArray::fromStdString(many)).Pages.size(),
              static_cast<size_t>(SitemapMaxAddresses));
}

TEST(SitemapBoundsTest, GzipIsInflatedWithinItsBound) {
    const QByteArray xml = UrlSet({"http://a.example/1", "http://a.example/2"});
    const QByteArray gz = Gzip(xml);
    EXPECT_EQ(PageUrls(ParseSitemap(gz)),
              (std::vector<std::string>{"http://a.example/1", "http://a.example/2"}));
    // Members one after another, as cat joins them.
    QByteArray out;
    // cut starts as true so the check below proves that GunzipBounded clears it.
    bool cut = true;
    std::string error;
    // Two whole members back to back must both inflate: decoding has to go on after the first
    // member ends.
    ASSERT_TRUE(GunzipBounded(gz + gz, 1 << 20, out, cut, error));
    EXPECT_EQ(out, xml + xml);
    EXPECT_FALSE(cut);
    // A broken stream keeps what came before its break.
    EXPECT_FALSE(GunzipBounded(gz.left(gz.size() - 10), 1 << 20, out, cut, error));
    EXPECT_EQ(error, "the gzip stream breaks off");
    EXPECT_TRUE(xml.startsWith(out.left(20)));
    // A body that only starts like gzip fails with its own message instead of being read as text.
    EXPECT_FALSE(GunzipBounded(QByteArray("\x1f\x8bnot gzip at all"), 1 << 20, out, cut, error));
    EXPECT_EQ(error, "not a gzip stream");
    // ParseSitemap spots a gzip start itself, reports the same error, and yields no pages.
    const TSitemapFile broken = ParseSitemap(QByteArray("\x1f\x8b\x08garbage"));
    EXPECT_EQ(broken.Error, "not a gzip stream");
    EXPECT_TRUE(broken.Pages.empty());
}

// Each member inflates to 1 MiB, so 1024 of them would give 1 GiB. The bound must stop output at
// exactly SitemapMaxBytes and still report success.
TEST(SitemapBoundsTest, GzipBombStopsAtTheBound) {
    // A gigabyte of blanks in about a megabyte: a thousand members of one
    // megabyte each.
    const QByteArray member = Gzip(QByteArray(1 << 20, ' '));
    QByteArray bomb;
    bomb.reserve(member.size() * 1024);
    for (int i = 0; i < 1024; ++i)
        bomb += member;
    QByteArray out;
    bool cut = false;
    std::string error;
    ASSERT_TRUE(GunzipBounded(bomb, SitemapMaxBytes, out, cut, error));
    EXPECT_TRUE(cut);
    EXPECT_EQ(out.size(), SitemapMaxBytes);
    // The default bound applies inside ParseSitemap as well. The blanks hold no address, so no
    // page comes out, and the Cut text states the bound in MB.
    const TSitemapFile file = ParseSitemap(bomb);
    EXPECT_EQ(file.Cut, "it is larger than 50 MB uncompressed; the first 50 MB were read");
    EXPECT_TRUE(file.Pages.empty());
}

// Offsets are folded into GMT, so 23:30-01:00 rolls over to 00:30 on the next day. Fractional
// seconds are dropped, and a bare month or year means the first day at midnight. A month of 13, a
// word or an empty value gives an empty string.
TEST(SitemapDateTest, LastmodBecomesAnHttpDate) {
    const std::pair<const char*, const char*> cases[] = {
        {"1994-11-06T08:49:37Z", "Sun, 06 Nov 1994 08:49:37 GMT"},
        {"2024-05-01", "Wed, 01 May 2024 00:00:00 GMT"},
        {"2024-05-01T23:30:00-01:00", "Thu, 02 May 2024 00:30:00 GMT"},
        {"2024-05-01T10:00:00.75+02:00", "Wed, 01 May 2024 08:00:00 GMT"},
        {" 2024-05 ", "Wed, 01 May 2024 00:00:00 GMT"},
        {"2024", "Mon, 01 Jan 2024 00:00:00 GMT"},
        {"2024-13-01", ""},
        {"yesterday", ""},
        {"", ""},
    };
    for (const auto& [w3c, http] : cases)
        EXPECT_EQ(HttpDateOfW3C(w3c), http) << w3c;
}

/// Reads Sources with Options from a loopback site, waiting for the end.
struct TReading {
    // Starts the reader and pumps events for up to 30 s until it is done. The EXPECT then turns a
    // hung reader into a failure instead of an endless loop.
    TReading(const QList<TSitemapSource>& Sources, const TFetchOptions& Options = {})
        : Reader(Options, 20000) {
        Reader.Start(Sources);
        QElapsedTimer timer;
        timer.start();
        while (!Reader.Done() && timer.elapsed() < 30000)
            WaitClock().WaitForEvents(10);
        EXPECT_TRUE(Reader.Done());
    }
    // Strips the test site's prefix so expectations stay independent of the server's port. Pages
    // on other hosts keep their full address.
    std::vector<std::string> Pages(const test::TestHttpServer& Server) const {
        std::vector<std::string> pages;
        const std::string site = Server.Url("");
        for (const TSitemapEntry& page : Reader.Pages()) {
            std::string url = page.URL;
            if (url.rfind(site, 0) == 0)
                url = url.substr(site.size());
            pages.push_back(url + (page.LastModified.empty() ? "" : " | " + page.LastModified));
        }
        return pages;
    }
    // True when any problem contains Part as a substring.
    bool HasProblem(const std::string& Part) const {
        return std::any_of(Reader.Problems().begin(), Reader.Problems().end(),
                           [&](const std::string& p) { return p.find(Part) != std::string::npos; });
    }
    TSitemapReader Reader;
};

// robots.txt names the index and a missing file. The index names two sitemaps, itself, a sitemap
// under the disallowed /private, and an HTML page.
TEST(SitemapReaderTest, RobotsTxtLeadsThroughAnIndexToGzippedAndTextSitemaps) {
    test::TestHttpServer server;
    server.SitePage("/robots.txt",
                    "User-agent: *\nDisallow: /private\nSitemap: {site}/index.xml\n"
                    "Sitemap: {site}/missing.xml\n",
                    "text/plain");
    server.SitePage("/index.xml",
                    "<sitemapindex><sitemap><loc>{site}/s1.xml.gz</loc></sitemap><sitemap><loc>"
                    "{site}/s2.txt</loc></sitemap><sitemap><loc>{site}/index.xml</loc></sitemap>"
                    "<sitemap><loc>{site}/private/s3.xml</loc></sitemap><sitemap><loc>"
                    "{site}/html.xml</loc></sitemap></sitemapindex>",
                    "application/xml");
    server.SitePage("/s1.xml.gz",
                    "<urlset><url><loc>{site}/a</loc><lastmod>2024-05-01</lastmod></url><url><loc>"
                    "http://elsewhere.example/x</loc></url><url><loc>{site}/b</loc></url></urlset>",
                    "application/gzip", true);
    server.SitePage("/s2.txt", "{site}/c\n{site}/a\n", "text/plain");
    server.SitePage("/private/s3.xml", "<urlset><url><loc>{site}/secret</loc></url></urlset>",
                    "application/xml");
    // Served without the {site} expansion, so the reader gets an HTML page where it expects a
    // sitemap.
    server.Page("/html.xml", "<!DOCTYPE html><html><body>Oops</body></html>");
    server.Start();
    const std::string site = server.Url("");

    TFetchOptions options;
    options.RespectRobotsTxt = true;
    options.UserAgent = "SitemapTest/1.0";
    const TReading reading({{QUrl(QString::fromStdString(server.Url("/robots.txt"))), true}},
                           options);
    // Each file once (the index names itself), in the order the files come;
    // the pages as their files list them, on the site's own host only.
    EXPECT_EQ(reading.Pages(server),
              (std::vector<std::string>{"/a | Wed, 01 May 2024 00:00:00 GMT", "/b", "/c", "/a"}));
    EXPECT_EQ(reading.Reader.FilesRead(), 4);
    EXPECT_TRUE(reading.HasProblem(site + "/missing.xml: HTTP 404"));
    EXPECT_TRUE(reading.HasProblem(site + "/s1.xml.gz: 1 address on another host was left out"));
    EXPECT_TRUE(reading.HasProblem(site + "/private/s3.xml: "));
    EXPECT_TRUE(reading.HasProblem(site + "/html.xml: not a sitemap: an HTML page"));
    // Exactly four problems: the 404, the off-host address in s1, the refused private sitemap and
    // the HTML page. The index naming itself adds none.
    EXPECT_EQ(reading.Reader.Problems().size(), 4u)
        << ::testing::PrintToString(reading.Reader.Problems());
    // An empty method means the server never received the request: the robots rules stopped it
    // before it was sent.
    EXPECT_EQ(server.LastRequest("/private/s3.xml").Method, "");
    // The configured user agent goes out on sitemap requests too, not only on robots.txt.
    EXPECT_EQ(server.LastRequest("/index.xml").Header("User-Agent"), "SitemapTest/1.0");
}

// Each index i names a text sitemap p holding one page, plus the next index.
TEST(SitemapReaderTest, IndexesAreFollowedThreeLevelsDeep) {
    test::TestHttpServer server;
    // i0 names i1, i1 names i2 ... each with a page of its own beside.
    for (int i = 0; i <= 4; ++i) {
        const std::string n = std::to_string(i);
        server.SitePage("/i" + n + ".xml",
                        "<sitemapindex><sitemap><loc>{site}/p" + n +
                            ".txt</loc></sitemap><sitemap><loc>{site}/i" + std::to_string(i + 1) +
                            ".xml</loc></sitemap></sitemapindex>",
                        "application/xml");
        server.SitePage("/p" + n + ".txt", "{site}/page" + n + "\n", "text/plain");
    }
    server.Start();
    const TReading reading({{QUrl(QString::fromStdString(server.Url("/i0.xml"))), false}});
    // i0, i1 and i2 are followed, so page0 to page2 are read. i3 is fetched, but the two sitemaps
    // it names, p3 and i4, lie too deep.
    EXPECT_EQ(reading.Pages(server), (std::vector<std::string>{"/page0", "/page1", "/page2"}));
    EXPECT_TRUE(
        reading.HasProblem(server.Url("/i3.xml") + ": 2 sitemaps lie more than 3 indexes deep"))
        << ::testing::PrintToString(reading.Reader.Problems());
    // i4 is never requested, so the depth limit stops fetching, not just reading.
    EXPECT_EQ(server.LastRequest("/i4.xml").Method, "");
}

// The first source refuses the connection and the second is served normally, so one failure must
// not stop the rest.
TEST(SitemapReaderTest, AnUnreachableSitemapIsAProblemAndTheRestIsRead) {
    test::TestHttpServer server;
    server.SitePage("/s.txt", "{site}/a\n", "text/plain");
    server.Start();
    const TReading reading(
        {{QUrl(QString::fromStdString(test::TestHttpServer::RefusedUrl("/x"))), false},
         {QUrl(QString::fromStdString(server.Url("/s.txt"))), false}});
    EXPECT_EQ(reading.Pages(server), std::vector<std::string>{"/a"});
    ASSERT_EQ(reading.Reader.Problems().size(), 1u)
        << ::testing::PrintToString(reading.Reader.Problems());
    // The refusal comes back as the single problem, carrying the network error's text.
    EXPECT_NE(reading.Reader.Problems()[0].find("Connection refused"), std::string::npos)
        << reading.Reader.Problems()[0];
}

} // namespace
} // namespace linkvane
