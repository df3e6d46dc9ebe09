// Each link-table row's fetch status (its status columns, failures tried
// again in later passes) and the revisits that ask a page whether it changed.
#include "runner/uURLExtractor.h"

#include "browser/TWebBrowser.h"
#include "db/TDBQuery.h"
#include "query/PageQuery.h"
#include "runner/LinkTableSink.h"

#include <QScopeGuard>

#include <algorithm>
#include <utility>

namespace linkvane {

namespace {

/// "Name: value" and CR LF, or nothing for a value that is empty or would
/// break the header apart.
QString HeaderLine(const char* Name, const std::string& Value) {
    if (Value.empty() || Value.find_first_of("\r\n") != std::string::npos) {
        return {};
    }
    return QString::fromLatin1(Name) + QStringLiteral(": ") + QString::fromStdString(Value) +
           QStringLiteral("\r\n");
}

} // namespace

void TURLExtractor::BeginRowStatus(const TDBValue& ID) {
    m_EntryAnswer = {};
    m_FailuresBefore = 0;
    if (!m_NoteAnswers || m_Revisit) {
        return;
    }
    // This run's own count bounds the passes even where the table's count
    // does not grow (a table without FailCount, a trigger that resets it).
    if (const auto it = m_RunFailures.find(ID.AsString()); it != m_RunFailures.end()) {
        m_FailuresBefore = it->second;
    }
    if (m_Status.Has(TStatusColumn::FailCount)) {
        m_FailuresBefore = std::max(m_FailuresBefore, m_Status.Read(ID).FailCount);
    }
    m_EntryAnswer.MayDefer = m_FailuresBefore < m_Task.TaskParams().RunOptions.RetryCount;
}

bool TURLExtractor::NoteEntryAnswer(TWebBrowser& Browser) {
    TEntryAnswer& a = m_EntryAnswer;
    const TWebBrowser::TPageAnswer& answer = Browser.PageAnswer();
    a.Noted = true;
    a.Status = answer.Status ? answer.Status : Browser.PageHttpStatus();
    a.Failure = m_LoadFailure;
    if (a.Failure.isEmpty()) {
        if (const auto failure = Browser.PageFailure()) {
            a.Failure = failure->Reason; // an HTTP error page
        } else if (const auto& cut = Browser.CutOff()) {
            a.Failure = cut->Reason;
        }
    }
    if (!a.Failure.isEmpty()) {
        return a.MayDefer;
    }
    a.ETag = answer.ETag;
    a.LastModified = answer.LastModified;
    // An engine that does not see the answer's bytes hashes its document.
    a.ContentHash = answer.ContentHash.isEmpty() ? QString::fromStdString(DocumentHash(Browser))
                                                 : answer.ContentHash;
    if (m_Revisit) {
        a.Unchanged =
            a.Status == 304 || (!m_Revisit->Stored.ContentHash.empty() &&
                                a.ContentHash.toStdString() == m_Revisit->Stored.ContentHash);
    }
    return a.Unchanged;
}

QString TURLExtractor::RevisitHeaders(const TWebBrowser& Browser) const {
    if (!m_Revisit || !Browser.Capabilities().AsksIfChanged) {
        return {};
    }
    return HeaderLine("If-None-Match", m_Revisit->Stored.ETag) +
           HeaderLine("If-Modified-Since", m_Revisit->Stored.LastModified);
}

TFetchStatus TURLExtractor::RowStatusAfterVisit(const TDBValue& ID, bool& Processed) {
    TFetchStatus status;
    Processed = true;
    const TEntryAnswer& a = m_EntryAnswer;
    if (!a.Noted) {
        return status;
    }
    status.FetchedAt = QDateTime::currentDateTime();
    if (a.Unchanged) {
        return status; // the row stays as it is but for when it was asked
    }
    status.HttpStatus = a.Status;
    status.FailReason = a.Failure.toStdString();
    if (!a.Failure.isEmpty()) {
        if (m_Revisit) {
            return status; // its rows stay as the last good fetch left them
        }
        status.FailCount = m_FailuresBefore + 1;
        // A row under way at Stop is marked, as any row the run visited.
        Processed = !a.MayDefer || m_RunState == TRunState::Stopped;
        if (!Processed) {
            m_RunFailures[ID.AsString()] = *status.FailCount;
        }
        return status;
    }
    status.ETag = a.ETag.toStdString();
    // An answer without the header leaves the date the row had: a sitemap's
    // lastmod stays with its page.
    if (!a.LastModified.isEmpty())
        status.LastModified = a.LastModified.toStdString();
    status.ContentHash = a.ContentHash.toStdString();
    status.FailCount = 0;
    return status;
}

bool TURLExtractor::RevisitDue() const {
    return m_Task.TaskParams().RunOptions.RevisitAfterHours > 0 && !m_Revisited;
}

int TURLExtractor::RevisitLinkTable(int& URLNo, int& URLCount) {
    m_Revisited = true;
    if (!m_Status.Has(TStatusColumn::FetchedAt)) {
        Warn("Warning: RevisitAfterHours needs the column FetchedAt in the link table; no page "
             "was revisited");
        return 0;
    }
    const int64_t hours = m_Task.TaskParams().RunOptions.RevisitAfterHours;
    const QDateTime cutoff = QDateTime::currentDateTime().addSecs(-hours * 3600);
    const std::vector<TRevisitRow> due = m_Status.DueForRevisit(cutoff);
    if (due.empty()) {
        return 0;
    }
    // Pages fetched ahead would come whole: a revisit asks for each itself.
    if (TWebBrowser* browser = WebBrowser()) {
        browser->SetComingEntries({});
    }
    URLCount += static_cast<int>(due.size());
    int total = 0;
    for (const TRevisitRow& row : due) {
        if (ShouldStop()) {
            break;
        }
        m_Keeper.RenewIfDue();
        if (!ClaimRevisit(row, cutoff)) {
            --URLCount;
            continue;
        }
        total += RevisitRow(row, ++URLNo, URLCount);
    }
    return total;
}

bool TURLExtractor::ClaimRevisit(const TRevisitRow& Row, const QDateTime& Cutoff) {
    if (!m_Claims.Active()) {
        return true;
    }
    if (!ClaimLinkTableRow(Row.ID, true, Row.URL)) {
        return false;
    }
    // Another worker may have revisited it since the rows were read.
    const QDateTime fetched = m_Status.Read(Row.ID).FetchedAt;
    if (!fetched.isValid() || fetched < Cutoff) {
        return true;
    }
    std::string holder;
    m_Keeper.SetCurrent(TDBValue());
    m_Keeper.MarkDone(Row.ID, holder);
    m_Task.InputQuery().Commit();
    return false;
}

int TURLExtractor::RevisitRow(const TRevisitRow& Row, int URLNo, int URLCount) {
    m_Revisit = &Row;
    auto& known = m_TableSink->KnownChildren;
    known.emplace();
    m_TableSink->SeenChildren.clear();
    for (const auto& [url, unlinked] : m_Status.Children(Row.ID)) {
        (*known)[url] = unlinked;
    }
    const auto done = qScopeGuard([this] {
        m_Revisit = nullptr;
        m_TableSink->KnownChildren.reset();
        m_TableSink->SeenChildren.clear();
    });
    m_EntrySource = Row.PageLevel == 0 ? QString() : CrawlSource();
    return VisitLinkTableRow(Row.URL, URLNo, URLCount, Row.PageLevel, Row.ID);
}

void TURLExtractor::UpdateChildren(const TDBValue& ID) {
    const TEntryAnswer& a = m_EntryAnswer;
    if (!m_Revisit || !a.Noted || a.Unchanged || !a.Failure.isEmpty() ||
        !m_TableSink->KnownChildren) {
        return;
    }
    const QDateTime now = QDateTime::currentDateTime();
    for (const auto& [url, unlinked] : *m_TableSink->KnownChildren) {
        const bool linked = m_TableSink->SeenChildren.count(url) > 0;
        if (linked == unlinked) {
            m_Status.MarkChildren(ID, url, linked ? QDateTime() : now);
        }
    }
}

} // namespace linkvane
