// The dialogs on a small, scaled screen: 1366 x 768 at 125 % leaves about
// 1093 x 590 logical pixels below a panel; every dialog fits, its buttons
// on screen, a tall page scrolling instead.
#include "WindowFixture.h"
#include "gui/DialogTools.h"
#include "gui/frmBrowserOptions.h"
#include "gui/frmMain.h"
#include "gui/frmOptions.h"
#include "gui/frmParam.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace linkvane {
namespace {

const QSize SmallScaledScreen(1366 * 4 / 5, 768 * 4 / 5 - 24);

class DialogFitTest : public test::TWindowFixture {
protected:
    void SetUp() override { SetDialogScreenArea(SmallScaledScreen); }
    void TearDown() override {
        SetDialogScreenArea(QSize());
        TWindowFixture::TearDown();
    }

    /// The dialog, shown, fits the screen with room for a title bar.
    void ExpectFits(QDialog* Dialog, const char* What) {
        SCOPED_TRACE(What);
        Dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Dialog));
        EXPECT_LE(Dialog->height() + 30, SmallScaledScreen.height()) << Dialog->height();
        EXPECT_LE(Dialog->width(), SmallScaledScreen.width()) << Dialog->width();
        for (const QPushButton* button : Dialog->findChildren<QPushButton*>()) {
            if (!button->isVisible())
                continue;
            const QPoint bottom = button->mapTo(Dialog, QPoint(0, button->height()));
            EXPECT_LE(bottom.y(), Dialog->height()) << button->objectName().toStdString();
        }
        Dialog->hide();
    }
};

TEST_F(DialogFitTest, EveryDialogFitsASmallScaledScreen) {
    Open();
    auto* param = window->findChild<TParam_Frm*>();
    ASSERT_NE(param, nullptr);
    ExpectFits(param, "Task Parameters");
    // A page taller than the room scrolls, whole: its last control can be reached.
    param->show();
    bool scrolls = false;
    for (int i = 0; i < param->PageControl->count(); ++i) {
        param->PageControl->setCurrentIndex(i);
        auto* area = qobject_cast<QScrollArea*>(param->PageControl->currentWidget());
        ASSERT_NE(area, nullptr) << i;
        QCoreApplication::processEvents();
        if (area->verticalScrollBar()->maximum() > 0) {
            scrolls = true;
            area->ensureWidgetVisible(param->URLDataPattern_Edt);
            area->ensureWidgetVisible(param->TableSQL_Edt);
        }
    }
    EXPECT_TRUE(scrolls) << "no page was taller than the room";
    param->hide();
    ExpectFits(window->findChild<TOptions_Frm*>(), "Speed Options");
    TBrowserOptions_Frm browser(window->WB(), window.get());
    ExpectFits(&browser, "Internet Options");
}

// On a screen with room, nothing scrolls.
TEST_F(DialogFitTest, OnALargeScreenNoPageScrolls) {
    SetDialogScreenArea(QSize(1920, 1050));
    Open();
    auto* param = window->findChild<TParam_Frm*>();
    param->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(param));
    for (int i = 0; i < param->PageControl->count(); ++i) {
        param->PageControl->setCurrentIndex(i);
        QCoreApplication::processEvents();
        auto* area = qobject_cast<QScrollArea*>(param->PageControl->currentWidget());
        ASSERT_NE(area, nullptr);
        EXPECT_EQ(area->verticalScrollBar()->maximum(), 0) << i;
    }
}

} // namespace
} // namespace linkvane
