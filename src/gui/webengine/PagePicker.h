// The workbench's outlines and pick mode in the page the browser engine shows.
#pragma once

#include "browser/Dom.h"

#include <QObject>
#include <QTimer>
#include <QVariant>

#include <functional>
#include <vector>

class QWebEnginePage;

namespace linkvane {

class TPageScriptRunner;
class TSnapshot;

/// Outlines elements of the snapshot in the live page, and runs pick mode:
/// the page marks the element under the pointer and counts clicks on it,
/// and the picker asks for that count while the mode lasts. Both go through
/// the workbench page script, whose outline stays out of every snapshot.
class TPagePicker final : public QObject {
    Q_OBJECT
public:
    /// The page is asked for a pick every PollMs while the mode lasts.
    static constexpr int PollMs = 150;

    /// Scripts: the runner of the page shown; RefreshDocument brings
    /// Snapshot up to date with the page.
    TPagePicker(const TSnapshot& Snapshot, TPageScriptRunner& Scripts,
                std::function<void()> RefreshDocument, QObject* Parent = nullptr);

    /// See TWebBrowser::OutlineElements.
    bool Outline(const std::vector<TNode>& Elements, const TNode& Focus);
    /// See TWebBrowser::SetPickHandler.
    bool SetPickHandler(std::function<void(const TNode& Picked)> Handler);
    /// A new page began: nothing of ours is drawn in it.
    void ForgetOutline() { m_outlined = false; }

private:
    void PollPick();
    /// The page's answer to a poll: the picks it counted, or -1 for a new page.
    void OnPicks(int Picks);
    void TakePick();

    const TSnapshot& m_snapshot;
    TPageScriptRunner& m_scripts;
    std::function<void()> m_refreshDocument;
    std::function<void(const TNode&)> m_pickHandler;
    QTimer m_pickTimer;
    /// Picks the page counted since pick mode began, as last seen.
    int m_picksSeen = 0;
    bool m_pickAsking = false;
    /// The page counted a pick; the next poll takes it.
    bool m_pickPending = false;
    /// An outline may be drawn in the page shown.
    bool m_outlined = false;
};

} // namespace linkvane
