// Documents built within a memory and a time bound: parsed in chunks, kept as
// far as they were parsed, and the same as an unbounded parse where it fits.
#include "browser/Dom.h"
#include "testlib/TestUtil.h"

#include <gtest/gtest.h>

#include <string>

namespace linkvane {
namespace {

std::string LinksWithText(int Count, const std::string& Text) {
    std::string page = "<html><body>";
    for (int i = 0; i < Count; ++i)
        page += "<a href=/l/" + std::to_string(i) + ">" + Text + "</a>";
    return page;
}

TNode Parse(const std::string& Html, TParseReport& Report, size_t MemoryBytes = 0,
            std::function<bool()> TimeUp = {}) {
    TDocumentOptions options;
    options.URL = "http://h/";
    options.MemoryBytes = MemoryBytes;
    options.TimeUp = std::move(TimeUp);
    options.Report = &Report;
    return ParseHtmlDocument(Html, options);
}

TEST(BoundedParse, ChunksJoinWhereverTheyAreCut) {
    // A text longer than a chunk is cut inside its characters of two to
    // four bytes; a page of many tags between tags.
    std::string longText;
    while (longText.size() < 300000)
        longText += "é€𝄞ab";
    TParseReport longReport;
    EXPECT_EQ(Parse("<p>" + longText, longReport).Body().InnerText(), longText);
    const std::string text = "é€𝄞ab";
    const std::string page = LinksWithText(30000, text);
    TParseReport report;
    TNode doc = Parse(page, report);
    EXPECT_EQ(report.Cut, TParseReport::TCut::None);
    TNode links = doc.Tags("A");
    ASSERT_EQ(links.Length(), 30000);
    for (int32_t i = 0; i < links.Length(); i += 997) {
        EXPECT_EQ(links.Item(i).InnerText(), text) << i;
        EXPECT_EQ(links.Item(i).Href(), "http://h/l/" + std::to_string(i)) << i;
    }
    EXPECT_GT(report.DocumentBytes, 0u);
    EXPECT_GE(report.PeakBytes, report.DocumentBytes);
}

TEST(BoundedParse, ABoundCutsThePageWhereItIsSpentAndKeepsWhatCameBefore) {
    const std::string page = "<html><body>" + test::DenseLinks(200000);
    TParseReport whole;
    const int32_t all = Parse(page, whole).Tags("A").Length();
    ASSERT_EQ(all, 200000);
    const struct {
        const char* Name;
        size_t Share; // of the whole parse's peak, in percent; 0: no memory bound
        bool TimeUpAtOnce;
        TParseReport::TCut Cut;
    } cases[] = {
        {"half the memory", 50, false, TParseReport::TCut::Memory},
        {"a tenth of it", 10, false, TParseReport::TCut::Memory},
        {"room to spare", 200, false, TParseReport::TCut::None},
        {"time up", 0, true, TParseReport::TCut::Time},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const size_t bound = c.Share ? whole.PeakBytes * c.Share / 100 : 0;
        TParseReport report;
        TNode doc = Parse(page, report, bound, [&] { return c.TimeUpAtOnce; });
        EXPECT_EQ(report.Cut, c.Cut);
        if (bound) {
            EXPECT_LE(report.PeakBytes, bound);
        }
        TNode links = doc.Tags("A");
        if (c.Cut == TParseReport::TCut::None) {
            EXPECT_EQ(links.Length(), all);
            continue;
        }
        // Kept in order as far as it came: a start, with a body to read.
        ASSERT_GT(links.Length(), 0);
        EXPECT_LT(links.Length(), all);
        const int32_t last = links.Length() - 1;
        EXPECT_EQ(links.Item(last).Href(), "http://h/l/" + std::to_string(last));
        EXPECT_TRUE(VarHasValue(doc.Body()));
    }
}

TEST(BoundedParse, TheBoundHoldsForTextHeavyAndDeepPages) {
    // The projection of the document to be must hold where texts, not
    // nodes, make the page, and where the nesting is deep.
    const struct {
        const char* Name;
        std::string Page;
    } pages[] = {
        {"long texts", "<p>" + std::string(8 << 20, 't')},
        {"many texts",
         [] {
             std::string s;
             for (int i = 0; i < 300000; ++i)
                 s += "<p>" + std::to_string(i) + " words of a paragraph";
             return s;
         }()},
        {"deep",
         [] {
             std::string s;
             for (int i = 0; i < 200000; ++i)
                 s += "<div><b>";
             return s;
         }()},
    };
    for (const auto& [name, page] : pages) {
        SCOPED_TRACE(name);
        TParseReport whole;
        Parse(page, whole);
        const size_t bound = whole.PeakBytes / 3;
        TParseReport report;
        Parse(page, report, bound);
        EXPECT_EQ(report.Cut, TParseReport::TCut::Memory);
        EXPECT_LE(report.PeakBytes, bound);
        EXPECT_GT(report.DocumentBytes, 0u);
    }
}

TEST(BoundedParse, EndTagsGivenBackLeaveTheTreeAsBuilt) {
    // End tags no element is made of are given back to the parser while it
    // parses; those that make elements (</br>, </p>) and the tags after them
    // must come out as tree construction builds them.
    const struct {
        const char* Html;
        const char* Body;
    } cases[] = {
        {"</br><body x=1>", "<br>"},
        {"<p>a</p></p><html y=2><body x=1><br>", "<p>a</p><p></p><br>"},
        {"<b><p>a</b>b</p><i x=1>c</i><a href=/q>d</a></a><a y=2>",
         "<b></b><p><b>a</b>b</p><i x=\"1\">c</i><a href=\"/q\">d</a><a y=\"2\"></a>"},
        {"<table><tr><td>a</td></tr></table></td><td z=3>x",
         "<table><tbody><tr><td>a</td></tr></tbody></table>x"},
    };
    for (const auto& c : cases) {
        TParseReport report;
        EXPECT_EQ(Parse(c.Html, report).Body().InnerHTML(), c.Body) << c.Html;
    }
}

} // namespace
} // namespace linkvane
