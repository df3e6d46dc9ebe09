// The workbench's outlines and pick mode in the page the browser engine shows.
#include "gui/webengine/PagePicker.h"

#include "gui/webengine/PageScriptRunner.h"
#include "gui/webengine/Snapshot.h"

#include <QJsonArray>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineScript>

namespace linkvane {

TPagePicker::TPagePicker(const TSnapshot& Snapshot, TPageScriptRunner& Scripts,
                         std::function<void()> RefreshDocument, QObject* Parent)
    : QObject(Parent), m_snapshot(Snapshot), m_scripts(Scripts),
      m_refreshDocument(std::move(RefreshDocument)) {
    m_pickTimer.setInterval(PollMs);
    connect(&m_pickTimer, &QTimer::timeout, this, &TPagePicker::PollPick);
}

bool TPagePicker::Outline(const std::vector<TNode>& Elements, const TNode& Focus) {
    const bool clear = Elements.empty() && !VarHasValue(Focus);
    // Nothing drawn, nothing to remove: the page is not asked (so the
    // window may clear its outline at any time without a wait).
    if (clear && !m_outlined)
        return true;
    if (m_scripts.Running() || !m_scripts.Page())
        return false;
    const auto item = [this](const TNode& Element) -> QJsonValue {
        size_t docIndex = 0;
        const int64_t index = m_snapshot.LiveIndex(Element, docIndex);
        if (index < 0)
            return QJsonValue();
        return QJsonObject{{QStringLiteral("doc"), static_cast<int>(docIndex)},
                           {QStringLiteral("index"), static_cast<qint64>(index)}};
    };
    QJsonArray items;
    for (const TNode& element : Elements) {
        const QJsonValue v = item(element);
        if (v.isObject())
            items.append(v);
    }
    const QJsonObject args = m_snapshot.Named({{QStringLiteral("op"), QStringLiteral("outline")},
                                               {QStringLiteral("items"), items},
                                               {QStringLiteral("focus"), item(Focus)}});
    QVariant result;
    QPointer<TPagePicker> self(this);
    const TScriptExit exit = m_scripts.Run(QStringLiteral("workbench"), args, result);
    if (!self)
        return false;
    const bool done = exit == TScriptExit::Result && result.toBool();
    m_outlined = !clear || !done;
    return done;
}

bool TPagePicker::SetPickHandler(std::function<void(const TNode& Picked)> Handler) {
    m_pickHandler = std::move(Handler);
    const bool on = static_cast<bool>(m_pickHandler);
    if (!on)
        m_pickTimer.stop();
    QWebEnginePage* page = m_scripts.Page();
    if (!page)
        return !on;
    // Not waited for: the mode is the page's, and a page busy in a script
    // of its own must not hold the window.
    page->runJavaScript(
        PageScriptCall(QStringLiteral("workbench"), {{QStringLiteral("op"), QStringLiteral("pick")},
                                                     {QStringLiteral("on"), on}}),
        QWebEngineScript::ApplicationWorld);
    if (on) {
        m_picksSeen = 0;
        m_pickAsking = false;
        m_pickPending = false;
        m_pickTimer.start();
    }
    return true;
}

void TPagePicker::PollPick() {
    QWebEnginePage* page = m_scripts.Page();
    if (!m_pickHandler || m_pickAsking || m_scripts.Running() || !page)
        return;
    if (m_pickPending) {
        TakePick();
        return;
    }
    m_pickAsking = true;
    QPointer<TPagePicker> self(this);
    page->runJavaScript(PageScriptCall(QStringLiteral("workbench"),
                                       {{QStringLiteral("op"), QStringLiteral("picked")}}),
                        QWebEngineScript::ApplicationWorld, [self](const QVariant& Value) {
                            if (!self)
                                return;
                            self->m_pickAsking = false;
                            if (self->m_pickHandler && Value.isValid())
                                self->OnPicks(Value.toInt());
                        });
}

void TPagePicker::OnPicks(int Picks) {
    if (Picks < 0) {
        // A new page: the mode goes on there.
        SetPickHandler(std::move(m_pickHandler));
        return;
    }
    if (Picks != m_picksSeen) {
        m_picksSeen = Picks;
        // Taken at the next poll, not from inside the page's answer: taking
        // the pick runs scripts and waits for them.
        m_pickPending = true;
    }
}

void TPagePicker::TakePick() {
    if (!m_pickHandler)
        return;
    auto handler = std::move(m_pickHandler);
    SetPickHandler({});
    // The picked element is found in a snapshot that holds the page as it is.
    QPointer<TPagePicker> self(this);
    m_refreshDocument();
    if (!self)
        return;
    QVariant result;
    const TScriptExit exit = m_scripts.Run(
        QStringLiteral("workbench"), {{QStringLiteral("op"), QStringLiteral("locate")}}, result);
    if (!self)
        return;
    TNode picked;
    if (exit == TScriptExit::Result && result.isValid()) {
        const QVariantMap at = result.toMap();
        picked = m_snapshot.Element(static_cast<size_t>(at.value(QStringLiteral("doc")).toInt()),
                                    at.value(QStringLiteral("index")).toLongLong());
    }
    handler(picked);
}

} // namespace linkvane
