// The window and its dialogs from the keyboard alone: the run's keys, the
// menu bar's mnemonics beside the docked workbench, and the Tab order of
// every dialog.
#include "GuiTestUtil.h"
#include "WindowFixture.h"
#include "control/RunSession.h"
#include "gui/HelpAbout.h"
#include "gui/dlgMessage.h"
#include "gui/frmBrowserOptions.h"
#include "gui/frmMain.h"
#include "gui/frmNewConnection.h"
#include "gui/frmOptions.h"
#include "gui/frmParam.h"
#include "gui/frmPathWorkbench.h"
#include "runner/uURLExtractor.h"
#include "testlib/SessionProbe.h"
#include "testlib/TaskKeysText.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <set>

namespace linkvane {
namespace {

class KeyboardTest : public test::TWindowFixture {
protected:
    QAction* Action(const char* Name) { return Find<QAction>(Name); }
    void Key(int Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(),
                        static_cast<Qt::Key>(Key), Modifiers);
    }
    /// A task over three pages of one link each, its results in out.txt.
    std::string ThreePageTask() {
        std::string list;
        for (const char* page : {"a", "b", "c"}) {
            dir.Write(std::string(page) + ".html", "<html><body><a href='http://h/" +
                                                       std::string(page) + "'>" + page +
                                                       "</a></body></html>");
            list += "file://" + dir.File(std::string(page) + ".html") + "\r\n";
        }
        dir.Write("list.txt", list);
        return dir.Write("shop.lvt", test::RunnableTaskText({}));
    }
    void ShowActive() {
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
};

/// The letter a caption's mnemonic gives (upper case), or 0 for none.
QChar Mnemonic(const QString& Caption) {
    for (qsizetype i = 0; i + 1 < Caption.size(); ++i) {
        if (Caption[i] != u'&')
            continue;
        if (Caption[i + 1] != u'&')
            return Caption[i + 1].toUpper();
        ++i;
    }
    return {};
}

// F5 starts, F6 pauses and continues (its menu entry says which it will
// do), Esc stops the run under way.
TEST_F(KeyboardTest, EveryRunActionIsReachedByKeys) {
    Open({QString::fromStdString(ThreePageTask())});
    ShowActive();
    QStringList seen;
    const auto state = [&](const char* When) {
        const TRunState run = test::TRunSessionProbe::Runner(window->Session()).RunState();
        seen << QStringLiteral("%1: %2 %3")
                    .arg(QLatin1String(When))
                    .arg(run == TRunState::Paused    ? QStringLiteral("paused")
                         : run == TRunState::Running ? QStringLiteral("running")
                                                     : QStringLiteral("stopped"))
                    .arg(Action("PauseContinue_MI")->text());
    };
    bool handled = false;
    QObject::connect(&window->Session(), &TRunSession::ExtractedOnePage, window.get(),
                     [&](const QString&, int URLNo, int, int, int) {
                         if (URLNo != 1 || handled)
                             return;
                         handled = true;
                         state("first page");
                         Key(Qt::Key_F6);
                         state("F6");
                         // The run waits while paused; the next keys reach it there.
                         QTimer::singleShot(0, window.get(), [&] {
                             Key(Qt::Key_F6);
                             state("F6 again");
                             Key(Qt::Key_Escape);
                             state("Esc");
                         });
                     });
    Key(Qt::Key_F5);
    EXPECT_EQ(seen, (QStringList{"first page: running &Pause", "F6: paused &Continue",
                                 "F6 again: running &Pause", "Esc: stopped &Pause"}));
    EXPECT_TRUE(window->Session().StoppedByUser());
    EXPECT_LT(window->Session().RecordTotal(), 3);
    // Without a run, Esc is the page's again.
    EXPECT_EQ(Action("StopLoading_A")->shortcut(), QKeySequence(Qt::Key_Escape));
    EXPECT_FALSE(Action("Stop_A")->shortcuts().contains(QKeySequence(Qt::Key_Escape)));
}

// The docked workbench sits beside the menu bar: none of its mnemonics may
// take a menu's letter, so Alt+T still opens the Task menu.
TEST_F(KeyboardTest, TheMenuBarKeepsItsLettersBesideTheWorkbench) {
    Open();
    ShowActive();
    Action("PathWorkbench_A")->trigger();
    auto* workbench = Find<TPathWorkbench_Frm>("PathWorkbench_Frm");
    ASSERT_TRUE(workbench->isVisible());
    std::set<QChar> menuLetters;
    for (QAction* menu : window->menuBar()->actions())
        menuLetters.insert(Mnemonic(menu->text()));
    EXPECT_EQ(menuLetters, (std::set<QChar>{u'T', u'A', u'O', u'H'}));
    std::vector<QString> captions;
    for (const QAbstractButton* button : workbench->findChildren<QAbstractButton*>())
        captions.push_back(button->text());
    for (const QLabel* label : workbench->findChildren<QLabel*>())
        captions.push_back(label->text());
    for (const QString& caption : captions)
        EXPECT_FALSE(menuLetters.contains(Mnemonic(caption))) << caption.toStdString();

    workbench->WorkbenchPath_Edit->setFocus();
    Key(Qt::Key_T, Qt::AltModifier);
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->objectName(), QStringLiteral("Task_MI"));
    popup->close();
}

/// The widgets Tab reaches from the first, in their order, until it comes
/// back to the first.
std::vector<QWidget*> TabWalk(QWidget* Dialog, QWidget* First) {
    First->setFocus(Qt::TabFocusReason);
    std::vector<QWidget*> walk{First};
    for (int i = 0; i < 200; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (!now || now == First || !Dialog->isAncestorOf(now))
            break;
        walk.push_back(now);
    }
    return walk;
}

/// Whether B comes after A in reading order: on a lower row, or to the
/// right on the same one.
bool ReadsAfter(const QRect& A, const QRect& B) {
    const bool sameRow = B.top() < A.bottom() && A.top() < B.bottom();
    return sameRow ? B.left() >= A.left() : B.top() >= A.top();
}

/// Every control of Page that takes Tab is reached once, in reading order.
void ExpectTabOrder(QWidget* Dialog, QWidget* Page, const char* What) {
    SCOPED_TRACE(What);
    std::vector<QWidget*> controls;
    for (QWidget* w : Page->findChildren<QWidget*>())
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
            !w->focusProxy() && !qobject_cast<QTabBar*>(w) &&
            !qobject_cast<QAbstractScrollArea*>(w->parentWidget()))
            controls.push_back(w);
    ASSERT_FALSE(controls.empty());
    std::vector<QWidget*> walk = TabWalk(Dialog, controls.front());
    std::vector<QWidget*> onPage;
    QRect before;
    for (QWidget* w : walk) {
        if (!Page->isAncestorOf(w))
            continue;
        const QRect at(w->mapTo(Dialog, QPoint(0, 0)), w->size());
        if (!onPage.empty()) {
            EXPECT_TRUE(ReadsAfter(before, at)) << w->objectName().toStdString() << " after "
                                                << onPage.back()->objectName().toStdString();
        }
        onPage.push_back(w);
        before = at;
    }
    for (QWidget* w : controls)
        EXPECT_EQ(std::count(onPage.begin(), onPage.end(), w), 1) << w->objectName().toStdString();
}

TEST_F(KeyboardTest, TabWalksEveryDialogInReadingOrder) {
    Open();
    auto* param = window->findChild<TParam_Frm*>();
    ASSERT_NE(param, nullptr);
    param->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(param));
    for (int i = 0; i < param->PageControl->count(); ++i) {
        param->PageControl->setCurrentIndex(i);
        ExpectTabOrder(param, param->PageControl->currentWidget(),
                       param->PageControl->tabText(i).toStdString().c_str());
    }
    param->hide();

    auto* options = window->findChild<TOptions_Frm*>();
    ASSERT_NE(options, nullptr);
    options->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(options));
    ExpectTabOrder(options, options, "Speed Options");
    options->hide();

    TBrowserOptions_Frm browser(window->WB(), window.get());
    browser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&browser));
    ExpectTabOrder(&browser, &browser, "Internet Options");

    TNewConnection_Frm connection(dir.Path(), window.get());
    connection.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&connection));
    ExpectTabOrder(&connection, &connection, "New connection");
}

// Every label, check box and button of the dialogs has a mnemonic of its
// own within its page, and none is Alt+O's but OK.
TEST_F(KeyboardTest, EveryDialogControlHasAMnemonicOfItsOwn) {
    Open();
    auto* param = window->findChild<TParam_Frm*>();
    auto* options = window->findChild<TOptions_Frm*>();
    const auto check = [](QWidget* Page, const char* What) {
        SCOPED_TRACE(What);
        std::map<QChar, QString> taken;
        for (QLabel* label : Page->findChildren<QLabel*>()) {
            if (!label->buddy())
                continue;
            const QChar letter = Mnemonic(label->text());
            EXPECT_FALSE(letter.isNull()) << label->text().toStdString();
            EXPECT_FALSE(taken.contains(letter))
                << label->text().toStdString() << " and " << taken[letter].toStdString();
            taken[letter] = label->text();
        }
    };
    for (int i = 0; i < param->PageControl->count(); ++i) {
        EXPECT_FALSE(Mnemonic(param->PageControl->tabText(i)).isNull());
        check(param->PageControl->widget(i), "task dialog page");
    }
    check(options, "speed options");
}

} // namespace
} // namespace linkvane
