// The NodePath workbench in the window, off screen over the browser engine:
// a typed path tried on the page shown, the parser's message, picking an
// element, the outline (which must leave the page and its harvested values
// as they were), and paths going back into the task dialog.
#include "browser/PageWaitSettings.h"
#include "browser/WebTools.h"
#include "control/RunSession.h"
#include "gui/frmMain.h"
#include "gui/frmParam.h"
#include "gui/frmPathWorkbench.h"
#include "gui/webengine/TWebEngineBrowser.h"
#include "query/PageQuery.h"
#include "runner/uURLExtractor.h"
#include "support/SystemTools.h"
#include "testlib/SessionProbe.h"
#include "testlib/TaskKeysText.h"
#include "testlib/TestHttpServer.h"
#include "testlib/TestUtil.h"

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include "GuiTestUtil.h"
#include "WindowFixture.h"

namespace linkvane {
namespace {

/// The list sits below a tall block, so that showing one of its links
/// scrolls the page.
const char* const ListPage = R"(<!DOCTYPE html><html><body>
<div style="height:2500px">top</div>
<p id="intro">Intro <a href="/about">about</a></p>
<ul><li><a href="/one">One</a></li><li><a href="/two">Two</a></li><li><a href="/three">Three</a></li></ul>
<p>tail</p></body></html>)";

using test::PageValue;

/// Where the page's elements are (document coordinates) and how big it is.
const QString LayoutScript = QStringLiteral(
    "JSON.stringify([document.documentElement.scrollHeight, document.documentElement.scrollWidth,"
    " ...Array.from(document.querySelectorAll('body *'), (e) => { const r ="
    " e.getBoundingClientRect(); return [e.tagName, r.left + scrollX, r.top + scrollY, r.width,"
    " r.height]; }).filter((x) => x[0] !== 'LINKVANE-OUTLINE')])");

std::string RowsText(const TPathTestResult& Result) {
    std::string text;
    for (const TPathRow& row : Result.Rows)
        text += std::to_string(row.Position) + " " + row.URL + " " + row.Text + "\n";
    return text;
}

TEST(WorkbenchOutlineTest, OutlineLeavesLayoutSnapshotAndHarvestedValuesUnchanged) {
    SetPageWaitSettings(0, 0, 30);
    test::TestHttpServer server;
    server.Page("/list", ListPage);
    server.Start();
    TWebEngineBrowser browser;
    QWidget* view = browser.CreateView(nullptr);
    view->resize(800, 600);
    view->show();
    browser.Navigate(QString::fromStdString(server.Url("/list")));
    ASSERT_TRUE(WaitPageReady(browser));
    TPageQuery engine;
    engine.SetMainWB(&browser);

    // A and, read through its outer HTML, a P: both harvested values.
    const TPathTestResult links = TestNodePath(engine, TPathRole::Collection, "UL[1].A");
    const TPathTestResult paragraphs = TestNodePath(engine, TPathRole::Collection, "P");
    ASSERT_EQ(links.Count, 3);
    ASSERT_EQ(paragraphs.Count, 2);
    const QString layout = PageValue(browser, LayoutScript).toString();
    const TNode document = browser.Document();

    std::vector<TNode> elements;
    for (const TPathRow& row : links.Rows)
        elements.push_back(row.Element);
    ASSERT_TRUE(browser.OutlineElements(elements, elements[1]));
    EXPECT_EQ(PageValue(browser, "document.querySelectorAll('linkvane-outline').length").toInt(),
              1);
    EXPECT_GT(PageValue(browser, "scrollY").toInt(), 1000); // scrolled to the focus
    EXPECT_EQ(PageValue(browser, LayoutScript).toString(), layout);

    // The outline is no change of the page: the snapshot stays.
    EXPECT_EQ(RowsText(TestNodePath(engine, TPathRole::Collection, "UL[1].A")), RowsText(links));
    EXPECT_EQ(browser.Document(), document);
    // A real change makes a new snapshot; the outline is not in it.
    PageValue(browser, "document.body.appendChild(document.createElement('hr')); 1");
    EXPECT_EQ(RowsText(TestNodePath(engine, TPathRole::Collection, "UL[1].A")), RowsText(links));
    EXPECT_EQ(RowsText(TestNodePath(engine, TPathRole::Collection, "P")), RowsText(paragraphs));
    EXPECT_NE(browser.Document(), document);
    EXPECT_EQ(browser.Document().All().Tags("LINKVANE-OUTLINE").Length(), 0);
    EXPECT_EQ(browser.Document().All().Tags("HR").Length(), 1);
    EXPECT_EQ(PageValue(browser, "document.querySelectorAll('linkvane-outline').length").toInt(),
              1);

    // No elements: the outline's boxes go, and the page is as it was.
    const QString withRule = PageValue(browser, LayoutScript).toString();
    EXPECT_TRUE(browser.OutlineElements({}));
    EXPECT_EQ(PageValue(browser, LayoutScript).toString(), withRule);
    delete view;
}

TEST(WorkbenchPickTest, PickModeGoesOnOnANewPageAndAClickPicksWithoutActing) {
    SetPageWaitSettings(0, 0, 30);
    test::TestHttpServer server;
    server.Page("/first", "<p>first</p>");
    server.Page("/list", ListPage);
    server.Start();
    TWebEngineBrowser browser;
    browser.Navigate(QString::fromStdString(server.Url("/first")));
    ASSERT_TRUE(WaitPageReady(browser));
    TNode picked;
    int picks = 0;
    ASSERT_TRUE(browser.SetPickHandler([&](const TNode& Picked) {
        picked = Picked;
        ++picks;
    }));
    browser.Navigate(QString::fromStdString(server.Url("/list")));
    ASSERT_TRUE(WaitPageReady(browser));
    // The page's own handler must not see the click either.
    PageValue(browser, "window.seen = 0; document.addEventListener('click', () => ++seen); 1");
    QTest::qWait(3 * TWebEngineBrowser::PickPollMs);
    PageValue(browser, "document.querySelectorAll('ul a')[2].click(); 1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return picks == 1; }, 5000));
    ASSERT_TRUE(picked.IsElement());
    EXPECT_EQ(picked.GetAttribute("href"), server.Url("/three"));
    EXPECT_EQ(PageValue(browser, "seen").toInt(), 0);
    EXPECT_EQ(browser.LocationURL().toStdString(), server.Url("/list"));
    // The mode ended with the pick: the next click acts on the page.
    PageValue(browser, "document.querySelectorAll('ul a')[0].click(); 1");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return browser.LocationURL().toStdString() == server.Url("/one"); }, 5000));
    EXPECT_EQ(picks, 1);
}

class PathWorkbenchTest : public test::TWindowFixture {
protected:
    void SetUp() override {
        SetPageWaitSettings(0, 0, 30);
        server.Page("/list", ListPage);
        // A pager whose numbered links shift from page to page.
        server.Page("/p1", "<p>one</p><div><a href=/p2>2</a> <a href=/p3>3</a> "
                           "<a href=/p2><span>Next</span> &raquo;</a></div>");
        server.Page("/p2", "<p>two</p><div><a href=/p1>1</a> <a href=/p3>3</a> "
                           "<a href=/p3><span>Next</span> &raquo;</a></div>");
        server.Page("/p3", "<p>three</p><div><a href=/p1>1</a> <a href=/p2>2</a></div>");
        server.Start();
        // A task whose start page is the list.
        const std::string url = server.Url("/list");
        programDir.Write("list.txt", url + "\r\n");
        const std::string task =
            programDir.Write("task.lvt", test::TaskKeysText({{"InputType", "1"},
                                                             {"URLMidListFileName", "list.txt"},
                                                             {"InitURL", url},
                                                             {"LinkCollectionNodePath", ".A"},
                                                             {"OutputType", "1"},
                                                             {"LayoutType", "1"},
                                                             {"OutputTextFileName", "out.txt"}}));
        OpenWithBrowserEngine({QString::fromStdString(task)});
        window->resize(1100, 700);
        window->show();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return Browser().LocationURL().toStdString() == url && !Browser().Busy(); },
            10000));
        window->findChild<QAction*>(QStringLiteral("PathWorkbench_A"))->trigger();
        frm = window->findChild<TPathWorkbench_Frm*>();
        ASSERT_NE(frm, nullptr);
    }
    TWebEngineBrowser& Browser() { return static_cast<TWebEngineBrowser&>(window->WB()); }
    template <typename T> T* Child(const char* Name) {
        T* w = window->findChild<T*>(QLatin1String(Name));
        EXPECT_NE(w, nullptr) << Name;
        return w;
    }
    void TypePath(const QString& Path) {
        auto* edit = Child<QLineEdit>("WorkbenchPath_Edit");
        edit->clear();
        QTest::keyClicks(edit, Path);
    }
    TURLExtractParam ExtractParam() {
        TURLExtractParam p;
        p = window->Session().TaskParams().ExtractParam;
        return p;
    }
    /// Pick, then a pointer over the element Selector names and a click on
    /// it, as the user's.
    void PickInPage(const char* Selector) {
        QTest::mouseClick(Child<QPushButton>("WorkbenchPick_Btn"), Qt::LeftButton);
        ASSERT_TRUE(Child<QPushButton>("WorkbenchPick_Btn")->isChecked());
        for (const char* event : {"mouseover", "click"})
            PageValue(Browser(), QStringLiteral("document.querySelector(\"%1\").dispatchEvent(new "
                                                "MouseEvent('%2', {bubbles: true, cancelable: "
                                                "true})); 1")
                                     .arg(QLatin1String(Selector), QLatin1String(event)));
    }
    QString Cell(int Row, int Column) {
        return Child<QTableWidget>("WorkbenchResults_View")->item(Row, Column)->text();
    }

    test::TestHttpServer server;
    TPathWorkbench_Frm* frm = nullptr;
};

TEST_F(PathWorkbenchTest, TypedPathShowsItsStepsCountAndRowsAndOutlinesThem) {
    EXPECT_TRUE(Child<QDockWidget>("PathWorkbench_Dock")->isVisible());
    EXPECT_EQ(Child<QAction>("PathWorkbench_A")->text(), QStringLiteral("NodePath &Workbench..."));
    TypePath(QStringLiteral("UL[1].A"));
    EXPECT_TRUE(Child<QLabel>("WorkbenchParse_Lab")
                    ->text()
                    .startsWith(QStringLiteral("1  Kind=nkTag  Name=UL  Index=0  ChildrenOnly=1")));
    EXPECT_TRUE(Child<QLabel>("WorkbenchParse_Lab")->text().contains("\n2  Kind=nkTag  Name=A"));
    QTest::mouseClick(Child<QPushButton>("WorkbenchTest_Btn"), Qt::LeftButton);
    EXPECT_EQ(Child<QLabel>("WorkbenchCount_Lab")->text(), QStringLiteral("3 matches"));
    auto* view = Child<QTableWidget>("WorkbenchResults_View");
    ASSERT_EQ(view->rowCount(), 3);
    EXPECT_EQ(Cell(1, 0), QStringLiteral("1"));
    EXPECT_EQ(Cell(1, 1), QString::fromStdString(server.Url("/two")));
    EXPECT_EQ(Cell(1, 2), QStringLiteral("Two"));
    EXPECT_EQ(PageValue(Browser(), "document.querySelectorAll('linkvane-outline').length").toInt(),
              1);

    // A row selected: the page scrolls to its element.
    EXPECT_LT(PageValue(Browser(), "scrollY").toInt(), 100);
    view->selectRow(2);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return PageValue(Browser(), "scrollY").toInt() > 1000; }, 3000));

    // The relative role starts from each collected element, as a run does.
    Child<QComboBox>("WorkbenchRole_Cbo")
        ->setCurrentIndex(static_cast<int>(TPathRole::LinkRelative));
    Child<QLineEdit>("WorkbenchCollection_Edit")->setText(QStringLiteral("LI"));
    TypePath(QStringLiteral("A[1]"));
    EXPECT_EQ(view->rowCount(), 0); // a changed path drops what was tested
    QTest::mouseClick(Child<QPushButton>("WorkbenchTest_Btn"), Qt::LeftButton);
    ASSERT_EQ(view->rowCount(), 3);
    EXPECT_EQ(Cell(2, 2), QStringLiteral("Three"));
}

// Preview: the task's paths and filters on the page shown, as a run takes
// them; the dropped links stay in the list, marked with their filter.
TEST_F(PathWorkbenchTest, PreviewMarksEachLinkAFilterDrops) {
    TURLExtractParam extract = ExtractParam();
    extract.LinkURL_Pattern = "*/t*";
    test::TRunSessionProbe::Runner(window->Session()).Task().SetExtractParam(extract);
    auto* view = Child<QTableWidget>("WorkbenchResults_View");
    EXPECT_TRUE(view->isColumnHidden(3));
    QTest::mouseClick(Child<QPushButton>("WorkbenchPreview_Btn"), Qt::LeftButton);
    EXPECT_EQ(Child<QLabel>("WorkbenchCount_Lab")->text(),
              QStringLiteral("A run of the task would store 2 of the 4 links read from this page"));
    EXPECT_FALSE(view->isColumnHidden(3));
    ASSERT_EQ(view->rowCount(), 4);
    EXPECT_EQ(view->horizontalHeaderItem(3)->text(), QStringLiteral("Dropped by"));
    const QStringList expected{"about|URL mask", "One|URL mask", "Two|", "Three|"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Cell(i, 2) + "|" + Cell(i, 3), expected[i]);
    // The links it would store are outlined.
    EXPECT_EQ(PageValue(Browser(), "document.querySelectorAll('linkvane-outline').length").toInt(),
              1);

    // A test of a path afterwards is no preview.
    TypePath(QStringLiteral("UL[1].A"));
    QTest::mouseClick(Child<QPushButton>("WorkbenchTest_Btn"), Qt::LeftButton);
    EXPECT_TRUE(view->isColumnHidden(3));
    EXPECT_EQ(view->rowCount(), 3);
}

TEST_F(PathWorkbenchTest, InvalidPathShowsTheParsersMessage) {
    TypePath(QStringLiteral("UL[1].NOSUCH"));
    EXPECT_EQ(Child<QLabel>("WorkbenchParse_Lab")->text(),
              QStringLiteral("Unknown TagName : NOSUCH !"));
    QTest::mouseClick(Child<QPushButton>("WorkbenchTest_Btn"), Qt::LeftButton);
    EXPECT_EQ(Child<QLabel>("WorkbenchCount_Lab")->text(),
              QStringLiteral("Unknown TagName : NOSUCH !"));
    EXPECT_EQ(Child<QTableWidget>("WorkbenchResults_View")->rowCount(), 0);
}

TEST_F(PathWorkbenchTest, PickedElementGetsPathsThatSelectItAndUseFillsTheTask) {
    const QString page = Browser().LocationURL();
    // The second link of the list.
    PickInPage("ul li:nth-child(2) a");
    auto* list = Child<QListWidget>("WorkbenchProposals_List");
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->count() == 4; }, 5000))
        << list->count() << " " << Child<QLabel>("WorkbenchCount_Lab")->text().toStdString();
    EXPECT_FALSE(Child<QPushButton>("WorkbenchPick_Btn")->isChecked());
    // The click picked; it did not follow the link.
    QTest::qWait(300);
    EXPECT_EQ(Browser().LocationURL(), page);

    // Each path with its CSS twin below it.
    const auto& proposals = frm->Proposals();
    EXPECT_EQ(proposals[0].CollectionPath, "UL[1].LI[2].A[1]");
    EXPECT_EQ(proposals[1].CollectionPath, "css:body > ul > li:nth-of-type(2) > a");
    EXPECT_EQ(proposals[3].CollectionPath, "css:body > ul > li");
    EXPECT_EQ(proposals[3].RelativePath, "css::scope > a");
    for (const int row : {0, 1}) {
        list->setCurrentRow(row);
        ASSERT_EQ(frm->LastResult().Count, 1);
        EXPECT_EQ(frm->LastResult().Rows[0].URL, server.Url("/two"));
    }
    list->setCurrentRow(3);
    EXPECT_EQ(frm->LastResult().Count, 3);
    // The general path (shown first): every link of the list.
    list->setCurrentRow(2);
    EXPECT_EQ(frm->LastResult().Count, 3);
    EXPECT_EQ(frm->Role(), TPathRole::LinkRelative);

    // Use: the paths go into a new task dialog; OK takes them into the task.
    test::WhenModal([](QWidget* Modal) {
        auto* dialog = qobject_cast<TParam_Frm*>(Modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->LinkCollectionNodePath_Edt->text(), QStringLiteral("UL[1].LI(Depth=1)"));
        EXPECT_EQ(dialog->LinkRelativeNodePath_Edt->text(), QStringLiteral("A[1]"));
        dialog->OK_Btn->click();
    });
    QTest::mouseClick(Child<QPushButton>("WorkbenchUse_Btn"), Qt::LeftButton);
    EXPECT_EQ(ExtractParam().LinkCollectionNodePath, "UL[1].LI(Depth=1)");
    EXPECT_EQ(ExtractParam().LinkRelativeNodePath, "A[1]");
}

// A next-page pick proposes the link's text first; each proposal is
// clicked on a fresh load of the page, and the one selected reaches
// another page. The page the user looks at stays.
TEST_F(PathWorkbenchTest, ANextPagePickProposesTheTextFormCheckedByAClick) {
    const std::string p1 = server.Url("/p1");
    Browser().Navigate(QString::fromStdString(p1));
    ASSERT_TRUE(WaitPageReady(Browser()));
    frm->SetPath(TPathRole::NextPage, QString());
    PickInPage("div a:last-child span");
    auto* list = Child<QListWidget>("WorkbenchProposals_List");
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->count() == 3; }, 20000));
    const auto& proposals = frm->Proposals();
    EXPECT_EQ(proposals[0].CollectionPath, ".A(PosText('Next \u00bb')>0)[1#]");
    EXPECT_EQ(proposals[1].CollectionPath, "DIV[1].A[3]");
    EXPECT_EQ(proposals[2].CollectionPath, "css:body > div > a:nth-of-type(3)");
    // The first reaches another page; the others are clicked when selected.
    const auto& checks = frm->NextPageChecks();
    ASSERT_EQ(checks.size(), 3u);
    ASSERT_TRUE(checks[0].has_value());
    EXPECT_TRUE(checks[0]->Paginates) << checks[0]->Message;
    EXPECT_EQ(checks[0]->Message, "Reaches " + server.Url("/p2"));
    EXPECT_FALSE(checks[1].has_value());
    EXPECT_FALSE(checks[2].has_value());
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(frm->Role(), TPathRole::NextPage);
    EXPECT_EQ(Child<QLineEdit>("WorkbenchPath_Edit")->text(),
              QStringLiteral(".A(PosText('Next \u00bb')>0)[1#]"));
    EXPECT_EQ(Child<QLabel>("WorkbenchCount_Lab")->text(), QStringLiteral("1 match"));
    list->setCurrentRow(1);
    ASSERT_TRUE(checks[1].has_value());
    EXPECT_TRUE(checks[1]->Paginates) << checks[1]->Message;
    EXPECT_TRUE(list->item(1)->text().contains(QString::fromStdString(checks[1]->Message)));
    list->setCurrentRow(2);
    ASSERT_TRUE(checks[2].has_value());
    EXPECT_TRUE(checks[2]->Paginates) << checks[2]->Message;
    EXPECT_EQ(Browser().LocationURL().toStdString(), p1);
}

// Extra data is read from each element the task collects: Use fills the
// Extra Data field alone, and the links the task takes stay as they were.
TEST_F(PathWorkbenchTest, UseForExtraDataFillsThatFieldAloneAndKeepsTheLinks) {
    TURLExtractParam extract = ExtractParam();
    extract.LinkCollectionNodePath = "UL[1].LI(Depth=1)";
    extract.LinkRelativeNodePath = "A[1]";
    test::TRunSessionProbe::Runner(window->Session()).Task().SetExtractParam(extract);
    frm->SetPath(TPathRole::ExtraData, QString(), QStringLiteral("UL[1].LI(Depth=1)"));
    PickInPage("ul li:nth-child(2) a");
    auto* list = Child<QListWidget>("WorkbenchProposals_List");
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->count() > 0; }, 5000));
    // Only paths from the task's own collection: the others would change
    // which elements the extra data is read from.
    for (const TPathProposal& p : frm->Proposals()) {
        EXPECT_EQ(p.CollectionPath, "UL[1].LI(Depth=1)");
        EXPECT_FALSE(p.RelativePath.empty());
    }
    list->setCurrentRow(0);
    EXPECT_EQ(frm->Role(), TPathRole::ExtraData);
    test::WhenModal([](QWidget* Modal) {
        auto* dialog = qobject_cast<TParam_Frm*>(Modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->ExtraDataRelativeNodePath_Edt->text(), QStringLiteral("A[1]"));
        dialog->OK_Btn->click();
    });
    QTest::mouseClick(Child<QPushButton>("WorkbenchUse_Btn"), Qt::LeftButton);
    EXPECT_EQ(ExtractParam().ExtraDataRelativeNodePath, "A[1]");
    EXPECT_EQ(ExtractParam().LinkCollectionNodePath, "UL[1].LI(Depth=1)");
    EXPECT_EQ(ExtractParam().LinkRelativeNodePath, "A[1]");
    // The links a run stores are the same, each with its text as extra data.
    QTest::mouseClick(Child<QPushButton>("WorkbenchPreview_Btn"), Qt::LeftButton);
    ASSERT_EQ(frm->LastPreview().Rows.size(), 3u);
    EXPECT_EQ(frm->LastPreview().Rows[1].URL, server.Url("/two"));
    EXPECT_EQ(frm->LastPreview().Rows[1].ExtraData, "Two");
    EXPECT_EQ(frm->LastPreview().WithoutAddress, 0);

    // A role the user switches to starts without the path of the one before.
    auto* role = Child<QComboBox>("WorkbenchRole_Cbo");
    QTest::keyClick(role, Qt::Key_Up);
    EXPECT_EQ(frm->Role(), TPathRole::LinkRelative);
    EXPECT_EQ(Child<QLineEdit>("WorkbenchPath_Edit")->text(), QString());
    EXPECT_EQ(list->count(), 0);
}

// Paths that should give links but give other elements: a run would store
// their HTML as addresses, and Preview says so.
TEST_F(PathWorkbenchTest, PreviewWarnsOfElementsWithoutAnAddress) {
    TURLExtractParam extract = ExtractParam();
    extract.LinkCollectionNodePath = "P";
    extract.LinkRelativeNodePath.clear();
    test::TRunSessionProbe::Runner(window->Session()).Task().SetExtractParam(extract);
    QTest::mouseClick(Child<QPushButton>("WorkbenchPreview_Btn"), Qt::LeftButton);
    EXPECT_EQ(frm->LastPreview().WithoutAddress, 2);
    EXPECT_TRUE(Child<QLabel>("WorkbenchCount_Lab")
                    ->text()
                    .contains(QStringLiteral("Warning: 2 of them are no links")))
        << Child<QLabel>("WorkbenchCount_Lab")->text().toStdString();
}

TEST_F(PathWorkbenchTest, TaskDialogFieldOpensTheWorkbenchAndGetsThePathBack) {
    Child<QDockWidget>("PathWorkbench_Dock")->hide();
    test::WhenModal([](QWidget* Modal) {
        auto* dialog = qobject_cast<TParam_Frm*>(Modal);
        ASSERT_NE(dialog, nullptr);
        dialog->NextPageNodePath_Edt->setText(QStringLiteral("A[9#]"));
        dialog->TaskName_Edt->setText(QStringLiteral("kept while away"));
        dialog->NextPageNodePath_Btn->click();
    });
    Child<QAction>("Edit_A")->trigger();
    EXPECT_TRUE(Child<QDockWidget>("PathWorkbench_Dock")->isVisible());
    EXPECT_EQ(frm->Role(), TPathRole::NextPage);
    EXPECT_EQ(Child<QLineEdit>("WorkbenchPath_Edit")->text(), QStringLiteral("A[9#]"));

    TypePath(QStringLiteral("A(PosText('three')>0)[1#]"));
    QTest::mouseClick(Child<QPushButton>("WorkbenchTest_Btn"), Qt::LeftButton);
    EXPECT_EQ(Child<QLabel>("WorkbenchCount_Lab")->text(), QStringLiteral("1 match"));
    test::WhenModal([](QWidget* Modal) {
        auto* dialog = qobject_cast<TParam_Frm*>(Modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->NextPageNodePath_Edt->text(),
                  QStringLiteral("A(PosText('three')>0)[1#]"));
        EXPECT_EQ(dialog->TaskName_Edt->text(), QStringLiteral("kept while away"));
        dialog->OK_Btn->click();
    });
    QTest::mouseClick(Child<QPushButton>("WorkbenchUse_Btn"), Qt::LeftButton);
    EXPECT_EQ(ExtractParam().NextPageNodePath, "A(PosText('three')>0)[1#]");
    EXPECT_EQ(window->Session().TaskParams().InputParam.TaskName, "kept while away");
}

} // namespace
} // namespace linkvane
