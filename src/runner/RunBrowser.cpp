// The browser's side of a run: begin and end, the fetch options handed to
// the browser, and the coming entries of list runs and link-table passes.
#include "runner/RunBrowser.h"

#include "browser/ScrollMode.h"
#include "browser/TWebBrowser.h"
#include "browser/TlsTrust.h"
#include "db/RowClaims.h"
#include "db/TDBQuery.h"
#include "runner/ClaimKeeper.h"
#include "runner/HostTurnTable.h"
#include "runner/LoadedTask.h"
#include "support/Exception.h"
#include "support/TextTrim.h"

#include <algorithm>

namespace linkvane {

TFetchOptions FetchOptionsOf(const TRunOptions& Options, std::shared_ptr<THostTurns> HostTurns) {
    TWebBrowser::TFetchOptions fetch;
    fetch.HostTurns = std::move(HostTurns);
    fetch.PrefetchCount = Options.PrefetchCount;
    fetch.PrefetchPerHost = Options.PrefetchPerHost;
    fetch.PrefetchMemoryMB = Options.PrefetchMemoryMB;
    fetch.PageMemoryMB = Options.PageMemoryMB;
    fetch.HostDelayMs = Options.HostDelayMs;
    fetch.RespectRobotsTxt = Options.RespectRobotsTxt;
    fetch.UserAgent = QByteArray::fromStdString(TrimText(Options.UserAgent));
    fetch.RetryCount = Options.RetryCount;
    fetch.RetryDelayMs = Options.RetryDelayMs;
    // A value the pre-run check refuses never gets here.
    fetch.Scroll = ParseScrollMode(Options.Scroll);
    return fetch;
}

TRunBrowser::TRunBrowser(const TLoadedTask& Task) : m_Task(Task) {}

void TRunBrowser::Begin(TWebBrowser* Browser) {
    End();
    m_HintedEntries = 0;
    ApplyTlsTrust(m_Task.ExpandTaskPath(m_Task.TaskParams().RunOptions.CAFileName));
    if (Browser) {
        m_Browser = Browser;
        Browser->BeginRun(FetchOptionsOf(m_Task.TaskParams().RunOptions, m_HostTurns));
    }
}

void TRunBrowser::End() noexcept {
    TWebBrowser* browser = m_Browser;
    m_Browser = nullptr;
    m_Claims = nullptr;
    m_HostTurns.reset();
    if (browser) {
        try {
            browser->EndRun();
        } catch (const std::exception&) {
            // Dropping what was fetched ahead must not hide how the run ended.
        }
    }
}

void TRunBrowser::ApplyFetchOptions() {
    if (m_Browser) {
        m_Browser->SetFetchOptions(FetchOptionsOf(m_Task.TaskParams().RunOptions, m_HostTurns));
    }
}

void TRunBrowser::ShareHostTurns(TRowClaims& Claims,
                                 const std::function<void(const std::string&)>& Warn) {
    m_HostTurns.reset();
    if (Claims.Active() && m_Task.TaskParams().RunOptions.HostDelayMs > 0) {
        m_HostTurns = TTableHostTurns::Open(Claims, Warn);
        if (!m_HostTurns)
            Warn(FormatMessage("The queue's database has no table %s (Host, NextAt): HostDelayMs "
                               "holds for this worker alone, not for all workers of the queue",
                               {HostTurnTableName}));
    }
    ApplyFetchOptions();
}

bool TRunBrowser::UsesHints() const {
    // Either engine's own setting decides: the static engine's PrefetchCount,
    // the browser engine's RenderAhead.
    return m_Browser && m_Browser->UsesComingEntries();
}

void TRunBrowser::HintComingEntries(const QStringList& Entries, bool More) {
    if (!UsesHints()) {
        return;
    }
    QStringList coming;
    if (!PostsEntries(m_Task.InputParam().InputType)) {
        coming.reserve(Entries.size());
        for (const QString& entry : Entries) {
            // "." loads nothing.
            if (entry != QStringLiteral(".")) {
                coming.append(entry);
            }
        }
    }
    if (More) {
        m_Browser->AddComingEntries(coming);
    } else {
        m_Browser->SetComingEntries(coming);
    }
}

void TRunBrowser::HintListEntries(const QStringList& List, int EntryNo, const QString& Prefix,
                                  const QString& Suffix, int PlainFrom) {
    const int count = static_cast<int>(List.size());
    if (!UsesHints() || m_HintedEntries >= count) {
        return;
    }
    // A window of the list at a time: a list of a million lines would
    // otherwise be copied whole before the first entry, and held twice. The
    // engine may pass over entries it cannot load yet, so it is told several
    // times as many as it loads ahead.
    const int window = std::max(256, m_Browser->ComingEntriesAhead() * 8);
    if (m_HintedEntries >= EntryNo + window / 2) {
        return;
    }
    const bool more = m_HintedEntries >= EntryNo;
    const int from = more ? m_HintedEntries + 1 : EntryNo;
    const int to = std::min(count, EntryNo + window);
    QStringList entries;
    entries.reserve(to - from + 1);
    for (int i = from; i <= to; ++i) {
        entries.append(i >= PlainFrom ? List.at(i - 1) : Prefix + List.at(i - 1) + Suffix);
    }
    HintComingEntries(entries, more);
    m_HintedEntries = to;
}

void TRunBrowser::HintPassRows(TDBQuery& Input, TClaimKeeper* Claims) {
    m_Claims = nullptr;
    if (!UsesHints() || PostsEntries(m_Task.InputParam().InputType)) {
        return;
    }
    if (!Claims) {
        QStringList rows;
        for (; !Input.Eof(); Input.Next()) {
            rows.append(Input.FieldByName("LinkURL").AsWideString());
        }
        Input.First();
        HintComingEntries(rows, false);
        return;
    }
    // Rows of a table that several workers share go to whichever worker
    // claims them first: only rows claimed are fetched ahead, or a page
    // would be requested by two workers.
    std::vector<TClaimKeeper::TPassRow> rows;
    for (; !Input.Eof(); Input.Next()) {
        const TDBField* mark = Input.FindField("Processed");
        rows.push_back({Input.FieldByName("ID").Value(),
                        Input.FieldByName("LinkURL").AsWideString(), mark && mark->AsBoolean()});
    }
    Input.First();
    const int depth = std::min(m_Browser->ComingEntriesAhead(),
                               std::max(0, m_Task.TaskParams().RunOptions.PrefetchCount));
    Claims->BeginPass(std::move(rows), depth);
    m_Claims = Claims;
    HintComingEntries(Claims->ClaimAhead(0), false);
}

void TRunBrowser::HintClaimedRows(int Index) {
    if (m_Claims && UsesHints()) {
        const QStringList more = m_Claims->ClaimAhead(static_cast<size_t>(std::max(0, Index)));
        if (!more.isEmpty()) {
            HintComingEntries(more, true);
        }
    }
}

} // namespace linkvane
