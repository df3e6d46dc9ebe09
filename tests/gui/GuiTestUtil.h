#pragma once
// Helpers of the window's tests (and of the tool that takes the manual's
// pictures).

#include "gui/webengine/TWebEngineBrowser.h"
#include "query/PageQuery.h"
#include "testlib/TaskKeysText.h"
#include "testlib/TestUtil.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace linkvane::test {

/// Writes a task over Entries into Dir: every A element, layout
/// "LinkURL {Tab} LinkText" (with extra data), results in out.txt, no extra
/// polls, a page wait of 30 s. Keys add to those or change them.
inline std::string WriteListTask(const TempDir& Dir, const std::vector<std::string>& Entries,
                                 std::map<std::string, std::string> Keys = {}) {
    std::string list;
    for (const std::string& entry : Entries)
        list += entry + "\r\n";
    Dir.Write("list.txt", list);
    for (const auto& [key, value] :
         std::map<std::string, std::string>{{"URLMidListFileName", "list.txt"},
                                            {"InputType", "1"},
                                            {"LinkCollectionNodePath", ".A"},
                                            {"LinkText_Length_Min", "0"},
                                            {"LinkText_Length_Max", "500"},
                                            {"OutputType", "1"},
                                            {"LayoutType", "3"},
                                            {"OutputTextFileName", "out.txt"},
                                            {"MinRepeatTimes", "0"},
                                            {"MinWaitSeconds", "0"},
                                            {"MaxWaitSeconds", "30"}})
        Keys.emplace(key, value);
    return Dir.Write("task.lvt", TaskKeysText(Keys));
}

/// Runs Action on the next modal dialog once it is open (it is looked for
/// every 10 ms); Action must close it.
inline void WhenModal(std::function<void(QWidget*)> Action) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, Action] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            Action(modal);
        }
    });
    timer->start();
}

/// Answers the next file dialog with FileName (typed into its name field).
inline void ChooseFile(const std::string& FileName) {
    WhenModal([FileName](QWidget* Modal) {
        auto* dialog = qobject_cast<QFileDialog*>(Modal);
        ASSERT_NE(dialog, nullptr);
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(FileName));
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

/// Runs Script in the page's own world and answers its value (nothing when
/// the page gives no answer within 5 seconds).
inline QVariant PageValue(TWebEngineBrowser& Browser, const QString& Script) {
    QVariant value;
    bool done = false;
    Browser.Page()->runJavaScript(Script, 0, [&](const QVariant& V) {
        value = V;
        done = true;
    });
    return QTest::qWaitFor([&] { return done; }, 5000) ? value : QVariant();
}

/// The addresses of the A elements that LINKS('*') answers on Engine's page.
inline std::vector<std::string> Links(TCoreDataExtractor& Engine) {
    std::vector<int32_t> positions;
    const TNode links = Engine.GetNodeCollection("LINKS('*')", positions);
    std::vector<std::string> out;
    for (int32_t p : positions)
        out.push_back(links.Item(p).Href());
    return out;
}

} // namespace linkvane::test
