// The Reopen submenu: the recent files list of the session as menu entries.
#pragma once

#include <QObject>

#include <functional>
#include <string>

class QAction;
class QMenu;

namespace linkvane {

class TRunSession;

/// Shows the session's recent files list as the entries of a submenu and
/// reports the one chosen. The list's rules are TRecentFilesList's; this only
/// draws them.
class TRecentFilesMenu final : public QObject {
    Q_OBJECT
public:
    TRecentFilesMenu(TRunSession& Session, QObject* Parent = nullptr);
    ~TRecentFilesMenu() override;

    /// The submenu whose entries list the files.
    QMenu* Menu = nullptr;
    /// Raised when an entry is chosen.
    std::function<void(TRecentFilesMenu* Sender, QAction* MenuItem, const std::string& FileName)>
        OnItemClick;

    /// Reads the list and builds the menu (once, at start-up).
    void LoadList();
    /// The list's entries as the menu's; the menu is enabled exactly when the
    /// list is not empty and the file commands are available.
    void RebuildMenu();
    /// Off while a run is under way: loading a task then would change the
    /// task being run.
    void SetCommandsEnabled(bool Enabled);

private:
    void UpdateEnabled();

    TRunSession& m_session;
    bool m_commandsEnabled = true;
};

} // namespace linkvane
