// Files dropped on the window: a URL list makes a new task over it, and
// the page area takes drops as the rest of the window does.
#include "WindowFixture.h"
#include "control/RunSession.h"
#include "gui/frmMain.h"
#include "testlib/TaskKeysText.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include <gtest/gtest.h>

namespace linkvane {
namespace {

class DropTest : public test::TWindowFixture {
protected:
    /// Drops Files on Target; whether the drag was accepted.
    bool Drop(QWidget* Target, const std::string& File) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(File))});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Target, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Target, &dropped);
        return true;
    }
};

TEST_F(DropTest, AURLListMakesANewTaskAndThePageTakesDropsToo) {
    programDir.Write("Template/NewTask.lvt", test::RunnableTaskText({}));
    const std::string task = dir.Write("shop.lvt", test::RunnableTaskText({}));
    const std::string list = dir.Write("urls.txt", "http://h/1\r\n");
    const std::string page = dir.Write("a.html", "<p>a</p>");
    Open();
    QWidget* view = window->findChild<QWidget*>(QStringLiteral("WB"));
    ASSERT_NE(view, nullptr);

    // On the page, as anywhere on the window; a page file is no task.
    EXPECT_FALSE(Drop(view, page));
    EXPECT_TRUE(Drop(view, task));
    EXPECT_EQ(window->Session().CurrentTaskFile(), task);

    // A URL list: a new task over it, ready to start.
    EXPECT_TRUE(Drop(window.get(), list));
    EXPECT_EQ(window->Session().TaskParams().InputParam.URLMidListFileName, list);
    EXPECT_EQ(window->Session().CurrentTaskFile(), "");
    EXPECT_TRUE(window->findChild<QAction*>(QStringLiteral("Start_A"))->isEnabled());
    EXPECT_TRUE(window->windowTitle().startsWith(u'*'));
}

} // namespace
} // namespace linkvane
