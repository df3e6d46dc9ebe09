#pragma once
// Helpers of the window's tests.

#include "query/uCoreDataExtractor.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace linkvane::test {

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
