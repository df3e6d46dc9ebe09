/*
 * Tests the HTML document model, where ParseHtmlDocument builds a tree and every element, text,
 * comment, collection and number is read through the one TNode handle. Members that a node's kind
 * lacks throw Exception. Most tests go through Parse, which fixes the page URL so that Href and
 * Src resolve against a known address. Collections from All, Tags, Children and FrameElements are
 * live. Tests take them before InsertBefore, RemoveNode or SetInnerHTML and read them again
 * afterwards. Parameterized cases check InnerText against browser rendering rules.
 */
#include "browser/Dom.h"
#include "support/Exception.h"
#include "testlib/RecordingOwner.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace linkvane {
namespace {

// The default URL sits inside a directory, so a relative link resolves under /dir/ unless a BASE
// element replaces the base.
TNode Parse(const std::string& html, const std::string& url = "http://example.com/dir/page.html") {
    TDocumentOptions options;
    options.URL = url;
    return ParseHtmlDocument(html, options);
}

// The markup omits HTML, HEAD, BODY and TBODY and leaves TD and P unclosed. The expected list
// shows the implied elements inserted and every name upper-cased.
TEST(Dom, BuildsTheHtml5TreeWithUpperCaseTagsAndImpliedElements) {
    TNode doc = Parse("<table><tr><td>a<td>b</table><p>x<!--c-->y");
    TNode all = doc.All();
    std::vector<std::string> tags;
    // All lists elements only, in document order. SourceIndex is an element's position in that
    // list, so the element at i must report i.
    for (int32_t i = 0; i < all.Length(); ++i) {
        tags.push_back(all.Item(i).TagName());
        EXPECT_EQ(all.Item(i).SourceIndex(), i);
    }
    EXPECT_EQ(tags, (std::vector<std::string>{"HTML", "HEAD", "BODY", "TABLE", "TBODY", "TR", "TD",
                                              "TD", "P"}));
    TNode p = doc.Tags("P").Item(0);
    // ChildNodes includes text and comment nodes while Children holds elements only. So P has
    // three child nodes (x, the comment, y) but no children.
    TNode kids = p.ChildNodes();
    ASSERT_EQ(kids.Length(), 3);
    EXPECT_EQ(kids.Item(0).NodeName(), "#text");
    EXPECT_EQ(kids.Item(0).NodeValue(), "x");
    EXPECT_EQ(kids.Item(1).NodeName(), "#comment");
    EXPECT_EQ(p.Children().Length(), 0);
    EXPECT_EQ(doc.Body().TagName(), "BODY");
    // BODY's parent is HTML, whose parent is the document. The document has no parent, which shows
    // as an empty handle.
    EXPECT_EQ(doc.Body().ParentNode().ParentNode(), doc);
    EXPECT_FALSE(VarHasValue(doc.ParentNode()));
}

TEST(Dom, ResolvesHrefAndSrcAgainstTheBase) {
    TNode doc = Parse("<base href='/other/'><a href='x y.html'>1</a><a href=''>2</a><a>3</a>"
                      "<img src='//cdn.example.com/i.png'>");
    TNode links = doc.All().Tags("a");
    ASSERT_EQ(links.Length(), 3);
    EXPECT_EQ(links.Item(0).Href(), "http://example.com/other/x%20y.html");
    // GetAttribute matches HREF in any case and returns the resolved URL, while GetRawAttribute
    // returns the value as written.
    EXPECT_EQ(links.Item(0).GetAttribute("HREF"), "http://example.com/other/x%20y.html");
    EXPECT_EQ(links.Item(0).GetRawAttribute("href"), "x y.html");
    // An empty href resolves to the base itself. The third link, which has no href at all, gives
    // an empty string.
    EXPECT_EQ(links.Item(1).Href(), "http://example.com/other/");
    EXPECT_EQ(links.Item(2).Href(), "");
    // A scheme-relative src takes the page's scheme, http, and keeps its own host.
    EXPECT_EQ(doc.Tags("IMG").Item(0).Src(), "http://cdn.example.com/i.png");
}

// An open declared shadow tree is read first, then its host's own children
// (text before the template included); markup set later attaches none, as
// a browser's innerHTML does not.
TEST(Dom, DeclaredShadowTreesComeBeforeTheHostsChildren) {
    TNode doc = Parse("<div id=h>light <template shadowrootmode=open>shadow <b>b</b></template>"
                      "<i>i</i></div><span></span>");
    TNode div = doc.All().Tags("DIV").Item(0);
    EXPECT_EQ(div.InnerHTML(), "shadow <b>b</b>light <i>i</i>");
    // Declaring the shadow root consumes the TEMPLATE, so none is left to find by tag.
    EXPECT_EQ(doc.Tags("TEMPLATE").Length(), 0);
    TNode span = doc.Tags("SPAN").Item(0);
    span.SetInnerHTML("<template shadowrootmode=open><a href=x>x</a></template>");
    // Set through SetInnerHTML, the same markup stays an inert TEMPLATE whose A is not reachable
    // by Tags.
    EXPECT_EQ(doc.Tags("A").Length(), 0);
    EXPECT_EQ(doc.Tags("TEMPLATE").Length(), 1);
}

TEST(Dom, InnerTextAndSerialization) {
    TNode doc = Parse("<div id=d>  Hello   <b>big</b>\n world<br>next<p>para</p>"
                      "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>"
                      "<script>x()</script><pre> keep  this </pre></div>");
    TNode div = doc.All().Tags("DIV").Item(0);
    // Leading blanks drop and the run before 'big' collapses to one. BR gives one break, the P
    // gives two on each side, cells join by a tab and rows by a break, SCRIPT gives nothing, and
    // PRE keeps its blanks.
    EXPECT_EQ(div.InnerText(), "Hello big world\nnext\n\npara\n\na\tb\nc\n keep  this ");
    TNode b = doc.Tags("B").Item(0);
    EXPECT_EQ(b.OuterHTML(), "<b>big</b>");
    // SetInnerHTML replaces the children. Serialization quotes the attribute and keeps the
    // ampersand escaped, while InnerText decodes it to '1 & 2'.
    div.SetInnerHTML("<a href=x>1 &amp; 2</a>");
    EXPECT_EQ(div.InnerHTML(), "<a href=\"x\">1 &amp; 2</a>");
    // The A added by SetInnerHTML is found from the document, so the tag lookup sees nodes added
    // after parsing.
    EXPECT_EQ(doc.Tags("A").Length(), 1);
    EXPECT_EQ(doc.Tags("A").Item(0).InnerText(), "1 & 2");
}

TEST(Dom, CreateElementAndInsertBeforeAppend) {
    TNode doc = Parse("<p>x</p>");
    TNode all = doc.All();
    const int32_t before = all.Length();
    // createElement accepts a whole piece of markup with attributes and content as well as a bare
    // name. Until it is inserted, the element has no place in document order, so SourceIndex is
    // -1.
    TNode div = doc.createElement("<DIV id=\"PatternContainer\">PatternStrings</DIV>");
    EXPECT_EQ(div.TagName(), "DIV");
    EXPECT_EQ(div.SourceIndex(), -1);
    // With one argument InsertBefore appends, so the DIV follows every existing element and its
    // index equals the live list's old length.
    doc.Body().InsertBefore(div);
    EXPECT_EQ(all.Length(), before + 1);
    EXPECT_EQ(div.SourceIndex(), before);
    EXPECT_EQ(div.InnerText(), "PatternStrings");
    EXPECT_EQ(div.GetAttribute("id"), "PatternContainer");
    // Moving BODY under the DIV it contains throws, and so does asking an element for Length.
    EXPECT_THROW(div.InsertBefore(doc.Body()), Exception);
    EXPECT_THROW(div.Length(), Exception);
}

// A hundred thousand unclosed DIVs all stay countable. InnerText and OuterHTML walk them without
// recursion, and each DIV adds at least the five bytes of its open tag, hence the size bound.
TEST(Dom, DeepNestingIsCappedAndWalkedWithoutRecursion) {
    std::string html;
    for (int i = 0; i < 100000; ++i)
        html += "<div>";
    html += "x";
    TNode doc = Parse(html);
    EXPECT_EQ(doc.All().Tags("DIV").Length(), 100000);
    EXPECT_EQ(doc.Body().InnerText(), "x");
    EXPECT_GT(doc.Body().OuterHTML().size(), 100000u * 5);
}

} // namespace
} // namespace linkvane

namespace linkvane {
namespace {

// A named case: the markup to parse and the text expected from BODY, or from the first A in the
// link cases. Name becomes the test's suffix.
struct TTextCase {
    const char* Name;
    const char* Html;
    const char* Text;
};

class InnerTextTest : public ::testing::TestWithParam<TTextCase> {};

// Each case is parsed on its own, so the implied HTML, HEAD and BODY must add no text of their
// own.
TEST_P(InnerTextTest, RendersTextAsABrowserWithoutStyleSheets) {
    EXPECT_EQ(Parse(GetParam().Html).Body().InnerText(), GetParam().Text);
}

// In TableCellsAndRows the unclosed last TD still ends at </table>, giving a\tb, a break, then
// c\td. In BlocksTrimmed the blanks inside and between DIVs vanish and the two blocks meet with
// one break.
const TTextCase kTextCases[] = {
    {"ParagraphsTwoBreaks", "<p>a</p><p>b</p>", "a\n\nb"},
    {"LineBreak", "a<br>b", "a\nb"},
    {"BlocksTrimmed", "<div>  a  </div>  <div> b </div>", "a\nb"},
    {"InlineBlanksCollapse", "x <span> y </span>\n\t z", "x y z"},
    {"ListItems", "<ul><li>one</li><li>two</li></ul>", "one\ntwo"},
    {"TableCellsAndRows", "<table><tr><td>a</td><td>b</td></tr><tr><td>c<td>d</table>",
     "a\tb\nc\td"},
    {"PreKeepsBlanks", "<pre>\n a\n  b </pre>", " a\n  b "},
    {"TextareaKeepsBlanks", "x<textarea> t  x </textarea>", "x t  x "},
    {"HiddenContentLeftOut", "a<script>s</script><style>c</style><template>t</template>b", "ab"},
    {"HiddenAttribute", "<p hidden>h</p>v", "v"},
    {"NoBreakSpacesKept", "a&nbsp;&nbsp;b",
     "a\xC2\xA0\xC2\xA0"
     "b"},
    {"LeadingBreaksKept", "<br><br>a", "\n\na"},
    {"HeadingIsABlock", "<h1>H</h1>text", "H\ntext"},
    {"Options", "<select><option>a<option>b</select>", "a\nb"},
    {"NestedBlocks", "<div>a<div>b</div>c</div>", "a\nb\nc"},
    {"BlankBeforeBreakGoes", "a <br> b", "a\nb"},
    {"EntitiesDecoded", "&lt;&amp;&gt;&quot;", "<&>\""},
    {"StyleAndScriptOfDrawingsLeftOut",
     "<a>x<svg><style>.a{fill:red}</style><script>f()</script><text>t</text></svg>"
     "<math><style>m{}</style><mi>y</mi></math></a>",
     "xty"},
};

// The lambda names each instance after its case, which must be a valid identifier for the suffix.
INSTANTIATE_TEST_SUITE_P(Cases, InnerTextTest, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Attributes keep their order; of duplicates (names compared in lower case)
// the first wins, for a few attributes as for many.
TEST(Dom, AttributesKeepOrderAndTheFirstOfDuplicates) {
    const struct {
        const char* html;
        const char* outer;
    } cases[] = {
        {"<a href=x HREF=y title=t href=z>", "<a href=\"x\" title=\"t\"></a>"},
        {"<a b c=\"\" d=1>", "<a b=\"\" c=\"\" d=\"1\"></a>"},
        {"<a a1 a2 a3 a4 a5 a6 a7 a8 a9=9 a1=x a9=y>",
         "<a a1=\"\" a2=\"\" a3=\"\" a4=\"\" a5=\"\" a6=\"\" a7=\"\" a8=\"\" a9=\"9\"></a>"},
        {"<a a1=1 a2 a3 a4 a5 a6 a7 a1=x>",
         "<a a1=\"1\" a2=\"\" a3=\"\" a4=\"\" a5=\"\" a6=\"\" a7=\"\"></a>"},
    };
    // In the first case HREF=y and href=z match href once lower-cased and are dropped, leaving
    // href and title. Valueless attributes serialize with an empty quoted value, and the last two
    // cases repeat a1 or a9 after nine and seven attributes.
    for (const auto& c : cases) {
        const TNode a = Parse(c.html).Tags("A").Item(0);
        EXPECT_EQ(a.OuterHTML(), c.outer) << c.html;
    }
    // GetRawAttribute also matches the name in any case and returns the first value, x.
    EXPECT_EQ(Parse("<a HREF=x href=y>").Tags("A").Item(0).GetRawAttribute("Href"), "x");
}

// A link's text is most often one text node; its white space and entities
// read as in any other content.
class LinkTextTest : public ::testing::TestWithParam<TTextCase> {};

TEST_P(LinkTextTest, ReadsAsAnyRenderedText) {
    EXPECT_EQ(Parse(GetParam().Html).Tags("A").Item(0).InnerText(), GetParam().Text);
}

// Tab, CR LF and form feed each count as a blank, as do the space, tab and line feed entities,
// while the no-break space stays. A hidden link gives its text unchanged, and a link inside PRE
// still collapses.
const TTextCase kLinkTextCases[] = {
    {"Plain", "<a href=x>Item 12</a>", "Item 12"},
    {"Empty", "<a href=x></a>", ""},
    {"OnlyBlanks", "<a href=x>  \n </a>", ""},
    {"LeadingAndTrailingBlanks", "<a href=x> a b </a>", "a b"},
    {"BlankRun", "<a href=x>a  b</a>", "a b"},
    {"TabAndBreaks", "<a href=x>a\tb\r\nc\fd</a>", "a b c d"},
    {"EntityBlanks", "<a href=x>a&#32;&#9;b&#10;</a>", "a b"},
    {"NoBreakSpaceIsNoBlank", "<a href=x>&nbsp;a&nbsp;</a>",
     "\xC2\xA0"
     "a"
     "\xC2\xA0"},
    {"Entities", "<a href=x>1 &amp; 2 &lt;3&gt;</a>", "1 & 2 <3>"},
    {"HiddenLinkGivesItsText", "<a href=x hidden> a  b </a>", " a  b "},
    {"InsidePreStillCollapses", "<pre><a href=x> a  b </a></pre>", "a b"},
    {"ChildElement", "<a href=x> a <b> b </b></a>", "a b"},
};

INSTANTIATE_TEST_SUITE_P(Cases, LinkTextTest, ::testing::ValuesIn(kLinkTextCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(Dom, HeadAndTitleAreNotText) {
    TNode doc = Parse("<head><title>T</title></head><body>x</body>");
    // The document element's text leaves out HEAD with its TITLE. TITLE read on its own still
    // gives its text, and BODY's OuterText matches its InnerText.
    EXPECT_EQ(doc.DocumentElement().InnerText(), "x");
    EXPECT_EQ(doc.Title(), "T");
    EXPECT_EQ(doc.Tags("TITLE").Item(0).InnerText(), "T"); // not rendered: its text
    EXPECT_EQ(doc.Body().OuterText(), "x");
}

TEST(Dom, NoscriptContentIsTextOnlyWithoutScripts) {
    // As the browser engine writes a page that runs scripts: NOSCRIPT holds text.
    const std::string html = "<a href='x'><noscript>&lt;img src=\"i.png\"&gt;</noscript>Name</a>";
    TDocumentOptions scripted;
    scripted.Scripting = true;
    // With Scripting set, NOSCRIPT content stays raw and unrendered, so only 'Name' is read. Under
    // the default options its escaped text decodes and shows before 'Name'.
    EXPECT_EQ(ParseHtmlDocument(html, scripted).Tags("A").Item(0).InnerText(), "Name");
    EXPECT_EQ(ParseHtmlDocument(html).Tags("A").Item(0).InnerText(), "<img src=\"i.png\">Name");
    // A page read without scripts shows what NOSCRIPT holds.
    TNode plain = ParseHtmlDocument("<noscript><a href='n'>No script</a></noscript>");
    EXPECT_EQ(plain.Tags("A").Length(), 1);
    EXPECT_EQ(plain.Body().InnerText(), "No script");
}

TEST(Dom, CollectionsAreLive) {
    TNode doc = Parse("<div id=a><p>1</p></div>");
    TNode div = doc.Tags("DIV").Item(0);
    // Three collections are taken before any change and read again after it: P over the whole
    // document, the DIV's Children and the DIV's own All.
    TNode ps = doc.All().Tags("P");
    TNode kids = div.Children();
    TNode below = div.All();
    EXPECT_EQ(ps.Length(), 1);
    // FirstChild is the existing P, so the new P goes in front and Item(0) reads '0'.
    div.InsertBefore(doc.createElement("<p>0</p>"), div.FirstChild());
    EXPECT_EQ(ps.Length(), 2);
    EXPECT_EQ(ps.Item(0).InnerText(), "0");
    EXPECT_EQ(kids.Length(), 2);
    EXPECT_EQ(below.Length(), 2);
    div.SetInnerHTML("<span>s</span>");
    EXPECT_EQ(ps.Length(), 0);
    EXPECT_EQ(kids.Item(0).TagName(), "SPAN");
    // Indexes past the end or below zero give an empty handle rather than throwing.
    EXPECT_FALSE(VarHasValue(kids.Item(1)));
    EXPECT_FALSE(VarHasValue(kids.Item(-1)));
    TNode span = kids.Item(0);
    // RemoveNode detaches the SPAN: the live list empties, and outside document order SourceIndex
    // gives -1.
    span.RemoveNode();
    EXPECT_EQ(kids.Length(), 0);
    EXPECT_EQ(span.SourceIndex(), -1);
    EXPECT_EQ(div.ChildNodes().Length(), 0);
}

TEST(Dom, SiblingsParentsAndIdentity) {
    TNode doc = Parse("<p>a<b>b</b>c</p>");
    TNode b = doc.Tags("B").Item(0);
    EXPECT_EQ(b.PreviousSibling().NodeValue(), "a");
    EXPECT_EQ(b.NextSibling().NodeName(), "#text");
    // The text 'c' is the last child, so its next sibling is empty.
    EXPECT_FALSE(VarHasValue(b.NextSibling().NextSibling()));
    EXPECT_EQ(b.ParentNode(), doc.Tags("P").Item(0));
    EXPECT_EQ(b.ParentNode().ParentElement(), doc.Body());
    // HTML has no parent element because its parent is the document, which ParentNode still
    // returns.
    EXPECT_FALSE(VarHasValue(doc.DocumentElement().ParentElement()));
    EXPECT_TRUE(doc.DocumentElement().ParentNode().IsDocument());
    // uniqueID belongs to the node, not the handle, so two lookups of B agree.
    EXPECT_EQ(b.uniqueID(), doc.Tags("B").Item(0).uniqueID());
    EXPECT_NE(b.uniqueID(), b.ParentNode().uniqueID());
    EXPECT_EQ(b.FirstChild().TagName(), "#text");
    EXPECT_EQ(b.FirstChild().InnerText(), "b");
    // Text nodes are not in All, so their SourceIndex is -1 as well.
    EXPECT_EQ(b.FirstChild().SourceIndex(), -1);
}

/// The names of Parent's child nodes read forwards, and read backwards from
/// the last child (reversed again): both must agree after any change.
std::pair<std::string, std::string> ChildOrder(const TNode& Parent) {
    // Text nodes are named by their value and elements by their tag, so 'a' and 'B' stay distinct
    // in the expected strings.
    auto name = [](const TNode& n) { return n.IsText() ? n.NodeValue() : n.TagName(); };
    std::string forwards;
    for (TNode c = Parent.FirstChild(); VarHasValue(c); c = c.NextSibling())
        forwards += name(c) + " ";
    std::string backwards;
    // Prepending while walking back rebuilds forward order only if every PreviousSibling link
    // mirrors a NextSibling link.
    for (TNode c = Parent.LastChild(); VarHasValue(c); c = c.PreviousSibling())
        backwards = name(c) + " " + backwards;
    return {forwards, backwards};
}

TEST(Dom, SiblingLinksStayWholeThroughInsertsAndRemovals) {
    TNode doc = Parse("<div>a<b></b><i></i></div>");
    TNode div = doc.Tags("DIV").Item(0);
    TNode b = doc.Tags("B").Item(0);
    TNode i = doc.Tags("I").Item(0);
    // A bare lower-case name gives an element that ChildOrder reports in upper case.
    const auto make = [&](const char* tag) { return doc.createElement(tag); };
    struct TStep {
        std::function<void()> Change;
        std::string Expected;
    };
    // Each step moves or removes nodes and gives the order both link directions must show
    // afterwards. The eighth moves the text a to the end. The ninth moves it into the detached B,
    // which is why B's children end as 'a '.
    const std::vector<TStep> steps = {
        {[&] { div.InsertBefore(make("p"), div.FirstChild()); }, "P a B I "},
        {[&] { div.InsertBefore(make("s"), i); }, "P a B S I "},
        {[&] { div.InsertBefore(make("u")); }, "P a B S I U "},
        {[&] { div.LastChild().RemoveNode(); }, "P a B S I "},
        {[&] { div.FirstChild().RemoveNode(); }, "a B S I "},
        {[&] { b.RemoveNode(); }, "a S I "},
        {[&] { div.InsertBefore(i, div.FirstChild()); }, "I a S "},
        {[&] { div.InsertBefore(div.FirstChild().NextSibling()); }, "I S a "},
        {[&] { b.InsertBefore(div.LastChild()); }, "I S "},
        {[&] { div.LastChild().RemoveNode(); }, "I "},
        {[&] { i.RemoveNode(); }, ""},
        {[&] { div.InsertBefore(i); }, "I "},
    };
    for (size_t n = 0; n < steps.size(); ++n) {
        steps[n].Change();
        const auto [forwards, backwards] = ChildOrder(div);
        EXPECT_EQ(forwards, steps[n].Expected) << "step " << n;
        EXPECT_EQ(backwards, steps[n].Expected) << "step " << n;
    }
    EXPECT_FALSE(VarHasValue(i.PreviousSibling()));
    EXPECT_FALSE(VarHasValue(i.NextSibling()));
    EXPECT_EQ(ChildOrder(b).first, "a ");
    EXPECT_FALSE(VarHasValue(b.FirstChild().PreviousSibling()));
}

TEST(Dom, TextsAndAttributesOutliveTheInputAndLaterChanges) {
    // Enough nodes, attributes and text for many blocks of the document's
    // storage, and one text larger than any block.
    std::string html = "<body>";
    // Titles are k % 97 t's long, so some are empty, and only five data-k names recur across all
    // 3000 links.
    for (int k = 0; k < 3000; ++k)
        html += "<a href='/p/" + std::to_string(k) + "' title='" + std::string(k % 97, 't') +
                "' data-k" + std::to_string(k % 5) + "=" + std::to_string(k) + ">text " +
                std::to_string(k) + "</a>";
    // 3 << 20 is 3,145,728 bytes of h, larger than any block.
    const std::string huge(3 << 20, 'h');
    html += "<pre>" + huge + "</pre>";
    TNode doc = Parse(html);
    html.assign(html.size(), 'x'); // the bytes parsed are gone
    TNode links = doc.Tags("A");
    ASSERT_EQ(links.Length(), 3000);
    // Every seventh link (k = 0, 7, 14 ...) gets a changed title and a new attribute, so the reads
    // below mix parsed and changed values.
    for (int32_t k = 0; k < 3000; k += 7) {
        TNode a = links.Item(k);
        a.SetAttribute("title", "changed " + std::to_string(k));
        // Set as Added, the attribute is read back as added and serialized in lower case.
        a.SetAttribute("Added", std::to_string(k));
    }
    for (int32_t k = 0; k < 3000; ++k) {
        TNode a = links.Item(k);
        const std::string n = std::to_string(k);
        ASSERT_EQ(a.GetRawAttribute("href"), "/p/" + n);
        ASSERT_EQ(a.GetAttribute("data-k" + std::to_string(k % 5)), n);
        ASSERT_EQ(a.InnerText(), "text " + n);
        if (k % 7 == 0) {
            ASSERT_EQ(a.GetAttribute("title"), "changed " + n);
            ASSERT_EQ(a.GetAttribute("added"), n);
            ASSERT_NE(a.OuterHTML().find(" added=\"" + n + "\""), std::string::npos);
        } else {
            ASSERT_EQ(a.GetAttribute("title"), std::string(k % 97, 't'));
            ASSERT_FALSE(a.HasAttribute("added"));
        }
    }
    EXPECT_EQ(doc.Tags("PRE").Item(0).InnerText(), huge);
    // Nodes of every block have ids of their own.
    std::set<uint64_t> ids;
    size_t count = 0;
    // Visits the tree in document order without recursion: take the first child, else climb until
    // an ancestor has a next sibling. The walk ends when the climb passes the top.
    for (TNode n = doc.DocumentElement(); VarHasValue(n); ++count) {
        ids.insert(n.UniqueNumber());
        TNode next = n.FirstChild();
        for (TNode up = n; !VarHasValue(next) && VarHasValue(up); up = up.ParentNode())
            next = up.NextSibling();
        n = next;
    }
    EXPECT_EQ(ids.size(), count);
    // 3000 links plus 3000 texts plus five more nodes gives 6005.
    EXPECT_EQ(count, 6005u); // the links, their texts, HTML, HEAD, BODY, PRE and its text
    // An empty handle has no number and throws.
    EXPECT_THROW(TNode().UniqueNumber(), Exception);
}

TEST(Dom, TagNamesOutsideHtmlsOwnAreKeptPerDocument) {
    TNode doc = Parse("<my-widget id=w>1</my-widget><svg><foreignObject/><clipPath/></svg>"
                      "<x-Y>2</x-Y>");
    TNode w = doc.Tags("my-widget").Item(0);
    // TagName upper-cases a custom element, while its serialization keeps the name as written.
    EXPECT_EQ(w.TagName(), "MY-WIDGET");
    EXPECT_EQ(w.OuterHTML(), "<my-widget id=\"w\">1</my-widget>");
    EXPECT_EQ(doc.Tags("X-Y").Item(0).InnerText(), "2");
    TNode fo = doc.Tags("FOREIGNOBJECT").Item(0);
    EXPECT_EQ(fo.TagName(), "FOREIGNOBJECT");
    // SVG's mixed-case foreignObject keeps its case when serialized, and Tags finds clippath
    // whatever the case.
    EXPECT_NE(fo.OuterHTML().find("<foreignObject>"), std::string::npos) << fo.OuterHTML();
    EXPECT_EQ(doc.Tags("clippath").Length(), 1);
    // A live collection over a name no element has yet sees the first one.
    TNode later = doc.All().Tags("NEW-THING");
    EXPECT_EQ(later.Length(), 0);
    // Both createElement forms register the new name, so the collection taken earlier counts both
    // elements.
    doc.Body().InsertBefore(doc.createElement("new-thing"));
    doc.Body().InsertBefore(doc.createElement("<NEW-THING>x</NEW-THING>"));
    EXPECT_EQ(later.Length(), 2);
    EXPECT_EQ(later.Item(1).InnerText(), "x");
    // Another document numbers its own names afresh.
    TNode other = Parse("<new-thing>y</new-thing>");
    EXPECT_EQ(other.Tags("NEW-THING").Item(0).TagName(), "NEW-THING");
    EXPECT_EQ(other.Tags("MY-WIDGET").Length(), 0);
    // Node ids differ across documents.
    EXPECT_NE(other.Body().uniqueID(), doc.Body().uniqueID());
}

TEST(Dom, MembersAKindDoesNotHaveRaiseErrors) {
    TNode doc = Parse("<p>x</p>");
    TNode p = doc.Tags("P").Item(0);
    try {
        (void)p.Length();
        FAIL() << "no error";
    } catch (const Exception& e) {
        // The message names the member and the kind of node asked.
        EXPECT_EQ(e.Message(), "'Length' is not a member of an element");
    }
    EXPECT_THROW((void)p.Body(), Exception);
    EXPECT_THROW((void)TNode().TagName(), Exception);
    EXPECT_THROW((void)doc.All().TagName(), Exception);
    // TNode::Number wraps a number that has a value and NumberValue but no DOM members.
    EXPECT_THROW((void)TNode::Number(0).All(), Exception);
    EXPECT_EQ(TNode::Number(0).NumberValue(), 0);
    EXPECT_TRUE(VarHasValue(TNode::Number(0)));
    EXPECT_FALSE(VarHasValue(TNode()));
    // P's first child is text, which has no SetInnerHTML.
    EXPECT_THROW(p.FirstChild().SetInnerHTML("x"), Exception);
    // createElement throws for markup that yields no element and for a bare name containing a
    // blank.
    EXPECT_THROW((void)doc.createElement("<!-- no element -->"), Exception);
    EXPECT_THROW((void)doc.createElement("a b"), Exception);
}

TEST(Dom, ValuesOfFormControlsAndParams) {
    TNode doc = Parse("<input name=i value='v 1'><textarea name=t> a\nb</textarea>"
                      "<select name=s><option value=1>one<option selected>  two  </select>"
                      "<select><option>first</select><param name=movie value=m.swf>");
    EXPECT_EQ(doc.Tags("INPUT").Item(0).Value(), "v 1");
    EXPECT_EQ(doc.Tags("INPUT").Item(0).Name(), "i");
    // TEXTAREA keeps its leading blank and its inner break.
    EXPECT_EQ(doc.Tags("TEXTAREA").Item(0).Value(), " a\nb");
    // A SELECT gives its selected option's text trimmed to 'two', or the first option's text when
    // none is selected. An OPTION with a value attribute gives that value.
    EXPECT_EQ(doc.Tags("SELECT").Item(0).Value(), "two");
    EXPECT_EQ(doc.Tags("SELECT").Item(1).Value(), "first");
    EXPECT_EQ(doc.Tags("OPTION").Item(0).Value(), "1");
    EXPECT_EQ(doc.Tags("PARAM").Item(0).Value(), "m.swf");
}

TEST(Dom, InnerHtmlIsParsedInTheElementsContext) {
    TNode doc = Parse("<table><tbody></tbody></table><div></div>");
    TNode tbody = doc.Tags("TBODY").Item(0);
    tbody.SetInnerHTML("<tr><td>a</td></tr>");
    // Parsed with TBODY as context, the TR is kept. In a DIV the table tags are dropped and only
    // their text 'a' remains.
    EXPECT_EQ(tbody.Children().Item(0).TagName(), "TR");
    TNode div = doc.Tags("DIV").Item(0);
    div.SetInnerHTML("<tr><td>a</td></tr>"); // table parts outside a table are dropped
    EXPECT_EQ(div.InnerHTML(), "a");
    div.SetInnerHTML("Price: 10<br>x");
    EXPECT_EQ(div.OuterHTML(), "<div>Price: 10<br>x</div>");
}

TEST(Dom, SerializationEscapesAndKeepsRawText) {
    TNode doc = Parse("<p title='a\"b&amp;c'>1 &lt; 2 &amp;&nbsp;3</p><script>if (a < b) x();"
                      "</script><!--note--><img src=x alt=y>");
    // In the attribute the quote becomes &quot; and & becomes &amp;. In text, < and & are escaped
    // and the no-break space comes out as &nbsp;.
    EXPECT_EQ(doc.Tags("P").Item(0).OuterHTML(),
              "<p title=\"a&quot;b&amp;c\">1 &lt; 2 &amp;&nbsp;3</p>");
    // SCRIPT holds raw text, so its < is serialized unescaped.
    EXPECT_EQ(doc.Tags("SCRIPT").Item(0).InnerHTML(), "if (a < b) x();");
    // IMG is a void element and gets no closing tag.
    EXPECT_EQ(doc.Tags("IMG").Item(0).OuterHTML(), "<img src=\"x\" alt=\"y\">");
    EXPECT_NE(doc.Body().InnerHTML().find("<!--note-->"), std::string::npos);
}

TEST(Dom, TemplateContentIsNotPartOfTheTree) {
    TNode doc = Parse("<template><a href=x>t</a></template><a href=y>y</a>");
    // A template without shadowrootmode keeps its content out of the tree. Only the second A
    // counts, and TEMPLATE shows no child nodes.
    EXPECT_EQ(doc.Tags("A").Length(), 1);
    EXPECT_EQ(doc.Tags("TEMPLATE").Item(0).ChildNodes().Length(), 0);
}

TEST(Dom, DocumentFacts) {
    TNode doc = Parse("<meta charset=windows-1251><base href='http://other.example/b/'>"
                      "<title> A  title </title><embed src=e.swf><iframe src=f></iframe>");
    EXPECT_EQ(doc.URL(), "http://example.com/dir/page.html");
    // BaseURL follows the BASE element while URL stays the page address.
    EXPECT_EQ(doc.BaseURL(), "http://other.example/b/");
    // The META charset label is reported upper case, and Title trims and collapses blanks.
    EXPECT_EQ(doc.Charset(), "WINDOWS-1251");
    EXPECT_EQ(doc.Title(), "A title");
    EXPECT_EQ(doc.Embeds().Length(), 1);
    // The embed's src resolves against the BASE, not the page URL.
    EXPECT_EQ(doc.Embeds().Item(0).Src(), "http://other.example/b/e.swf");
    EXPECT_EQ(doc.Frames().Length(), 1);
    // Frames has one slot per frame element, empty until a content document is attached.
    EXPECT_FALSE(VarHasValue(doc.Frames().Item(0)));
    TNode frameDoc = Parse("<p>in frame</p>", "http://other.example/b/f");
    doc.Tags("IFRAME").Item(0).SetContentDocument(frameDoc);
    EXPECT_EQ(doc.Frames().Item(0), frameDoc);
    // The elements themselves, in document order, also those added later.
    TNode frameElements = doc.FrameElements();
    EXPECT_EQ(frameElements.Item(0), doc.Tags("IFRAME").Item(0));
    // The new IFRAME goes before BODY's first child, so it heads the live FrameElements list. The
    // attached document then sits at Frames index 1.
    doc.Body().InsertBefore(doc.createElement("<iframe id=second></iframe>"),
                            doc.Body().FirstChild());
    ASSERT_EQ(frameElements.Length(), 2);
    EXPECT_EQ(frameElements.Item(0).GetAttribute("id"), "second");
    EXPECT_EQ(doc.Frames().Length(), 2);
    EXPECT_EQ(doc.Frames().Item(1), frameDoc);
    // With no META and no label, this page is detected as WINDOWS-1252. A label passed as the
    // second argument is returned upper case.
    EXPECT_EQ(DetectHtmlCharset("<p>\xE9</p>"), "WINDOWS-1252");
    EXPECT_EQ(DetectHtmlCharset("<p>x</p>", "Shift_JIS"), "SHIFT_JIS");
}

TEST(Dom, MakeCollectionHoldsGivenNodes) {
    TNode doc = Parse("<p>1</p><b>2</b>");
    // The empty handle is skipped, so three given nodes give a length of two, and Tags filters
    // them by name in any case.
    TNode fixed = TNode::MakeCollection({doc.Tags("P").Item(0), TNode(), doc.Tags("B").Item(0)});
    EXPECT_EQ(fixed.Length(), 2);
    EXPECT_EQ(fixed.Item(1).TagName(), "B");
    EXPECT_EQ(fixed.Tags("p").Length(), 1);
}

TEST(Dom, ClicksGoToTheDocumentsEngine) {
    TNode doc = Parse("<a href=x>x</a>");
    TNode a = doc.Tags("A").Item(0);
    a.Click(); // no engine: nothing happens
    auto owner = std::make_shared<test::TRecordingOwner>();
    // The document holds the owner by shared_ptr, and the click below is recorded with the clicked
    // node.
    doc.SetOwner(owner);
    a.Click();
    ASSERT_EQ(owner->Clicked.size(), 1u);
    EXPECT_EQ(owner->Clicked[0], a);
    owner.reset();
    a.Click(); // the engine is gone: nothing happens
    // The document itself has no Click member.
    EXPECT_THROW(doc.Click(), Exception);
}

TEST(Dom, SnapshotsKeepAnExternalIdPerElement) {
    TDocumentOptions options;
    options.URL = "http://example.com/";
    options.ForceUtf8 = true;
    options.ExternalIdAttribute = "data-lv";
    // ForceUtf8 decodes the bytes as UTF-8 despite the gbk label, reported as UTF-8.
    // ExternalIdAttribute names an attribute read into ExternalId and removed from the element.
    TNode doc = ParseHtmlDocument("<meta charset=gbk><p data-lv=7>\xC3\xA9</p><b>x</b>", options);
    TNode p = doc.Tags("P").Item(0);
    EXPECT_EQ(p.ExternalId(), 7);
    EXPECT_FALSE(p.HasAttribute("data-lv"));
    EXPECT_EQ(p.OuterHTML(), "<p>\xC3\xA9</p>");
    // An element without the attribute gives -1.
    EXPECT_EQ(doc.Tags("B").Item(0).ExternalId(), -1);
    EXPECT_EQ(doc.Charset(), "UTF-8");
}

} // namespace
} // namespace linkvane
