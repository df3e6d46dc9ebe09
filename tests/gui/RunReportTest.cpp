// What the window says at the end of a run: the closing report naming each
// entry not loaded, the run's log in a dialog of its own with the list to
// copy, and status texts that are cut in the middle, never lost.
#include "GuiTestUtil.h"
#include "WindowFixture.h"
#include "control/RunSession.h"
#include "gui/dlgRunLog.h"
#include "gui/frmMain.h"
#include "testlib/TaskKeysText.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace linkvane {
namespace {

class RunReportTest : public test::TWindowFixture {};

TEST_F(RunReportTest, TheReportNamesEachFailedEntryAndViewLogListsThemToCopy) {
    dir.Write("a.html", "<html><body><a href='http://h/1'>one</a></body></html>");
    dir.Write("list.txt", "a.html\r\ngone-1.html\r\ngone-2.html\r\n");
    const std::string task = dir.Write(
        "shop.lvt", test::RunnableTaskText({{"URLPrefix", "file://" + dir.Path() + "/"}}));
    Open({QString::fromStdString(task)});
    window->findChild<QAction*>(QStringLiteral("Start_A"))->trigger();

    ASSERT_EQ(messages->Messages.size(), 1u);
    const std::string& report = messages->Messages[0].Text;
    for (const char* gone : {"gone-1.html", "gone-2.html"})
        EXPECT_NE(report.find("\r\n  Cannot open file://" + dir.File(gone) + ": "),
                  std::string::npos)
            << report;

    QString log, failed;
    test::WhenModal([&](QWidget* Modal) {
        auto* dialog = qobject_cast<TRunLog_Dlg*>(Modal);
        ASSERT_NE(dialog, nullptr);
        log = dialog->Log_Memo->toPlainText();
        failed = dialog->Failed_Memo->toPlainText();
        dialog->CopyList_Btn->click();
        dialog->Close_Btn->click();
    });
    window->findChild<QAction*>(QStringLiteral("ViewLog_A"))->trigger();
    EXPECT_EQ(failed, QStringLiteral("gone-1.html\ngone-2.html\n"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), failed);
    EXPECT_TRUE(
        log.contains(QString::fromStdString("Cannot open file://" + dir.File("gone-2.html"))))
        << log.toStdString();
}

TEST(ElidedLabelTest, ALongTextIsCutInTheMiddleAndWholeInTheTooltip) {
    TElidedLabel label;
    const QString text =
        QStringLiteral("Cannot open https://example.test/a/very/long/path/to/a/page.html: "
                       "Connection refused by the server at the end");
    label.SetFullText(text);
    label.resize(label.fontMetrics().horizontalAdvance(text) / 3, 20);
    EXPECT_EQ(label.toolTip(), text);
    EXPECT_EQ(label.text(), text);
    EXPECT_LT(label.minimumSizeHint().width(), label.width());
    const QString shown = label.ShownText();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    // Both ends stay: the start says what failed, the end why.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Cannot"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("end"))) << shown.toStdString();
    label.resize(label.fontMetrics().horizontalAdvance(text) + 20, 20);
    EXPECT_EQ(label.ShownText(), text);
}

} // namespace
} // namespace linkvane
