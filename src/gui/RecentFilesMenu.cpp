// The Reopen submenu over the session's recent files list.
#include "gui/RecentFilesMenu.h"

#include "control/RunSession.h"

#include <QAction>
#include <QMenu>

namespace linkvane {

TRecentFilesMenu::TRecentFilesMenu(TRunSession& Session, QObject* Parent)
    : QObject(Parent), m_session(Session) {
    connect(&m_session, &TRunSession::RecentFilesChanged, this, &TRecentFilesMenu::RebuildMenu);
}

TRecentFilesMenu::~TRecentFilesMenu() = default;

void TRecentFilesMenu::LoadList() {
    m_session.ReadRecentFiles();
    RebuildMenu();
}

void TRecentFilesMenu::RebuildMenu() {
    if (!Menu)
        return;
    const QList<QAction*> old = Menu->actions();
    // The entry being chosen may be the one whose load rebuilds the menu:
    // its action goes once its signal has returned.
    for (QAction* action : old) {
        Menu->removeAction(action);
        action->deleteLater();
    }
    for (const TRecentFileEntry& entry : m_session.RecentFileEntries(!old.isEmpty())) {
        // "&" in a file name is shown, not taken for a short-cut letter.
        QAction* item = Menu->addAction(
            QString::fromStdString(entry.Caption).replace(u'&', QLatin1String("&&")));
        item->setObjectName(QStringLiteral("RecentFile%1_MI").arg(entry.Index));
        item->setData(entry.Index);
        item->setVisible(entry.Visible);
        const std::string fileName = entry.FileName;
        connect(item, &QAction::triggered, this, [this, item, fileName] {
            if (OnItemClick)
                OnItemClick(this, item, fileName);
        });
    }
    UpdateEnabled();
}

void TRecentFilesMenu::SetCommandsEnabled(bool Enabled) {
    m_commandsEnabled = Enabled;
    UpdateEnabled();
}

void TRecentFilesMenu::UpdateEnabled() {
    if (Menu)
        Menu->setEnabled(m_commandsEnabled && !m_session.RecentFileNames().empty());
}

} // namespace linkvane
