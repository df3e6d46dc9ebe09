// Takes the manual's pictures from the real window: runs the demo task,
// opens each dialog and each tab of the task dialog, picks a link with the
// NodePath Workbench, and saves what the screen shows of each as a PNG.
// scripts/manual-shots.sh runs it under Xvfb with a window manager, so the
// windows have their frames and the browser draws as on a desktop.
//
// Usage: linkvane-manual-shots OUT_DIR TASK.lvt
#include "gui/GuiTestUtil.h"
#include "gui/WindowMessages.h"
#include "gui/frmMain.h"
#include "gui/webengine/BrowserEngine.h"
#include "gui/webengine/TWebEngineBrowser.h"
#include "support/ShowMsg.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>

#include <functional>
#include <iostream>

namespace {

using namespace linkvane;

QString g_outDir;
int g_failures = 0;

/// Saves what the screen shows of Widget's window, frame included.
void Shot(QWidget* Widget, const QString& Name) {
    QWidget* window = Widget->window();
    QTest::qWait(400); // let the frame and the page paint
    const QRect frame = window->frameGeometry();
    const QPixmap pixmap =
        window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    const QString file = g_outDir + QLatin1Char('/') + Name + QStringLiteral(".png");
    if (!pixmap.save(file)) {
        std::cerr << "cannot write " << file.toStdString() << "\n";
        ++g_failures;
    } else {
        std::cout << file.toStdString() << "\n";
    }
}

/// Shoots the next modal dialog as Name and closes it with Escape.
void ShootModal(const QString& Name) {
    test::WhenModal([Name](QWidget* Modal) {
        Shot(Modal, Name);
        QTest::keyClick(Modal, Qt::Key_Escape);
    });
}

template <typename T> T* Child(QWidget* Window, const char* Name) {
    T* w = Window->findChild<T*>(QLatin1String(Name));
    if (!w) {
        std::cerr << "no " << Name << "\n";
        std::exit(1);
    }
    return w;
}

/// During a run (the task waits a while on each page), once the first
/// page's links are listed; then the run's report.
void ShootRun(TMain_Frm& Window) {
    auto* results = Child<QAbstractItemView>(&Window, "Results_View");
    QTimer during;
    during.setInterval(100);
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (results->model() && results->model()->rowCount() >= 4) {
            during.stop();
            Shot(&Window, QStringLiteral("main-window-run"));
        }
    });
    during.start();
    ShootModal(QStringLiteral("closing-report"));
    Child<QAction>(&Window, "Start_A")->trigger();
    QTest::qWait(500);
}

/// Every tab of the task dialog, then the other dialogs.
void ShootDialogs(TMain_Frm& Window) {
    test::WhenModal([](QWidget* Modal) {
        auto* tabs = Child<QTabWidget>(Modal, "PageControl");
        const char* names[] = {"task-dialog-input", "task-dialog-extract", "task-dialog-output",
                               "task-dialog-advanced"};
        for (int i = 0; i < tabs->count() && i < 4; ++i) {
            tabs->setCurrentIndex(i);
            Shot(Modal, QLatin1String(names[i]));
        }
        QTest::keyClick(Modal, Qt::Key_Escape);
    });
    Child<QAction>(&Window, "Edit_A")->trigger();
    ShootModal(QStringLiteral("speed-options"));
    Child<QAction>(&Window, "SpeedOptions_A")->trigger();
    ShootModal(QStringLiteral("internet-options"));
    Child<QAction>(&Window, "Options_A")->trigger();
    ShootModal(QStringLiteral("about-box"));
    Child<QAction>(&Window, "About_A")->trigger();
}

/// The workbench picks a book link of the start page: hover and click as
/// the user does.
void ShootWorkbench(TMain_Frm& Window, TWebEngineBrowser& Browser, const QString& StartPage) {
    Browser.Navigate(StartPage);
    if (!QTest::qWaitFor([&] { return Browser.LocationURL() == StartPage && !Browser.Busy(); },
                         20000))
        std::cerr << "the start page did not load again\n";
    Child<QAction>(&Window, "PathWorkbench_A")->trigger();
    QTest::qWait(500);
    QTest::mouseClick(Child<QPushButton>(&Window, "WorkbenchPick_Btn"), Qt::LeftButton);
    const char* linkScript = "document.querySelectorAll('a[href*=\"item\"]')[1]";
    for (const char* event : {"mouseover", "click"}) {
        test::PageValue(Browser,
                        QStringLiteral("%1.dispatchEvent(new MouseEvent('%2', {bubbles: true, "
                                       "cancelable: true})); 1")
                            .arg(QLatin1String(linkScript), QLatin1String(event)));
        QTest::qWait(600);
    }
    auto* proposals = Child<QListWidget>(&Window, "WorkbenchProposals_List");
    if (!QTest::qWaitFor([&] { return proposals->count() > 0; }, 10000)) {
        std::cerr << "the pick proposed no path\n";
        ++g_failures;
    } else {
        proposals->setCurrentRow(proposals->count() - 1);
    }
    Shot(&Window, QStringLiteral("workbench-pick"));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: linkvane-manual-shots OUT_DIR TASK.lvt\n";
        return 2;
    }
    PrepareBrowserEngine(false);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Linkvane"));
    SetApplicationTitle("Linkvane");
    InstallWindowMessageHandler();
    RegisterBrowserEngine();
    g_outDir = QString::fromLocal8Bit(argv[1]);

    auto owned = std::make_unique<TWebEngineBrowser>();
    TWebEngineBrowser& browser = *owned;
    QWidget* view = owned->CreateView(nullptr);
    TMain_Frm window(std::move(owned), view, {QString::fromLocal8Bit(argv[2])});
    window.resize(1000, 660);
    window.move(20, 20);
    window.show();
    if (!QTest::qWaitFor([&] { return !browser.LocationURL().isEmpty() && !browser.Busy(); },
                         20000)) {
        std::cerr << "the start page did not load\n";
        return 1;
    }
    QTest::qWait(1000);
    const QString startPage = browser.LocationURL();
    ShootRun(window);
    ShootDialogs(window);
    ShootWorkbench(window, browser, startPage);
    return g_failures == 0 ? 0 : 1;
}
