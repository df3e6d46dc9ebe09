// The claims a link-table run holds: renewed at a third of the lease, lost ones noticed, marks
// fenced.
#include "runner/ClaimKeeper.h"

#include "browser/WebTools.h"
#include "db/TDBQuery.h"
#include "runner/RunTexts.h"

#include <algorithm>

namespace linkvane {

TClaimKeeper::TClaimKeeper(TRowClaims& Claims) : m_Claims(Claims) {
    QObject::connect(&m_Timer, &QTimer::timeout, &m_Timer, [this] { RenewIfDue(); });
}

TClaimKeeper::~TClaimKeeper() = default;

void TClaimKeeper::Begin(const std::string& Worker, int LeaseSeconds) {
    m_Worker = Worker;
    m_LeaseMs = std::max(1, LeaseSeconds) * int64_t(1000);
    m_Held.clear();
    m_Lost.clear();
    m_Current = TDBValue();
    m_Pass.clear();
    m_Depth = 0;
    m_AheadNext = 0;
    m_Timer.stop();
    // The timer only looks; the wait clock says when a renewal is due. It
    // looks twice per due time, so a renewal comes at half the lease at
    // the latest, however the timer and the clock fall.
    m_Timer.setInterval(static_cast<int>(std::max<int64_t>(50, m_LeaseMs / 6)));
}

TClaimResult TClaimKeeper::Claim(const TDBValue& ID, bool Processed) {
    if (Holds(ID)) {
        return TClaimResult::Claimed;
    }
    const TClaimResult result = m_Claims.Claim(ID, Processed, m_Worker, int(m_LeaseMs / 1000));
    if (result == TClaimResult::Claimed) {
        if (m_Held.empty()) {
            m_LastRenewal = WaitClock().MonotonicMs();
            m_Timer.start();
        }
        m_Held.emplace_back(ID.AsString(), ID);
        m_Lost.erase(ID.AsString());
    }
    return result;
}

bool TClaimKeeper::Holds(const TDBValue& ID) const {
    const std::string key = ID.AsString();
    return std::any_of(m_Held.begin(), m_Held.end(),
                       [&key](const auto& held) { return held.first == key; });
}

std::vector<TDBValue> TClaimKeeper::Held() const {
    std::vector<TDBValue> ids;
    for (const auto& held : m_Held) {
        ids.push_back(held.second);
    }
    return ids;
}

void TClaimKeeper::SetCurrent(const TDBValue& ID) {
    m_Current = ID;
}

void TClaimKeeper::RenewIfDue() {
    if (!m_Held.empty() && WaitClock().MonotonicMs() - m_LastRenewal >= m_LeaseMs / 3) {
        Renew();
    }
}

void TClaimKeeper::Renew() {
    if (m_Held.empty() || m_Renewing) {
        return;
    }
    m_Renewing = true;
    std::vector<std::pair<TDBValue, std::string>> lost;
    bool reached = false;
    try {
        lost = m_Claims.Renew(Held(), m_Worker, reached);
    } catch (const std::exception&) {
        // A lost connection, a partition: the claims may still be ours when
        // the database comes back, and the fence decides if they are not.
        reached = false;
    }
    m_Renewing = false;
    if (!reached) {
        return;
    }
    m_LastRenewal = WaitClock().MonotonicMs();
    for (const auto& [id, holder] : lost) {
        Forget(id);
        m_Lost[id.AsString()] = holder;
        if (OnLost) {
            OnLost(id, holder);
        }
    }
}

std::optional<std::string> TClaimKeeper::LostTo(const TDBValue& ID) const {
    const auto it = m_Lost.find(ID.AsString());
    if (it == m_Lost.end()) {
        return std::nullopt;
    }
    return it->second;
}

void TClaimKeeper::CheckCurrent() const {
    if (m_Current.IsNull()) {
        return;
    }
    if (const std::optional<std::string> holder = LostTo(m_Current)) {
        throw TClaimLostError(LostClaimMessage(m_Current.AsString(), *holder));
    }
}

bool TClaimKeeper::MarkDone(const TDBValue& ID, std::string& Holder, const TStatusWrite& Status,
                            bool Processed) {
    const bool ours = !LostTo(ID) && m_Claims.MarkDone(ID, m_Worker, Holder, Status, Processed);
    if (!ours && Holder.empty()) {
        Holder = LostTo(ID).value_or("");
    }
    Forget(ID);
    return ours;
}

namespace {

/// The address of a row's page: its address without the fragment.
QString PageOf(const QString& URL) {
    const qsizetype hash = URL.indexOf(QLatin1Char('#'));
    return hash < 0 ? URL : URL.left(hash);
}

/// How many pages of the latest passes are remembered as read (the engine
/// keeps about as many for their fragment variants).
constexpr size_t kPagesRemembered = 1000;
/// How many rows past the row under way are looked at for rows to fetch
/// ahead, as a multiple of the depth.
constexpr size_t kLookFactor = 8;

} // namespace

void TClaimKeeper::BeginPass(std::vector<TPassRow> Rows, int Depth) {
    m_Pass = std::move(Rows);
    m_Depth = std::max(0, Depth);
    m_AheadNext = 0;
    // A row whose page was read already (a row before it, in this pass or
    // a recent one, asked for the same page at another address: a fragment
    // variant) is served without a fetch: it takes no room among the rows
    // held for fetching ahead.
    for (TPassRow& row : m_Pass) {
        const auto [known, added] = m_PagesRead.try_emplace(PageOf(row.URL), row.URL);
        row.Variant = !added && known->second != row.URL;
        if (added)
            m_PagesOrder.push_back(known->first);
    }
    while (m_PagesOrder.size() > kPagesRemembered) {
        m_PagesRead.erase(m_PagesOrder.front());
        m_PagesOrder.pop_front();
    }
}

QStringList TClaimKeeper::ClaimAhead(size_t Index) {
    QStringList claimed;
    if (m_Pass.empty()) {
        return claimed;
    }
    m_AheadNext = std::max(m_AheadNext, Index);
    size_t held = 0;
    for (size_t i = Index; i < m_AheadNext; ++i) {
        held += Holds(m_Pass[i].ID) && !m_Pass[i].Variant ? 1 : 0;
    }
    const size_t want = static_cast<size_t>(m_Depth) + 1;
    const size_t end = std::min(m_Pass.size(), Index + want * kLookFactor);
    while (held < want && m_AheadNext < end) {
        const TPassRow& row = m_Pass[m_AheadNext++];
        if (!Holds(row.ID) && Claim(row.ID, row.Processed) == TClaimResult::Claimed) {
            claimed.append(row.URL);
            held += row.Variant ? 0 : 1;
        }
    }
    return claimed;
}

void TClaimKeeper::ReleaseAll(TDBQuery& Input) noexcept {
    m_Timer.stop();
    const std::vector<TDBValue> held = Held();
    m_Held.clear();
    m_Current = TDBValue();
    m_Pass.clear();
    if (held.empty()) {
        return;
    }
    try {
        for (const TDBValue& id : held) {
            m_Claims.Release(id, m_Worker);
        }
        Input.Commit();
    } catch (const std::exception&) {
        // They run out with their lease.
    }
}

void TClaimKeeper::Forget(const TDBValue& ID) {
    const std::string key = ID.AsString();
    m_Held.erase(std::remove_if(m_Held.begin(), m_Held.end(),
                                [&key](const auto& held) { return held.first == key; }),
                 m_Held.end());
    if (m_Held.empty()) {
        m_Timer.stop();
    }
}

} // namespace linkvane
