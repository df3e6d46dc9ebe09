// Path proposals for a picked element, and trying a path as a run would:
// every proposal, evaluated with the query engine, must select exactly the
// picked element (exact) or exactly its kind among its siblings (general).
#include "testlib/QueryTestUtil.h"

#include "browser/PageWaitSettings.h"
#include "testlib/TestHttpServer.h"
#include "testlib/TestUtil.h"
#include "workbench/PathProposal.h"
#include "workbench/PathWorkbench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace linkvane {
namespace {

/// The element whose attribute "t" (the tests' own name) is Name.
TNode Named(const TNode& Document, const std::string& Name) {
    // Scans every element of the document in order and returns the first whose raw "t" attribute
    // equals Name, so a name used twice resolves to the earlier element.
    const TNode all = Document.All();
    for (int32_t i = 0, n = all.Length(); i < n; ++i)
        if (all.Item(i).GetRawAttribute("t") == Name)
            return all.Item(i);
    // No match yields a default TNode; ProposalTest asserts IsElement on the result, while other
    // callers pass it straight to ProposeNodePaths.
    return {};
}

/// The names of the elements a collection path and a relative path select
/// together, as a run takes them, in order.
std::string Selected(TCoreDataExtractor& Engine, const std::string& Collection,
                     const std::string& Relative) {
    // An empty relative path tests the collection path alone in the collection role; otherwise the
    // relative path is tested in the link-relative role, starting from each item the collection
    // path selects.
    const TPathTestResult result =
        Relative.empty() ? TestNodePath(Engine, TPathRole::Collection, Collection)
                         : TestNodePath(Engine, TPathRole::LinkRelative, Relative, Collection);
    // Non-fatal, so a path that reports an error still has its rows compared by the caller and the
    // failure shows both problems.
    EXPECT_EQ(result.Error, "");
    // Joins the "t" names of the rows with single spaces, so rows l1, l2, l3 give "l1 l2 l3", the
    // form the expected strings use.
    std::string ids;
    for (const TPathRow& row : result.Rows)
        ids += (ids.empty() ? "" : " ") + row.Element.GetRawAttribute("t");
    return ids;
}

// One page and picked element for the parameterised suite, with the exact path and the names the
// general path is expected to select.
struct ProposalCase {
    const char* Name;
    std::string Html;
    std::string Picked;
    std::string ExactPath; ///< the exact path expected
    // Also gives the expected general count: the number of spaces plus one.
    std::string General;   ///< the ids the general path selects; empty: no general path
};

// Lets gtest name a failing parameter by its case name instead of dumping the struct.
void PrintTo(const ProposalCase& c, std::ostream* os) {
    *os << c.Name;
}

class ProposalTest : public ::testing::TestWithParam<ProposalCase> {};

// Each case loads its own page into a fresh browser and engine, so no case sees another's
// document.
TEST_P(ProposalTest, ProposalsSelectThePickedElementAndItsKind) {
    const ProposalCase& c = GetParam();
    TStaticWebBrowser browser;
    test::LoadHtml(browser, c.Html);
    TPageQuery engine;
    // The engine queries the page held by this browser, so it must be attached before any proposal
    // or path test.
    engine.SetMainWB(&browser);
    const TNode picked = Named(browser.Document(), c.Picked);
    // Stops the case here if Named found no element, since every later check depends on the picked
    // node.
    ASSERT_TRUE(picked.IsElement());

    // Proposals come ordered: the exact path first, then the general path when the case expects
    // one.
    const auto proposals = ProposeNodePaths(engine, picked);
    ASSERT_FALSE(proposals.empty());
    // Each proposal's CSS twin selects what the proposal selects.
    for (const TPathProposal& p : proposals) {
        // Every page in this suite lies outside frames, so each proposal is expected to carry a
        // CSS form.
        EXPECT_NE(p.CssCollectionPath, "") << p.CollectionPath;
        // The CSS form and the NodePath form must select the same elements, in the same order,
        // when tried as a run would.
        EXPECT_EQ(Selected(engine, p.CssCollectionPath, p.CssRelativePath),
                  Selected(engine, p.CollectionPath, p.RelativePath))
            << p.CssCollectionPath << " / " << p.CssRelativePath;
        // The count stored with the CSS form must match the NodePath form's count.
        EXPECT_EQ(p.CssCount, p.Count) << p.CssCollectionPath;
    }
    const TPathProposal& exact = proposals.front();
    EXPECT_EQ(exact.Kind, TPathProposal::Exact);
    EXPECT_EQ(exact.CollectionPath, c.ExactPath);
    // An exact path selects one element, and Selected on it must give just the picked name.
    EXPECT_EQ(exact.Count, 1);
    EXPECT_EQ(Selected(engine, exact.CollectionPath, exact.RelativePath), c.Picked);
    // As a next-page path the exact path names the element too.
    EXPECT_EQ(engine.GetNodeByPath(exact.CollectionPath), picked);

    // An empty General means the picked element has no proposal for its kind, so only the exact
    // path may appear.
    if (c.General.empty()) {
        EXPECT_EQ(proposals.size(), 1u);
        return;
    }
    // Otherwise exactly two proposals are expected: exact and general.
    ASSERT_EQ(proposals.size(), 2u);
    const TPathProposal& general = proposals[1];
    EXPECT_EQ(general.Kind, TPathProposal::General);
    EXPECT_EQ(Selected(engine, general.CollectionPath, general.RelativePath), c.General)
        << general.CollectionPath << " / " << general.RelativePath;
    // Counts names by spaces: "a12 a22 a32" has two spaces, so the general path is expected to
    // count 3.
    EXPECT_EQ(general.Count,
              static_cast<int32_t>(std::count(c.General.begin(), c.General.end(), ' ') + 1));
}

// Three rows of two linked cells with no TBODY in the markup; the exact path for a22 still goes
// through TBODY[1], the body the parser supplies.
const std::string Table3x3 =
    "<table><tr><td><a t=a11 href=1>1</a></td><td><a t=a12 href=2>2</a></td></tr>"
    "<tr><td><a t=a21 href=3>3</a></td><td><a t=a22 href=4>4</a></td></tr>"
    "<tr><td><a t=a31 href=5>5</a></td><td><a t=a32 href=6>6</a></td></tr></table>";

// In LinkInListItem the intro link x lies outside the list and is left out of the general path;
// AncestorWithAnId anchors on the unique id and skips the decoy; a duplicated id gives no anchor,
// so the path counts DIVs from the body; the deep case expects the single step A[2#], as the
// picked link is the second A on the page.
INSTANTIATE_TEST_SUITE_P(
    Pages, ProposalTest,
    ::testing::Values(
        ProposalCase{"LinkInListItem",
                     "<p>intro <a t=x href=x>x</a></p><div><p>menu</p>"
                     "<ul><li><a t=l1 href=1>one</a></li><li><b>new</b> <a t=l2 href=2>two</a>"
                     "</li><li><a t=l3 href=3>three</a></li></ul></div>",
                     "l2", "DIV[1].UL[1].LI[2].A[1]", "l1 l2 l3"},
        ProposalCase{"TableCellOfAColumn", "<p>x</p>" + Table3x3, "a22",
                     "TABLE[1].TBODY[1].TR[2].TD[2].A[1]", "a12 a22 a32"},
        ProposalCase{
            "NestedTablesWithImpliedTbody",
            "<table><tr><td>outer<table><tr><td t=i1>p</td><td t=c1>q</td></tr>"
            "<tr><td t=i2>r</td><td t=c2>s</td></tr><tr><td>v</td><td t=c3>w</td></tr></table>"
            "</td><td t=o2>o</td></tr>"
            "<tr><td t=o3>t</td><td t=o4>u</td></tr></table>",
            "c2", "TABLE[1].TBODY[1].TR[1].TD[1].TABLE[1].TBODY[1].TR[2].TD[2]", "c1 c2 c3"},
        ProposalCase{"AncestorWithAnId",
                     "<div><a t=decoy href=d>d</a></div><div id=\"main-list\"><ol>"
                     "<li><a t=m1 href=1>1</a></li><li><a t=m2 href=2>2</a></li></ol></div>",
                     "m2", "DIV(PosProperty(' id=\"main-list\"')>0)[1#].OL[1].LI[2].A[1]", "m1 m2"},
        ProposalCase{"ElementWithAnId", "<p><span t=s1>a</span><span id=s2 t=s2>b</span></p>", "s2",
                     "SPAN(PosProperty(' id=\"s2\"')>0)[1#]", "s1 s2"},
        ProposalCase{"DuplicateIdFallsBackToTheBody",
                     "<div id=d>a</div><div id=d><span t=s>b</span></div>", "s", "DIV[2].SPAN[1]",
                     ""},
        ProposalCase{"ThroughHtml5Elements",
                     "<header><nav><a t=n href=/>home</a></nav></header><main><article><h2>"
                     "<a t=x href=x>x</a></h2></article><ul><li><a t=l1 href=1>1</a></li>"
                     "<li><a t=l2 href=2>2</a></li></ul></main>",
                     "l2", "MAIN[1].UL[1].LI[2].A[1]", "l1 l2"},
        ProposalCase{"CustomElementItems",
                     "<div><product-card><a t=c1 href=1>1</a></product-card>"
                     "<product-card><a t=c2 href=2>2</a></product-card></div>",
                     "c2", "DIV[1].PRODUCT-CARD[2].A[1]", "c1 c2"},
        ProposalCase{
            "DeepChainBecomesOneDescendantStep",
            "<a t=z0 href=0>0</a><div><div><div><div><div><div><div><div><div><div><div><div>"
            "<a t=deep href=d>d</a></div></div></div></div></div></div></div>"
            "</div></div></div></div></div>",
            "deep", "A[2#]", ""}));

// Frames are reached through FRAME steps on the top document, with the numbering counted from one.
TEST(ProposalFrameTest, ElementsInsideFramesGetTheFrameSteps) {
    test::TempDir dir;
    // The page has two iframes and the picked link lies in the second, so the paths are expected
    // to begin with FRAME[2].
    dir.Write("top.html", "<body><iframe src=f1.html></iframe><iframe src=f2.html></iframe>");
    dir.Write("f1.html", "<body><a t=f1a href=x>x</a>");
    dir.Write("f2.html", "<body><p>list</p><ul><li><a t=f2a href=1>1</a><li><a t=f2b href=2>2</a>"
                         "<li><a t=f2c href=3>3</a></ul>");
    TStaticWebBrowser browser;
    test::LoadFile(browser, dir.File("top.html"));
    TPageQuery engine;
    engine.SetMainWB(&browser);
    // Frames() is indexed from zero here, so Item(1) is the second frame.
    const TNode frame2 = browser.Document().Frames().Item(1);
    const TNode picked = Named(frame2, "f2b");

    const auto proposals = ProposeNodePaths(engine, picked);
    ASSERT_EQ(proposals.size(), 2u);
    // The exact path steps into the frame's BODY before the list, and GetNodeByPath on it must
    // return the picked link.
    EXPECT_EQ(proposals[0].CollectionPath, "FRAME[2].BODY.UL[1].LI[2].A[1]");
    EXPECT_EQ(engine.GetNodeByPath(proposals[0].CollectionPath), picked);
    // The general path stops at the list items with Depth=1 and reaches each link through the
    // relative path A[1]; the unclosed li tags still yield three items.
    EXPECT_EQ(proposals[1].CollectionPath, "FRAME[2].BODY.UL[1].LI(Depth=1)");
    EXPECT_EQ(proposals[1].RelativePath, "A[1]");
    EXPECT_EQ(Selected(engine, proposals[1].CollectionPath, proposals[1].RelativePath),
              "f2a f2b f2c");
    // Selectors do not reach into frames.
    EXPECT_EQ(proposals[0].CssCollectionPath, "");
    EXPECT_EQ(proposals[1].CssCollectionPath, "");
}

// ProposalRows lists each proposal followed by its CSS form, each shown as "collection / relative
// (count)"; an empty relative path leaves two spaces before the count.
TEST(ProposalCssTest, TwinsNameIdsClassesAndPlaces) {
    const struct {
        std::string Html;
        std::string Picked;
        std::vector<std::string> Rows; ///< ProposalRows: "collection / relative (count)"
    } cases[] = {
        {"<div id=\"main-list\"><ol><li><a t=m1 href=1>1</a></li><li><b>x</b>"
         "<a t=m2 href=2>2</a></li></ol></div>",
         "m2",
         {"DIV(PosProperty(' id=\"main-list\"')>0)[1#].OL[1].LI[2].A[1] /  (1)",
          "css:#main-list > ol > li:nth-of-type(2) > a /  (1)",
          "DIV(PosProperty(' id=\"main-list\"')>0)[1#].OL[1].LI(Depth=1) / A[1] (2)",
          "css:#main-list > ol > li / css::scope > a (2)"}},
        {"<p><span id=1a t=s1>a</span><span class='card new' t=s2>b</span>"
         "<span class='card new' t=s3>c</span></p>",
         "s1",
         {"SPAN(PosProperty(' id=\"1a\"')>0)[1#] /  (1)", "css:#\\31 a /  (1)",
          "P[1].SPAN(Depth=1) /  (3)", "css:body > p > span /  (3)"}},
        {"<p><span class='card new' t=s2>b</span><span class='card new' t=s3>c</span></p>",
         "s3",
         {"P[1].SPAN[2] /  (1)", "css:body > p > span:nth-of-type(2) /  (1)",
          "SPAN(PosProperty(' class=\"card new\"')>0) /  (2)", "css:span.card.new /  (2)",
          "P[1].SPAN(Depth=1) /  (2)", "css:body > p > span /  (2)"}},
    };
    // Each case gets a new browser and engine, so ids and classes from one page cannot match in
    // the next.
    for (const auto& c : cases) {
        TStaticWebBrowser browser;
        test::LoadHtml(browser, c.Html);
        TPageQuery engine;
        engine.SetMainWB(&browser);
        std::vector<std::string> rows;
        // Named on the freshly loaded document finds the picked element; its proposals are then
        // expanded into rows with their CSS forms.
        for (const TPathProposal& p :
             ProposalRows(ProposeNodePaths(engine, Named(browser.Document(), c.Picked))))
            rows.push_back(p.CollectionPath + " / " + p.RelativePath + " (" +
                           std::to_string(p.Count) + ")");
        EXPECT_EQ(rows, c.Rows) << c.Html;
    }
}

// Where the items of a list share a class, a path by class selects them
// wherever they stand; the general path keeps to the list.
TEST(ProposalClassTest, AClassThatNamesTheRepeatingItemGivesAPathByClass) {
    // Three article.card items share the grid with a div.ad, and a fourth article.card stands in a
    // section outside the grid.
    TStaticWebBrowser browser;
    test::LoadHtml(browser, "<div class=grid><article class=card><h2><a t=a1 href=1>1</a></h2>"
                            "</article><div class=ad><a t=ad href=x>ad</a></div>"
                            "<article class=card><h2><a t=a2 href=2>2</a></h2></article>"
                            "<article class=card><h2><a t=a3 href=3>3</a></h2></article></div>"
                            "<section><article class=card><h2><a t=a4 href=4>4</a></h2>"
                            "</article></section>");
    TPageQuery engine;
    engine.SetMainWB(&browser);
    const auto proposals = ProposeNodePaths(engine, Named(browser.Document(), "a2"));
    // Three proposals are expected here: exact, by class, then general.
    ASSERT_EQ(proposals.size(), 3u);
    const TPathProposal& byClass = proposals[1];
    EXPECT_EQ(byClass.Kind, TPathProposal::ByClass);
    EXPECT_EQ(byClass.CollectionPath, "ARTICLE(PosProperty(' class=\"card\"')>0)");
    EXPECT_EQ(byClass.RelativePath, "H2[1].A[1]");
    // The class path reaches a4 in the section too, while the ad link, whose div has another
    // class, is not selected.
    EXPECT_EQ(Selected(engine, byClass.CollectionPath, byClass.RelativePath), "a1 a2 a3 a4");
    EXPECT_EQ(byClass.Count, 4);
    EXPECT_EQ(proposals[2].Kind, TPathProposal::General);
    // The general path keeps to the grid: a1 to a3, without a4 or the ad.
    EXPECT_EQ(Selected(engine, proposals[2].CollectionPath, proposals[2].RelativePath), "a1 a2 a3");

    // Items that do not share their class get no path by class.
    test::LoadHtml(browser, "<ul><li class=x><a t=b1 href=1>1</a></li>"
                            "<li class=y><a t=b2 href=2>2</a></li></ul>");
    // Reuses the same browser and engine after loading a new page into it.
    const auto mixed = ProposeNodePaths(engine, Named(browser.Document(), "b2"));
    // With classes x and y differing, only exact and general remain.
    ASSERT_EQ(mixed.size(), 2u);
    EXPECT_EQ(mixed[1].Kind, TPathProposal::General);
}

// A next-page path names the one link a run clicks: the text form first,
// then the exact path; nothing that selects many.
struct NextPageCase {
    const char* Name;
    std::string Html;
    std::string Picked;
    // The expected CollectionPath of each proposal, in the order they are returned.
    std::vector<std::string> Paths;
};

void PrintTo(const NextPageCase& c, std::ostream* os) {
    *os << c.Name;
}

class NextPageProposalTest : public ::testing::TestWithParam<NextPageCase> {};

TEST_P(NextPageProposalTest, PathsNameTheLinkARunClicks) {
    const NextPageCase& c = GetParam();
    TStaticWebBrowser browser;
    test::LoadHtml(browser, c.Html);
    TPageQuery engine;
    engine.SetMainWB(&browser);
    // The next-page role is passed, so proposals that would select many are not expected.
    const auto proposals =
        ProposeNodePaths(engine, Named(browser.Document(), c.Picked), TPathRole::NextPage);
    std::vector<std::string> paths;
    for (const TPathProposal& p : proposals) {
        paths.push_back(p.CollectionPath);
        // A next-page proposal names its link by the collection path alone and selects one
        // element.
        EXPECT_TRUE(p.RelativePath.empty());
        EXPECT_EQ(p.Count, 1);
        // Test in the next-page role accepts every proposal.
        const TPathTestResult tried = TestNodePath(engine, TPathRole::NextPage, p.CollectionPath);
        EXPECT_EQ(tried.Error, "") << p.CollectionPath;
        EXPECT_EQ(tried.Count, 1) << p.CollectionPath;
    }
    // Compares the whole list, so an extra proposal or a changed order fails.
    EXPECT_EQ(paths, c.Paths);
    // Only indexes the expected paths when there is a proposal; an empty expected list paired with
    // proposals is already caught by the comparison above.
    if (!proposals.empty()) {
        // A first expected path starting with '.' is the text form, as in
        // ".A(PosText('Next')>0)[1#]", and must be of kind ByText; otherwise the first is the
        // exact path.
        EXPECT_EQ(proposals[0].Kind,
                  c.Paths[0][0] == '.' ? TPathProposal::ByText : TPathProposal::Exact);
    }
}

// The pager div is left open so each case appends its own link and closes it; that link is then
// the third A in the only DIV, hence DIV[1].A[3].
const std::string Pager = "<ul><li><a t=i1 href=/1>one</a></li><li><a t=i2 href=/2>two</a></li>"
                          "</ul><div class=pager><a t=p1 href=?p=1>1</a> <a t=p2 href=?p=2>2</a> ";

// When the picked span lies inside the link, the proposals name the enclosing link and take the
// text from the span; an apostrophe in the text leaves only the exact path; text split by a br
// gives a text form from its first line only.
INSTANTIATE_TEST_SUITE_P(
    Pages, NextPageProposalTest,
    ::testing::Values(
        NextPageCase{"TextFormFirst",
                     Pager + "<a t=n href=?p=2>Next »</a></div>",
                     "n",
                     {".A(PosText('Next »')>0)[1#]", "DIV[1].A[3]"}},
        NextPageCase{"PickedInsideTheLink",
                     Pager + "<a t=n href=?p=2><span t=s>Next</span> <img t=i></a></div>",
                     "s",
                     {".A(PosText('Next')>0)[1#]", "DIV[1].A[3]"}},
        // A link of the same text earlier in the page that goes elsewhere: the
        // text form would click that one.
        NextPageCase{"SameTextElsewhere",
                     "<a href=/news>Next event</a>" + Pager + "<a t=n href=?p=2>Next</a></div>",
                     "n",
                     {"DIV[1].A[3]"}},
        // The same text earlier with the same address: either click goes there.
        NextPageCase{"SameTextSameAddress",
                     "<a href=?p=2>Next</a>" + Pager + "<a t=n href=?p=2>Next</a></div>",
                     "n",
                     {".A(PosText('Next')>0)[1#]", "DIV[1].A[3]"}},
        NextPageCase{"QuoteInTheText",
                     Pager + "<a t=n href=?p=2>Don't stop</a></div>",
                     "n",
                     {"DIV[1].A[3]"}},
        NextPageCase{"TextOnTwoLines",
                     Pager + "<a t=n href=?p=2>More<br>results</a></div>",
                     "n",
                     {".A(PosText('More')>0)[1#]", "DIV[1].A[3]"}}));

// The scratch check clicks the path on a fresh load of the page.
TEST(NextPageCheckTest, AProposalMustReachAnotherPageAndNotLeadBack) {
    // The global wait settings are saved here and put back at the end, so the zero waits used
    // below do not reach other tests.
    const TPageWaitSettings saved = PageWaitSettings();
    // Arguments follow the order restored at the end: minimum repeats, minimum wait seconds,
    // maximum wait seconds.
    SetPageWaitSettings(0, 0, 10);
    test::TFastClock clock;
    test::TestHttpServer server;
    // A pager whose numbered links shift: on page 2 the first link is "1".
    server.Page("/p1", "<div><a href=/p2>2</a> <a href=/p2>Next</a> <a href=/p1>Top</a> "
                       "<a href=/gone>Gone</a></div>");
    // On p2 the first link is "1", back to p1, while "Next" moves on to p3.
    server.Page("/p2", "<div><a href=/p1>1</a> <a href=/p3>Next</a></div>");
    server.Page("/p3", "<div><a href=/p1>1</a> <a href=/p2>2</a></div>");
    server.Start();
    const QString page = QString::fromStdString(server.Url("/p1"));
    // A separate browser in which the check loads the page afresh, apart from any page under edit.
    TStaticWebBrowser scratch;
    struct {
        // The path clicked, whether it should count as paginating, and the exact message the check
        // returns.
        const char* Path;
        bool Paginates;
        std::string Message;
    } const cases[] = {
        {".A(PosText('Next')>0)[1#]", true, "Reaches " + server.Url("/p2")},
        {"DIV[1].A[1]", false, "The second click leads back to the first page"},
        {".A(PosText('Top')>0)[1#]", false, "The click stays on the same page"},
        {".A(PosText('Last')>0)[1#]", false, "Names nothing on the page loaded afresh"},
        {".A(PosText('Gone')>0)[1#]", false,
         "The click leads to a page that could not be shown: HTTP 404 Not Found"},
        {"DIV[1].A[", false, "Unknown TagName : A[ !"},
    };
    // DIV[1].A[1] clicks "2" on p1 and then "1" on p2, which leads back; "Next" goes p1 to p2 and
    // on to p3, so it paginates.
    for (const auto& c : cases) {
        const TNextPageCheck check = CheckNextPagePath(scratch, page, c.Path);
        EXPECT_EQ(check.Paginates, c.Paginates) << c.Path;
        EXPECT_EQ(check.Message, c.Message) << c.Path;
    }
    // When the start page itself fails to load, the check reports that instead of trying the path.
    const TNextPageCheck missing =
        CheckNextPagePath(scratch, QString::fromStdString(server.Url("/gone")), "A[1#]");
    EXPECT_FALSE(missing.Paginates);
    EXPECT_EQ(missing.Message, "The page did not load again for the check");
    // Restores the saved settings; the checks above use EXPECT, so a failure still reaches this
    // line.
    SetPageWaitSettings(saved.MinRepeatTimes, saved.MinWaitSeconds, saved.MaxWaitSeconds);
}

// A title in the head, an iframe element and an SVG circle all get no proposal, and neither does a
// null node.
TEST(ProposalEdgeTest, NoProposalForWhatAPathCannotName) {
    TStaticWebBrowser browser;
    test::LoadHtml(browser, "<head><title id=t>t</title></head><body><iframe id=f></iframe>"
                            "<svg><circle id=w r=1></circle></svg>");
    TPageQuery engine;
    engine.SetMainWB(&browser);
    for (const char* id : {"t", "f", "w"})
        EXPECT_TRUE(ProposeNodePaths(engine, test::ById(browser.Document(), id)).empty()) << id;
    EXPECT_TRUE(ProposeNodePaths(engine, TNode()).empty());
}

// Trying a path: each role is evaluated as a run evaluates it.
class WorkbenchTest : public ::testing::Test {
protected:
    // Two items hold links, the third holds none, and a "Next" link follows the list; the second
    // link's text carries a leading space and a newline.
    void SetUp() override {
        test::LoadHtml(browser,
                       "<ul><li><a id=a1 href=/one>One</a> <i id=e1>first</i></li>"
                       "<li><a id=a2 href=/two> Two\n</a></li>"
                       "<li><span id=s3>no link</span></li></ul><a id=next href=/p2>Next</a>");
        engine.SetMainWB(&browser);
    }
    TStaticWebBrowser browser;
    TPageQuery engine;
};

TEST_F(WorkbenchTest, RolesReadRowsAsARunDoes) {
    // UL[1].A collects both links in the list but not the "Next" link after it.
    TPathTestResult r = TestNodePath(engine, TPathRole::Collection, "UL[1].A");
    EXPECT_EQ(r.Error, "");
    ASSERT_EQ(r.Count, 2);
    // Positions count from zero, so the second row is position 1.
    EXPECT_EQ(r.Rows[1].Position, 1);
    // The relative href is reported resolved against the address the test page loads under.
    EXPECT_EQ(r.Rows[1].URL, "http://example.com/two");
    // The stored text " Two\n" comes back trimmed.
    EXPECT_EQ(r.Rows[1].Text, "Two");

    // The relative path runs from each collected item; items where it
    // answers nothing are left out, positions stay those of the collection.
    r = TestNodePath(engine, TPathRole::LinkRelative, "A[1]", "LI");
    // The collection LI has three items; the third has no A, so two rows remain.
    ASSERT_EQ(r.Count, 2);
    EXPECT_EQ(test::Describe(r.Rows[0].Element), "a1");
    EXPECT_EQ(r.Rows[1].Position, 1);

    // Only the first item holds an I, so the extra-data role gives one row, with text and no URL.
    r = TestNodePath(engine, TPathRole::ExtraData, "I[1]", "LI");
    ASSERT_EQ(r.Count, 1);
    EXPECT_EQ(r.Rows[0].URL, "");
    EXPECT_EQ(r.Rows[0].Text, "first");

    // PosText('next') matches the link text "Next", so the text match here ignores case.
    r = TestNodePath(engine, TPathRole::NextPage, "A(PosText('next')>0)[1#]");
    ASSERT_EQ(r.Count, 1);
    EXPECT_EQ(r.Rows[0].URL, "http://example.com/p2");
    // A path that selects nothing returns zero rows.
    EXPECT_EQ(TestNodePath(engine, TPathRole::NextPage, "FORM[1#]").Count, 0);
}

TEST_F(WorkbenchTest, ParserMessageInsteadOfRows) {
    // The same unknown tag gives the same message in every role, with no rows.
    for (const TPathRole role : {TPathRole::Collection, TPathRole::LinkRelative,
                                 TPathRole::ExtraData, TPathRole::NextPage}) {
        const TPathTestResult r = TestNodePath(engine, role, "LI.NOSUCHTAG", "LI");
        EXPECT_EQ(r.Error, "Unknown TagName : NOSUCHTAG !");
        EXPECT_EQ(r.Count, 0);
    }
    // A bad collection path under a relative one reports the collection's message.
    EXPECT_EQ(TestNodePath(engine, TPathRole::LinkRelative, "A[1]", "LI[").Error,
              "NodePath express 'LI[' does not exist or it is not a middle node, or the TAG is not "
              "correct!");

    // CheckNodePath only parses the path and needs no page.
    const TNodePathCheck bad = CheckNodePath("LI[");
    EXPECT_FALSE(bad.Valid);
    EXPECT_EQ(bad.Message, "NodePath express 'LI[' does not exist or it is not a middle node, or "
                           "the TAG is not correct!");
    // The tab in the argument is kept inside the step and comes back escaped in the step lines.
    const TNodePathCheck good = CheckNodePath("UL[2].A(PosText('a\tb')>0)");
    ASSERT_TRUE(good.Valid);
    ASSERT_EQ(good.StepLines.size(), 2u);
    // Step lines are tab-separated fields, numbered from 1; only the first 38 characters are fixed
    // here.
    EXPECT_EQ(good.StepLines[0].substr(0, 38), "1\tKind=nkTag\tName=UL\tIndex=1\tChildrenO");
    EXPECT_NE(good.StepLines[1].find("Argument=a\\tb\t"), std::string::npos);
    // A selector is one line, escaped as steps are.
    const TNodePathCheck css = CheckNodePath(" css: a[title='a\tb'] ");
    ASSERT_TRUE(css.Valid);
    EXPECT_EQ(css.StepLines, std::vector<std::string>{"1\tKind=css\tSelector=a[title='a\\tb']"});
    // The position counts from one: 'y' is the eleventh character of "a[title=x y]".
    EXPECT_EQ(CheckNodePath("css:a[title=x y]").Message,
              "CSS selector 'a[title=x y]' is invalid at position 11: unexpected name 'y'");
}

// The preview reads and filters the page as a run of the task would, and
// names the filter that drops each link.
TEST(PagePreviewTest, RowsARunWouldStoreAndTheFilterThatDropsEachOther) {
    TStaticWebBrowser browser;
    // Eight items: kept, wrong suffix, short text, excluded URL word, excluded text word, an
    // address differing from the first only in case, no link, and kept.
    test::LoadHtml(browser, "<ul><li><a href=/a.html>Alpha</a> <i>first</i></li>"
                            "<li><a href=/b.pdf>Beta</a></li><li><a href=/c.html>C</a></li>"
                            "<li><a href=/ads/d.html>Delta</a></li>"
                            "<li><a href=/e.html>Sponsored</a></li>"
                            "<li><a href=/A.html>Alpha again</a></li>"
                            "<li><span>no link</span></li><li><a href=/f.html>Zeta</a></li></ul>");
    TPageQuery engine;
    engine.SetMainWB(&browser);
    TURLExtractParam extract;
    // Only links whose URL matches *.html pass the mask, which drops b.pdf.
    extract.LinkURL_Pattern = "*.html";
    // A minimum text length of 2 drops the link whose text is "C".
    extract.LinkText_Length_Min = 2;
    extract.LinkText_Length_Max = 100;
    // "ads" in /ads/d.html drops Delta, and "Sponsored" in the text drops e.html.
    extract.LinkURL_Keywords_Exclude = "ads";
    extract.LinkText_Keywords_Exclude = "Sponsored";
    // Default output settings; only the extraction filters decide the verdicts here.
    const TURLOutputParam output;

    // The paths in NodePath and in CSS preview the same.
    const std::array<std::array<const char*, 3>, 2> paths = {{
        {"LI", "A[1]", "I[1]"},
        {"css:li", "css::scope > a", "css:i"},
    }};
    // Both the NodePath and the CSS triple must produce the same rows; ":scope > a" selects from
    // each collected li.
    for (const auto& [collection, link, extra] : paths) {
        extract.LinkCollectionNodePath = collection;
        extract.LinkRelativeNodePath = link;
        extract.ExtraDataRelativeNodePath = extra;
        // Rows keep the item positions, so the item with no link leaves a gap between 5 and 7;
        // /A.html is judged a duplicate of /a.html, and a kept row prints an empty verdict name.
        const TPagePreview preview = PreviewPage(engine, extract, output);
        EXPECT_EQ(preview.Error, "");
        std::string rows;
        for (const TPreviewRow& row : preview.Rows)
            rows += std::to_string(row.Position) + " " + row.URL + " " + row.Text + " [" +
                    row.ExtraData + "] " + LinkVerdictName(row.Verdict) + row.Error + "\n";
        EXPECT_EQ(rows, "0 http://example.com/a.html Alpha [first] \n"
                        "1 http://example.com/b.pdf Beta [] URL mask\n"
                        "2 http://example.com/c.html C [] Length of link text\n"
                        "3 http://example.com/ads/d.html Delta [] URL exclude keywords\n"
                        "4 http://example.com/e.html Sponsored [] Text exclude keywords\n"
                        "5 http://example.com/A.html Alpha again [] Duplicate on the page\n"
                        "7 http://example.com/f.html Zeta [] \n")
            << collection;
        // Only Alpha and Zeta pass every filter, so two links are stored.
        EXPECT_EQ(preview.Stored, 2);
    }

    // A path that does not parse, or a bad mask, is the preview's message.
    extract.LinkRelativeNodePath = "A[";
    // The message is prefixed with the name of the setting that holds the bad path.
    EXPECT_EQ(PreviewPage(engine, extract, output).Error,
              "LinkRelativeNodePath: NodePath express 'A[' does not exist or it is not a middle "
              "node, or the TAG is not correct!");
}

} // namespace
} // namespace linkvane
