// The run half of the runner: the list run, one entry with its next pages,
// and the extraction of one page.
#include "runner/uURLExtractor.h"

#include "browser/TWebBrowser.h"
#include "browser/WebTools.h"
#include "browser/fetch/FetchTools.h"
#include "db/TDBQuery.h"
#include "query/LinkElement.h"
#include "query/PageQuery.h"
#include "runner/LinkSink.h"
#include "runner/LinkTableSink.h"
#include "runner/RunPlan.h"
#include "runner/RunTexts.h"
#include "runner/SitemapSeeds.h"
#include "support/Exception.h"
#include "support/TextTrim.h"

#include <QScopeGuard>
#include <algorithm>
#include <optional>
#include <utility>

namespace linkvane {
namespace {

QString Wide(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

int TURLExtractor::ExecuteList(const QStringList* List) {
    PrepareRun();
    const bool resume = std::exchange(m_ResumeRequested, false);
    const bool fromFile = !List || List->isEmpty();
    if (!fromFile) {
        m_EntryList = *List;
    }
    const TURLInputParam& input = m_Task.InputParam();
    // A sitemap may be the whole list.
    if (m_EntryList.isEmpty() && !(TrimText(input.URLMidListFileName).empty() &&
                                   !TrimText(input.SitemapURL).empty() && !m_Task.TypedList())) {
        LoadEntryList(m_EntryList, input.URLMidListFileName);
    }
    int count = 0;
    int first = 1;
    try {
        // Running already: a stop ends a wait for another run of the task
        // (or the reading of its sitemaps).
        m_RunState = TRunState::Running;
        AddSitemapEntries();
        count = static_cast<int>(m_EntryList.size());
        first = m_Recorder.BeginList(count, fromFile, resume);
    } catch (...) {
        // Refused before any entry: nothing of this run is left over.
        m_RunState = TRunState::Stopped;
        m_EntryList.clear();
        throw;
    }
    if (m_Recorder.RecordsPageRows()) {
        m_TableSink->BeforeCommit = [this](const auto& Rows, bool IDsKnown) {
            m_Recorder.RecordPageRows(Rows, IDsKnown);
        };
    }
    const auto forgetPages = qScopeGuard([this] { m_TableSink->BeforeCommit = nullptr; });
    int total = 0;
    m_RunState = TRunState::Running;
    try {
        m_RunBrowser.Begin(WebBrowser());
        total = VisitListEntries(first, count);
    } catch (...) {
        // The rows of a page that an error cut short are not stored.
        RollbackAfterError(m_Task.OutputQuery());
        m_RunBrowser.End();
        m_Recorder.WritePending();
        throw;
    }
    m_RunBrowser.End();
    EndListRun();
    return total;
}

int TURLExtractor::VisitListEntries(int First, int Count) {
    int total = 0;
    const QString prefix = Wide(m_Task.InputParam().URLPrefix);
    const QString suffix = Wide(m_Task.InputParam().URLSuffix);
    for (int i = First; i <= Count; ++i) {
        if (ShouldStop()) {
            break;
        }
        m_RunBrowser.HintListEntries(m_EntryList, i, prefix, suffix, m_SitemapFrom);
        const QString entry =
            i >= m_SitemapFrom ? m_EntryList.at(i - 1) : prefix + m_EntryList.at(i - 1) + suffix;
        m_EntryText = m_EntryList.at(i - 1);
        total += ExecuteOneEntry(entry, i, Count, 0, 0);
        m_EntryText.reset();
        // An entry that Stop cut short is visited again by a resumed run.
        if (m_RunState != TRunState::Stopped) {
            m_Recorder.RecordFinishedEntry(i);
        }
    }
    return total;
}

std::vector<TSitemapEntry> TURLExtractor::ReadSitemaps(const std::string& SeedURL) {
    if (TrimText(m_Task.InputParam().SitemapURL).empty()) {
        return {};
    }
    if (!m_Plan) {
        MakePlan();
    }
    return ReadSitemapSeeds(
        m_Task, m_Plan->Filter, SeedURL,
        [this] {
            WaitClock().Sleep(10);
            return !ShouldStop();
        },
        [this](const std::string& Message) { Warn(Message); });
}

void TURLExtractor::AddSitemapEntries() {
    m_SitemapFrom = INT_MAX;
    const TURLInputParam& input = m_Task.InputParam();
    std::string seed = TrimText(input.InitURL);
    if (seed.empty() && !m_EntryList.isEmpty()) {
        seed = (Wide(input.URLPrefix) + m_EntryList.first() + Wide(input.URLSuffix)).toStdString();
    }
    const std::vector<TSitemapEntry> pages = ReadSitemaps(seed);
    if (pages.empty()) {
        return;
    }
    m_SitemapFrom = static_cast<int>(m_EntryList.size()) + 1;
    m_EntryList.reserve(m_EntryList.size() + static_cast<qsizetype>(pages.size()));
    for (const TSitemapEntry& page : pages) {
        m_EntryList.append(Wide(page.URL));
    }
}

void TURLExtractor::EndListRun() {
    m_Recorder.EndList(m_RunState == TRunState::Stopped);
    m_RunState = TRunState::Stopped;
    m_EntryList.clear();
    // An open output table holds a read snapshot (a transaction on a
    // server), which would keep others from changing the table while the
    // program sits idle.
    m_Task.OutputQuery().Close();
}

int TURLExtractor::ExecuteOneEntry(const QString& EntryURL, int URLNo, int URLCount, int PageLevel,
                                   int64_t ParentID) {
    int result = 0;
    m_EntryNo = URLNo;
    if (m_Listener) {
        m_Listener->OnBeforeExectuteOneEntry(EntryURL, URLNo, URLCount);
    }
    m_CurrentEntry = EntryURL;
    m_CurrentPageNo = 1;
    TWebBrowser* browser = WebBrowser();
    if (!browser) {
        throw Exception("No browser to run the task in");
    }
    const bool ready = LoadEntry(*browser, EntryURL, URLNo, URLCount);
    // A page that is as it was, or that failed and is tried again later,
    // is not read now.
    const bool passOver = m_NoteAnswers && NoteEntryAnswer(*browser);
    if (ready && !passOver) {
        // The error document that stands for a page that could not be
        // loaded holds nothing of it (an HTTP error page is the server's own
        // page and is read as any other); "." loads nothing.
        const bool failed = browser->LoadFailure() && EntryURL != QStringLiteral(".");
        // Its links are stored with that row's: neither this page nor the
        // pages after it are read; the row is marked as any visited row.
        if (!failed && CanonicalRowElsewhere(EntryURL, ParentID)) {
            if (m_Listener) {
                m_Listener->OnAfterExectuteOneEntry(EntryURL, URLNo, URLCount);
            }
            return 0;
        }
        const int n = failed ? 0 : ExtractPage(PageLevel, ParentID);
        result = n;
        // What arrived of a cut page is stored, as a browser shows it; the
        // entry is reported as cut, not as failed.
        if (const auto& cut = browser->CutOff(); cut && !failed) {
            ReportEntryNotLoaded(EntryURL, cut->URL, cut->Reason, true);
        }
        if (m_Listener) {
            m_Listener->OnExtractedOnePage(EntryURL, URLNo, URLCount, 0, n);
        }
    }
    // A revisit reads the entry's own page: the rows of its next pages have
    // no parent to tell them by.
    if (!passOver && !m_Revisit) {
        result += FollowNextPages(EntryURL, URLNo, URLCount);
    }
    if (m_Listener) {
        m_Listener->OnAfterExectuteOneEntry(EntryURL, URLNo, URLCount);
    }
    return result;
}

bool TURLExtractor::CanonicalRowElsewhere(const QString& EntryURL, int64_t RowID) {
    if (!m_Plan) {
        MakePlan();
    }
    const TWebBrowser* browser = WebBrowser();
    if (!m_Plan->Filter.MakesCanonical() || IsListRun(m_Task.InputParam().InputType) || !browser) {
        return false;
    }
    const std::string named = CanonicalLinkOf(browser->Document());
    if (named.empty()) {
        return false;
    }
    const std::string canonical = m_Plan->Filter.Canonical(named);
    const std::string own = m_Plan->Filter.Canonical(EntryURL.toStdString());
    const QUrl canonicalUrl(QString::fromStdString(canonical));
    // Another site's canonical address is no word on this one's rows.
    if (canonical == own || !IsHttpUrl(canonicalUrl) ||
        HostKey(canonicalUrl) != HostKey(QUrl(QString::fromStdString(own)))) {
        return false;
    }
    const std::optional<int64_t> row =
        m_Task.InputQuery().FindRowID("LinkURL", TDBValue::Text(canonical));
    if (!row || *row == RowID) {
        return false;
    }
    Warn("Skipped " + own + ": its canonical address " + canonical + " is row " +
         std::to_string(*row));
    return true;
}

bool TURLExtractor::WaitBeforeRetry(int DelayMs) {
    TWaitClock& clock = WaitClock();
    const int64_t end = clock.MonotonicMs() + DelayMs;
    while (m_RunState != TRunState::Stopped) {
        const int64_t left = end - clock.MonotonicMs();
        if (left <= 0) {
            return true;
        }
        clock.Pump();
        clock.Sleep(static_cast<int32_t>(std::min<int64_t>(left, 50)));
    }
    return false;
}

bool TURLExtractor::LoadEntry(TWebBrowser& Browser, const QString& EntryURL, int URLNo,
                              int URLCount) {
    // "." reads the page already shown: it loads nothing.
    const bool shownBefore = EntryURL == QStringLiteral(".");
    const int retries = shownBefore ? 0 : std::max(0, m_Task.TaskParams().RunOptions.RetryCount);
    // A browser that has shown nothing yet (no window showed the task's
    // start page) shows it first, as the window does at start-up.
    const std::string& initURL = m_Task.InputParam().InitURL;
    if (shownBefore && Browser.LocationURL().isEmpty() && !TrimText(initURL).empty()) {
        Browser.Navigate(QString::fromStdString(initURL));
    }
    m_LoadFailure.clear();
    const QString headers = RevisitHeaders(Browser);
    for (int attempt = 0;; ++attempt) {
        if (!shownBefore) {
            if (PostsEntries(m_Task.InputParam().InputType)) {
                NavigateWithPost(Browser, m_Task.InputParam().PostTargetURL,
                                 EntryURL.toStdString());
            } else if (!m_EntrySource.isEmpty()) {
                Browser.NavigateFromPage(EntryURL, m_EntrySource, headers);
            } else if (!headers.isEmpty()) {
                Browser.Navigate2(EntryURL, 0, QString(), {}, headers);
            } else {
                Browser.Navigate(EntryURL);
            }
        }
        const bool ready = WaitPageReady(Browser, -1, -1);
        m_Keeper.CheckCurrent();
        if (shownBefore) {
            return ready;
        }
        const std::optional<TWebBrowser::TLoadFailure> failure =
            ready ? Browser.PageFailure()
                  : TWebBrowser::TLoadFailure{Browser.LocationURL(),
                                              QStringLiteral("The page did not get ready"), true};
        if (!failure) {
            return ready;
        }
        const QString url = failure->URL.isEmpty() ? EntryURL : failure->URL;
        if (attempt < retries && failure->Transient && m_RunState != TRunState::Stopped) {
            const int delay = RetryWaitMs(m_Task.TaskParams().RunOptions.RetryDelayMs, attempt + 1,
                                          failure->RetryAfterMs);
            if (m_Listener) {
                m_Listener->OnEntryRetry(EntryURL, URLNo, URLCount, attempt + 1, retries, delay,
                                         NotLoadedMessage(url, failure->Reason));
            }
            // A retry is a fresh load; Stop during the wait leaves the
            // entry as it failed. A try made ahead has waited (some of) it.
            const int ahead = Browser.RetriedAheadInMs(EntryURL);
            if (WaitBeforeRetry(ahead >= 0 ? std::min(ahead, delay) : delay)) {
                continue;
            }
        }
        ReportEntryNotLoaded(EntryURL, url, failure->Reason);
        m_LoadFailure = failure->Reason;
        return ready;
    }
}

int TURLExtractor::FollowNextPages(const QString& EntryURL, int URLNo, int URLCount) {
    if (!m_Plan) {
        MakePlan();
    }
    if (m_Plan->NextPage.Text.empty()) {
        return 0;
    }
    int result = 0;
    int nextPageNo = 0;
    // The page shown before a click: at first the entry's page, then the
    // page each click reached, as it was loaded.
    std::string shown = PageFingerprint();
    while (!ShouldStop() && m_Engine->ClickNode(m_Plan->NextPage) > 0) {
        // A "next" link that leads back to the same page would otherwise
        // store the same links again and again.
        std::string reached = PageFingerprint();
        if (reached == shown) {
            break;
        }
        shown = std::move(reached);
        m_CurrentPageNo = nextPageNo + 2;
        const int n = ExtractPage(0, 0);
        result += n;
        ++nextPageNo;
        if (m_Listener) {
            m_Listener->OnExtractedOnePage(EntryURL, URLNo, URLCount, nextPageNo, n);
        }
    }
    return result;
}

int TURLExtractor::ExtractPage(int PageLevel, int64_t ParentID) {
    if (!m_Plan) {
        MakePlan();
    }
    m_Keeper.CheckCurrent();
    if (m_Task.TaskParams().RunOptions.SkipErrorPages) {
        if (const TWebBrowser* browser = WebBrowser(); browser && browser->HttpError()) {
            return 0;
        }
    }
    TLinkFilter& filter = m_Plan->Filter;
    // The page goes into the results whole, when it is done, or not at all.
    const std::unique_ptr<TLinkSink::TPage> page = m_Sink->BeginPage(PageLevel, ParentID);
    filter.BeginPage();
    std::optional<QString> pageURL;
    std::vector<int32_t> positions;
    const TNode collection = m_Engine->GetNodeCollection(m_Plan->LinkCollection, positions);
    int count = 0;
    for (const int32_t position : positions) {
        try {
            TLinkToStore link;
            if (!m_Plan->ReadLink(*m_Engine, collection.Item(position), link) ||
                filter.Check(link.URL, link.Text) != TLinkVerdict::Accepted || !HostAccepts(link) ||
                filter.Admit(link.URL) != TLinkVerdict::Accepted || !page->Store(link)) {
                continue;
            }
            ++count;
            RaiseLinkStored(link, PageLevel, ParentID, pageURL);
        } catch (const std::exception&) {
            // An error while one link is handled costs only that link.
        }
    }
    page->Finish();
    return count;
}

bool TURLExtractor::HostAccepts(TLinkToStore& Link) {
    // A listener may start checking links during the run: asked per link.
    if (!m_Listener || !m_Listener->ChecksLinks()) {
        return true;
    }
    QString url = Wide(Link.URL);
    QString text = Wide(Link.Text);
    bool isValid = true;
    m_Listener->OnCheckLinkValid(url, text, isValid);
    if (!isValid) {
        return false;
    }
    Link.URL = url.toStdString();
    Link.Text = text.toStdString();
    return true;
}

void TURLExtractor::RaiseLinkStored(const TLinkToStore& Link, int PageLevel, int64_t ParentID,
                                    std::optional<QString>& PageURL) {
    if (!m_Listener || !m_Listener->HearsStoredLinks()) {
        return;
    }
    if (!PageURL) {
        PageURL = GetCurrentURL();
    }
    m_Listener->OnLinkStored(TLinkRecord{*PageURL, Wide(Link.URL), Wide(Link.Text),
                                         Wide(Link.ExtraData), PageLevel + 1, ParentID, m_EntryNo});
}

} // namespace linkvane
