#pragma once
// Helpers of the window's tests.

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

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

} // namespace linkvane::test
