// Hostile pages: every input gives a document whose text and HTML can be
// read, without a crash, a stack overflow or a long stall.
#include "browser/Dom.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace linkvane {
namespace {

// Reserves the full size first, so the n appends do not reallocate.
std::string Repeat(const std::string& s, int n) {
    std::string out;
    out.reserve(s.size() * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// The same seed gives the same bytes, so a failing case repeats; each byte is the low eight bits
// of one generator draw.
std::string RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(rng() & 0xFF);
    return s;
}

/// Garbage built mostly from HTML's own punctuation and tag names.
std::string TagSoup(size_t n, uint32_t seed) {
    // Each draw picks one piece uniformly, and pieces are added until at least n bytes are built.
    static const char* pieces[] = {
        "<",       ">",          "</",        "/>",       "<div", "<table", "<td",
        "<a href", "=",          "\"",        "'",        "<!--", "-->",    "<svg",
        "<math",   "<b>",        "<i>",       "</p>",     "&amp", "&#",     "<tr>",
        "<select", "<template>", "<frameset", "<script>", "\0",   " ",      "x"};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n)
        s += pieces[rng() % std::size(pieces)];
    return s;
}

// One hostile input: Make builds the bytes when the test runs, and HttpCharset, possibly empty,
// goes into options.HttpCharset.
struct THostileCase {
    const char* Name;
    std::function<std::string()> Make;
    const char* HttpCharset;
};

class HostileInputTest : public ::testing::TestWithParam<THostileCase> {};

// Reads every view the document offers: all elements, its HTML, the root's text and Href of up to
// 1000 links. It then parses its own serialization again and walks the last element's ancestors to
// the top.
TEST_P(HostileInputTest, GivesAReadableDocument) {
    const THostileCase& c = GetParam();
    const std::string bytes = c.Make();
    TDocumentOptions options;
    options.URL = "http://example.com/";
    options.HttpCharset = c.HttpCharset;
    TNode doc = ParseHtmlDocument(bytes, options);
    ASSERT_TRUE(doc.IsDocument());
    TNode all = doc.All();
    EXPECT_GE(all.Length(), 1);
    const std::string html = doc.OuterHTML();
    const std::string text = doc.DocumentElement().InnerText();
    TNode links = doc.Tags("A");
    for (int32_t i = 0; i < links.Length() && i < 1000; ++i)
        (void)links.Item(i).Href();
    // What the document serializes to parses again.
    TNode again = ParseHtmlDocument(html, options);
    EXPECT_TRUE(again.IsDocument());
    // The last element's ancestors can be walked to the top.
    TNode last = all.Item(all.Length() - 1);
    int depth = 0;
    for (TNode n = last; VarHasValue(n); n = n.ParentNode())
        ++depth;
    // However deep the input nests, the ancestor chain stays bounded by the cap.
    EXPECT_LE(depth, MaxTreeDepth + 8);
}

// The cases cover raw bytes, charset labels that are unknown or cut a multibyte or UTF-16 unit,
// and nesting, misnesting, attribute counts and entity runs far beyond ordinary pages.
const THostileCase kHostileCases[] = {
    {"RandomBytes", [] { return RandomBytes(1 << 20, 1); }, ""},
    {"TagSoup", [] { return TagSoup(1 << 20, 2); }, ""},
    {"NulBytes",
     [] { return std::string("<p a\0b='c\0d'>x\0y</p\0><\0div>", 26) + std::string(1000, '\0'); },
     ""},
    {"UnknownCharsetLabel", [] { return std::string("<meta charset=klingon><p>\xE9\xFF</p>"); },
     "x-klingon"},
    {"Utf16BomOddLength", [] { return std::string("\xFF\xFE<\0p\0>\0x", 9); }, ""},
    // One byte is half a UTF-16 code unit.
    {"Utf16LabelEmpty", [] { return std::string(); }, "utf-16le"},
    {"Utf16LabelThreeBytes", [] { return std::string("g\0h"); }, "utf-16le"},
    {"Utf16LabelOneByte", [] { return std::string("g"); }, "utf-16le"},
    {"Utf16LabelOddLength", [] { return std::string("<\0p\0>\0x", 7); }, "utf-16be"},
    {"TruncatedShiftJis", [] { return std::string("<p>\x93\xFA\x96"); }, "shift_jis"},
    {"TruncatedGb18030", [] { return std::string("<p>\x81\x30\x81"); }, "gb18030"},
    {"NestedDivs", [] { return Repeat("<div>", 100000) + "x"; }, ""},
    {"NestedTables", [] { return Repeat("<table><tr><td>", 30000); }, ""},
    {"UnclosedFormatting", [] { return Repeat("<b><i><u>", 30000) + Repeat("</p>", 100); }, ""},
    {"MisnestedFormatting", [] { return Repeat("<a href=x><b><p></a></b>", 20000); }, ""},
    {"DistinctFormattingElements",
     [] {
         std::string s;
         // Each B has a distinct id, so no two formatting elements are identical and HTML5's limit
         // of three identical entries does not trim them.
         for (int i = 0; i < 20000; ++i)
             s += "<b id=" + std::to_string(i) + ">";
         return s + "<p>x";
     },
     ""},
    {"NestedSvg", [] { return Repeat("<svg><g>", 50000); }, ""},
    {"NestedListItems", [] { return Repeat("<ul><li>", 50000); }, ""},
    {"NestedSelects", [] { return Repeat("<select><option>", 50000); }, ""},
    {"NestedTemplates", [] { return Repeat("<template>", 50000); }, ""},
    {"ManyAttributes",
     [] {
         std::string s = "<div";
         // i % 50000 gives each of 50000 names twice, so every second occurrence is a duplicate to
         // drop.
         for (int i = 0; i < 100000; ++i)
             s += " a" + std::to_string(i % 50000) + "=v";
         return s + ">x</div>";
     },
     ""},
    {"UnclosedComment", [] { return "<p>a<!--" + std::string(1 << 20, '-'); }, ""},
    {"UnclosedScript", [] { return "<script>" + Repeat("<div>", 100000); }, ""},
    {"HugeEntityRuns", [] { return Repeat("&#x1F600;&#0;&#xD800;&amp", 50000); }, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, HostileInputTest, ::testing::ValuesIn(kHostileCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// UTF-16 pages read as browsers read them: a surrogate pair is one
// character, and a byte left over at the end is U+FFFD.
TEST(HostileInput, Utf16PagesDecodeWholeAndCut) {
    const struct {
        const char* Name;
        std::string Bytes;
        const char* HttpCharset;
        const char* Text;
    } cases[] = {
        {"little-endian with BOM", std::string("\xFF\xFEx\0\x3D\xD8\x00\xDE", 8), "",
         "x\xF0\x9F\x98\x80"},
        {"big-endian by label", std::string("\0x\0y", 4), "utf-16be", "xy"},
        {"odd byte at the end", std::string("x\0y", 3), "utf-16le", "x\xEF\xBF\xBD"},
        {"empty", std::string(), "utf-16le", ""},
    };
    // Each case passes its label as HttpCharset and compares BODY's text, in UTF-8, with the
    // expected text. The first case has no label and relies on its byte order mark.
    for (const auto& c : cases) {
        TDocumentOptions options;
        options.URL = "http://example.com/";
        options.HttpCharset = c.HttpCharset;
        const TNode doc = ParseHtmlDocument(c.Bytes, options);
        ASSERT_TRUE(doc.IsDocument()) << c.Name;
        EXPECT_EQ(doc.Body().InnerText(), c.Text) << c.Name;
    }
}

TEST(HostileInput, DeepNestingKeepsEveryElementButCapsTheDepth) {
    TDocumentOptions options;
    options.URL = "http://example.com/";
    // The link below 100000 DIVs keeps its resolved href even though its ancestor chain is capped.
    TNode doc = ParseHtmlDocument(Repeat("<div>", 100000) + "<a href=deep>deep</a>", options);
    EXPECT_EQ(doc.Tags("DIV").Length(), 100000);
    TNode a = doc.Tags("A").Item(0);
    EXPECT_EQ(a.Href(), "http://example.com/deep");
    int depth = 0;
    for (TNode n = a; VarHasValue(n); n = n.ParentNode())
        ++depth;
    EXPECT_LE(depth, MaxTreeDepth + 2);
    // Shallow pages are untouched.
    TNode shallow = ParseHtmlDocument(Repeat("<div>", 100) + "<a>x</a>", options);
    // Below the cap the tree is exact: the A's grandparent is a DIV, and the hundredth DIV, the
    // innermost, holds the A.
    EXPECT_EQ(shallow.Tags("A").Item(0).ParentNode().ParentNode().TagName(), "DIV");
    EXPECT_EQ(shallow.Tags("DIV").Item(99).Children().Item(0).TagName(), "A");
}

TEST(HostileInput, FiftyMegabytePage) {
    const std::string row = "<p>" + std::string(900, 'w') + " <a href='/x'>link</a></p>\n";
    // 50 MiB divided by the row size gives the row count, so the page falls just short of 50 MiB
    // but reaches at least 49.
    const std::string page = Repeat(row, 50 * 1024 * 1024 / static_cast<int>(row.size()));
    ASSERT_GE(page.size(), 49u * 1024 * 1024);
    TNode doc = ParseHtmlDocument(page);
    TNode links = doc.Tags("A");
    // Each row holds one link, so the count equals page size over row size.
    EXPECT_EQ(links.Length(), static_cast<int32_t>(page.size() / row.size()));
    EXPECT_EQ(links.Item(links.Length() - 1).InnerText(), "link");
}

} // namespace
} // namespace linkvane
