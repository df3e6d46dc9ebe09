// The page's loads that a run's gate holds back: robots.txt, then the host's slot.
#include "gui/webengine/PoliteLoads.h"

#include "browser/fetch/PoliteGate.h"

#include <QTimer>

namespace linkvane {

TPoliteLoads::TPoliteLoads(TPoliteGate& Gate,
                           std::function<void(const QUrl& Url, const QString& Refusal)> Refused)
    : m_gate(Gate), m_refused(std::move(Refused)) {}

void TPoliteLoads::Load(const QUrl& Url, std::function<void()> Load) {
    // A newer navigation replaces a load still waiting.
    const quint64 token = ++m_token;
    m_waiting = false;
    if (!m_gate.Polite(Url)) {
        Load();
        return;
    }
    // The page before stays untouched until the load may go: nothing of it
    // can end the load that waits. Busy says the load is under way.
    m_waiting = true;
    m_url = Url;
    Pass(Url, token, std::move(Load));
}

void TPoliteLoads::LoadLater(const QUrl& Url, std::function<void()> Load) {
    const quint64 token = ++m_token;
    m_waiting = true;
    m_url = Url;
    QTimer::singleShot(0, this, [this, token, Url, Load = std::move(Load)] {
        if (!m_waiting || token != m_token)
            return;
        this->Load(Url, Load);
    });
}

void TPoliteLoads::Cancel() {
    ++m_token;
    m_waiting = false;
}

void TPoliteLoads::Pass(const QUrl& Url, quint64 Token, std::function<void()> Load) {
    // Stop, or another navigation, replaced the load meanwhile.
    const auto current = [this, Token] { return m_waiting && Token == m_token; };
    if (!current())
        return;
    const quint64 id = ++m_nextWaitingId;
    QString refusal;
    const auto send = [this, current, Load] {
        if (!current())
            return;
        m_waiting = false;
        Load();
    };
    switch (m_gate.Pass(Url, id, send, refusal)) {
    case TPoliteGate::TWay::Go:
        return;
    case TPoliteGate::TWay::Wait:
        m_waitingForRules[id] = {Url, Token, std::move(Load)};
        return;
    case TPoliteGate::TWay::Refuse:
        // Ended on the event loop, so a caller sees the loading state first.
        QTimer::singleShot(0, this, [this, current, Url, refusal] {
            if (!current())
                return;
            m_waiting = false;
            m_refused(Url, refusal);
        });
        return;
    }
}

void TPoliteLoads::Resume(const QList<quint64>& Ids) {
    for (const quint64 id : Ids) {
        const auto it = m_waitingForRules.find(id);
        if (it == m_waitingForRules.end())
            continue;
        const TWaitingLoad load = std::move(it->second);
        m_waitingForRules.erase(it);
        Pass(load.Url, load.Token, load.Load);
    }
}

} // namespace linkvane
