// The Reopen submenu drawn from the recent files list.
#include "gui/RecentFilesMenu.h"

#include "task/RecentFilesList.h"

#include <QAction>
#include <QMenu>

namespace linkvane {

TRecentFilesMenu::TRecentFilesMenu(TRecentFilesList& List, QObject* Parent)
    : QObject(Parent), m_list(List) {
    m_list.OnChanged = [this] { RebuildMenu(); };
}

TRecentFilesMenu::~TRecentFilesMenu() {
    m_list.OnChanged = nullptr;
}

void TRecentFilesMenu::LoadList() {
    m_list.ReadList();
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
    for (const TRecentFileEntry& entry : m_list.MenuEntries(!old.isEmpty())) {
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
        Menu->setEnabled(m_commandsEnabled && !m_list.Files().empty());
}

} // namespace linkvane
