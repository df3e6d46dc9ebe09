// The run half of the runner: the list run, one entry with its next pages,
// and the extraction of one page.
#include "runner/uURLExtractor.h"

#include "browser/TWebBrowser.h"
#include "browser/TlsTrust.h"
#include "browser/WebTools.h"
#include "query/LinkElement.h"
#include "query/PageQuery.h"
#include "runner/EntryList.h"
#include "runner/LinkTableSink.h"
#include "runner/OutputFiles.h"
#include "runner/RecordFileSink.h"
#include "runner/RunJournal.h"
#include "runner/RunPlan.h"
#include "runner/TextFileSink.h"
#include "support/Exception.h"
#include "support/LogFile.h"
#include "support/PathTools.h"
#include "support/TextTrim.h"
#include "task/TaskFile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QScopeGuard>
#include <QThread>
#include <algorithm>
#include <optional>
#include <utility>

namespace linkvane {
namespace {

QString Wide(const std::string& s) {
    return QString::fromStdString(s);
}

TWebBrowser::TFetchOptions FetchOptionsOf(const TRunOptions& Options) {
    TWebBrowser::TFetchOptions fetch;
    fetch.PrefetchCount = Options.PrefetchCount;
    fetch.PrefetchPerHost = Options.PrefetchPerHost;
    fetch.PrefetchMemoryMB = Options.PrefetchMemoryMB;
    fetch.HostDelayMs = Options.HostDelayMs;
    fetch.RespectRobotsTxt = Options.RespectRobotsTxt;
    fetch.UserAgent = QByteArray::fromStdString(TrimText(Options.UserAgent));
    fetch.RetryCount = Options.RetryCount;
    fetch.RetryDelayMs = Options.RetryDelayMs;
    return fetch;
}

} // namespace

void TURLExtractor::BeginBrowserRun() {
    EndBrowserRun();
    ApplyTlsTrust(ExpandTaskPath(m_params.RunOptions.CAFileName));
    TWebBrowser* browser = WebBrowser();
    if (browser) {
        m_RunBrowser = browser;
        browser->BeginRun(FetchOptionsOf(m_params.RunOptions));
    }
}

void TURLExtractor::EndBrowserRun() noexcept {
    TWebBrowser* browser = m_RunBrowser;
    m_RunBrowser = nullptr;
    if (browser) {
        try {
            browser->EndRun();
        } catch (const std::exception&) {
            // Dropping what was fetched ahead must not hide how the run ended.
        }
    }
}

void TURLExtractor::ApplyFetchOptions() {
    if (m_RunBrowser) {
        m_RunBrowser->SetFetchOptions(FetchOptionsOf(m_params.RunOptions));
    }
}

bool TURLExtractor::BrowserUsesHints() const {
    // Either engine's own setting decides: the static engine's PrefetchCount,
    // the browser engine's RenderAhead.
    return m_RunBrowser && m_RunBrowser->UsesComingEntries();
}

void TURLExtractor::HintComingEntries(const QStringList& Entries, bool More) {
    if (!BrowserUsesHints()) {
        return;
    }
    QStringList coming;
    if (!PostsEntries(m_params.InputParam.InputType)) {
        coming.reserve(Entries.size());
        for (const QString& entry : Entries) {
            // "." loads nothing.
            if (entry != QStringLiteral(".")) {
                coming.append(entry);
            }
        }
    }
    if (More) {
        m_RunBrowser->AddComingEntries(coming);
    } else {
        m_RunBrowser->SetComingEntries(coming);
    }
}

void TURLExtractor::HintListEntries(int EntryNo, const QString& Prefix, const QString& Suffix) {
    // A window of the list at a time: a list of a million lines would
    // otherwise be copied whole before the first entry, and held twice.
    const int window = std::max(256, m_params.RunOptions.PrefetchCount * 8);
    const int count = static_cast<int>(m_EntryList.size());
    if (!BrowserUsesHints() || m_HintedEntries >= count ||
        m_HintedEntries >= EntryNo + window / 2) {
        return;
    }
    const bool more = m_HintedEntries >= EntryNo;
    const int from = more ? m_HintedEntries + 1 : EntryNo;
    const int to = std::min(count, EntryNo + window);
    QStringList entries;
    entries.reserve(to - from + 1);
    for (int i = from; i <= to; ++i) {
        entries.append(Prefix + m_EntryList.at(i - 1) + Suffix);
    }
    HintComingEntries(entries, more);
    m_HintedEntries = to;
}

void TURLExtractor::HintPassRows(TDBQuery& Input) {
    // Rows of a table that several workers share go to whichever worker
    // claims them first: fetched ahead here, they would be requested twice.
    if (!BrowserUsesHints() || PostsEntries(m_params.InputParam.InputType) || m_Claims.Active()) {
        return;
    }
    QStringList rows;
    for (; !Input.Eof(); Input.Next()) {
        rows.append(Input.FieldByName("LinkURL").AsWideString());
    }
    Input.First();
    HintComingEntries(rows);
}

TWebBrowser* TURLExtractor::WebBrowser() const {
    return m_Engine->MainWB();
}

void TURLExtractor::SetWebBrowser(TWebBrowser* Browser) {
    if (m_Engine->MainWB() != Browser) {
        m_Engine->SetMainWB(Browser);
    }
}

int TURLExtractor::Execute() {
    if (IsListRun(m_params.InputParam.InputType)) {
        return ExecuteList(nullptr);
    }
    return ExecuteLinkTable();
}

void TURLExtractor::MakePlan() {
    // A path that does not parse would otherwise drop every link of every
    // page unseen (a relative path) or end the run only after its first page.
    m_Plan = std::make_unique<TRunPlan>(m_params.ExtractParam, m_params.OutputParam);
    const TLayoutType layout = m_params.OutputParam.LayoutType;
    if (WritesTextFiles(m_params.OutputParam.OutputType) && WritesRecords(layout)) {
        m_TextSink = std::make_unique<TRecordFileSink>(
            m_OutputFileName, layout, !IsListRun(m_params.InputParam.InputType), [this] {
                return TPageOrigin{GetCurrentURL().toStdString(), m_CurrentEntry.toStdString(),
                                   m_CurrentPageNo};
            });
        m_Sink = m_TextSink.get();
    } else if (WritesTextFiles(m_params.OutputParam.OutputType)) {
        m_TextSink = std::make_unique<TTextFileSink>(
            m_OutputFileName, m_URLFileName, m_params.OutputParam.LayoutType,
            [this] { return GetCurrentURL().toStdString(); });
        m_Sink = m_TextSink.get();
    } else {
        m_Sink = m_TableSink.get();
    }
}

void TURLExtractor::PrepareRun() {
    m_URLFileName = ChangeFileExt(m_OutputFileName, "_URL.txt");
    MakePlan();
    m_EntrySource.clear();
    m_EntryText.reset();
    m_NotLoadedCount = 0;
    // A run that writes text files needs a file to write to; without this the
    // first page would fail to open it after the run had already started.
    if (WritesTextFiles(m_params.OutputParam.OutputType) && m_OutputFileName.empty()) {
        throw Exception("Output file name is empty");
    }
    if (IsListRun(m_params.InputParam.InputType) && !m_OutputFileName.empty()) {
        CreateFileIfMissing(m_OutputFileName);
    }
}

void TURLExtractor::LoadEntryList(QStringList& List, const std::string& FileName) {
    const std::string name = ExpandTaskPath(FileName);
    int nulLine = 0;
    List = ReadEntryListFile(name, m_params.InputParam.URLMidIsUnicode, &nulLine);
    if (nulLine > 0) {
        Warn("Warning: the list file '" + name + "' holds a NUL character in line " +
             std::to_string(nulLine) + ": the list ends there");
    }
}

void TURLExtractor::Warn(const std::string& Message) {
    if (m_Listener) {
        m_Listener->OnWarning(Message);
        return;
    }
    try {
        LogError(Message);
    } catch (const std::exception&) {
        // A log that cannot be written must not end a run.
    }
}

std::string TURLExtractor::NotLoadedMessage(const QString& URL, const QString& Reason) {
    if (TWebBrowser::IsCutOffFailure(Reason)) {
        return Reason.toStdString() + ": " + URL.toStdString();
    }
    return "Cannot open " + URL.toStdString() + ": " + Reason.toStdString();
}

void TURLExtractor::ReportEntryNotLoaded(const QString& EntryURL, const QString& URL,
                                         const QString& Reason) {
    ++m_NotLoadedCount;
    const std::string message = NotLoadedMessage(URL, Reason);
    try {
        LogError(message);
    } catch (const std::exception&) {
        // A log that cannot be written must not end a run.
    }
    if (const std::string& failed = m_params.RunOptions.FailedListFileName; !failed.empty()) {
        // The entry as the list holds it, so the file runs again as a list.
        const QString line = m_EntryText ? *m_EntryText : EntryURL;
        const std::string name = ExpandTaskPath(failed);
        try {
            AppendLineToFile(name, OneLine(line.toStdString()));
        } catch (const std::exception& e) {
            Warn("Warning: the entry '" + line.toStdString() +
                 "' could not be added to the list of failed entries: " + e.what());
        }
    }
    if (m_Listener) {
        m_Listener->OnEntryNotLoaded(EntryURL, message);
    }
}

std::string TURLExtractor::NotLoadedReport(int Count) {
    return std::to_string(Count) + " entries could not be loaded";
}

std::string TURLExtractor::JournalFileName() const {
    // A list run into a link table records the rows of the entry under way.
    const bool listIntoTable = IsListRun(m_params.InputParam.InputType) &&
                               !WritesTextFiles(m_params.OutputParam.OutputType);
    if (m_TaskFileName.empty() ||
        (!listIntoTable && (!WritesTextFiles(m_params.OutputParam.OutputType) ||
                            m_OutputFileName.empty() || WritesStandardOutput()))) {
        return {};
    }
    // A link-table run has no list: its journal is the task's own.
    return RunJournalFileName(m_TaskFileName,
                              IsListRun(m_params.InputParam.InputType)
                                  ? ExpandTaskPath(m_params.InputParam.URLMidListFileName)
                                  : std::string());
}

std::optional<TRunJournal> TURLExtractor::NewJournal(int EntryCount) const {
    const std::string name = JournalFileName();
    if (name.empty()) {
        return std::nullopt;
    }
    TRunJournal journal;
    journal.TaskFile = m_TaskFileName;
    // The settings that shape what is written: going on with others would
    // give files of two kinds.
    std::string settings;
    for (const TTaskKey& key : TaskKeys()) {
        if (std::string(key.Section) != "Options") {
            settings += key.QualifiedName() + "=" + TaskKeyValueText(key, m_params) + "\n";
        }
    }
    journal.TaskDigest =
        QCryptographicHash::hash(QByteArray::fromStdString(settings), QCryptographicHash::Sha1)
            .toHex()
            .toStdString();
    if (IsListRun(m_params.InputParam.InputType)) {
        journal.ListFile = ExpandTaskPath(m_params.InputParam.URLMidListFileName);
        journal.ListDigest = FileDigest(journal.ListFile);
    }
    journal.EntryCount = EntryCount;
    if (WritesTextFiles(m_params.OutputParam.OutputType)) {
        journal.Files.push_back({m_OutputFileName, 0});
        if (HasSecondFile(m_params.OutputParam.LayoutType)) {
            journal.Files.push_back({m_URLFileName, 0});
        }
    }
    if (!m_params.RunOptions.FailedListFileName.empty()) {
        journal.Files.push_back({ExpandTaskPath(m_params.RunOptions.FailedListFileName), 0});
    }
    return journal;
}

std::optional<TURLExtractor::TInterruptedRun> TURLExtractor::InterruptedRun() const {
    // A link-table run goes on by its rows' marks by itself.
    const std::string name =
        IsListRun(m_params.InputParam.InputType) ? JournalFileName() : std::string();
    if (name.empty()) {
        return std::nullopt;
    }
    const std::optional<TRunJournal> journal = ReadRunJournal(name);
    if (!journal) {
        return std::nullopt;
    }
    // Only a run that could go on is offered: one whose list, task or
    // files changed would be refused.
    try {
        const std::string list = ExpandTaskPath(m_params.InputParam.URLMidListFileName);
        const int count =
            static_cast<int>(ReadEntryListFile(list, m_params.InputParam.URLMidIsUnicode).size());
        const std::optional<TRunJournal> now = NewJournal(count);
        if (!now || !ResumeRefusal(*journal, now->TaskDigest, now->ListDigest, count).empty()) {
            return std::nullopt;
        }
    } catch (const std::exception&) {
        return std::nullopt; // a list that cannot be read now
    }
    return TInterruptedRun{journal->EntriesDone + 1, journal->EntryCount};
}

std::string TURLExtractor::GoingOnRefusal(const TRunJournal& Recorded, const TRunJournal& Now) {
    std::string refusal = ResumeRefusal(Recorded, Now.TaskDigest, Now.ListDigest, Now.EntryCount);
    if (refusal.empty() && Recorded.Files.size() != Now.Files.size()) {
        refusal = "the task writes other files than the interrupted run";
    }
    for (size_t i = 0; refusal.empty() && i < Now.Files.size(); ++i) {
        if (Recorded.Files[i].Name != Now.Files[i].Name) {
            refusal = "the task writes other files than the interrupted run";
        }
    }
    return refusal;
}

int TURLExtractor::ResumeFromJournal(const TRunJournal& Journal) {
    const std::optional<TRunJournal> recorded = ReadRunJournal(m_JournalFile);
    if (!recorded) {
        throw Exception("Nothing to resume: no interrupted run of '" + m_TaskFileName +
                        "' is recorded");
    }
    const std::string refusal = GoingOnRefusal(*recorded, Journal);
    if (!refusal.empty()) {
        throw Exception("Cannot resume the interrupted run: " + refusal);
    }
    TakeOutRecordedPages(m_OutputQuery, *recorded);
    CutBackToJournal(*recorded);
    return recorded->EntriesDone + 1;
}

void TURLExtractor::RecordJournal(TRunJournal& Journal, int Done, bool Defer) {
    if (m_JournalFile.empty()) {
        return;
    }
    Journal.EntriesDone = Done;
    // The entries up to Done are stored whole: no page of them is taken out.
    Journal.Pages.clear();
    for (TRunJournal::TFile& file : Journal.Files) {
        file.Length = FileLength(file.Name);
    }
    m_JournalPending = Defer;
    if (!Defer) {
        WriteJournal(Journal);
    }
}

void TURLExtractor::WriteJournal(const TRunJournal& Journal) {
    if (m_JournalFile.empty()) {
        return;
    }
    try {
        WriteRunJournal(m_JournalFile, Journal);
        m_JournalPending = false;
    } catch (const std::exception& e) {
        DropJournal(e.what());
    }
}

void TURLExtractor::DropJournal(const std::string& Reason) {
    Warn("Warning: the run cannot record where it stands, so it cannot be resumed: " + Reason);
    if (!WritesTextFiles(m_params.OutputParam.OutputType)) {
        // Rows the table keeps are not cut back as file lengths are: an old
        // record would let a resumed run store later pages twice.
        RemoveRunJournal(m_JournalFile);
    }
    m_JournalFile.clear();
    m_JournalPending = false;
}

int TURLExtractor::BeginListJournal(std::optional<TRunJournal>& Journal, bool Resume) {
    m_JournalFile = Journal ? JournalFileName() : std::string();
    int first = 1;
    if (Resume) {
        try {
            if (!Journal) {
                throw Exception("Nothing to resume: only a run over a URL list file can be "
                                "resumed");
            }
            first = ResumeFromJournal(*Journal);
        } catch (...) {
            // Refused before any entry: nothing of this run is left over.
            m_EntryList.clear();
            m_JournalFile.clear();
            throw;
        }
    }
    if (Journal && !Resume) {
        // Starting over: what the interrupted run wrote after its last record
        // (a page a kill cut in the middle of its write) is taken out, as
        // --resume would; every page is written again anyway.
        try {
            if (const auto recorded = ReadRunJournal(m_JournalFile);
                recorded && GoingOnRefusal(*recorded, *Journal).empty()) {
                CutBackToJournal(*recorded);
            }
        } catch (const std::exception& e) {
            Warn(std::string("Warning: ") + e.what());
        }
    }
    if (Journal) {
        RecordJournal(*Journal, first - 1);
    }
    return first;
}

void TURLExtractor::RecordPageRows(TRunJournal& Journal,
                                   const std::vector<std::pair<int64_t, std::string>>& Rows,
                                   bool IDsKnown) {
    if (m_JournalFile.empty()) {
        return;
    }
    if (!IDsKnown) {
        DropJournal("the link table's query gives no ID field back");
        return;
    }
    // With the entries done since the last record, if any.
    Journal.Pages.push_back(PageRowsOf(Rows));
    WriteJournal(Journal);
}

int TURLExtractor::ExecuteList(const QStringList* List) {
    PrepareRun();
    const bool resume = std::exchange(m_ResumeRequested, false);
    const bool fromFile = !List || List->isEmpty();
    if (!fromFile) {
        m_EntryList = *List;
    }
    if (m_EntryList.isEmpty()) {
        LoadEntryList(m_EntryList, m_params.InputParam.URLMidListFileName);
    }
    const int count = static_cast<int>(m_EntryList.size());
    std::optional<TRunJournal> journal = fromFile ? NewJournal(count) : std::nullopt;
    const int first = BeginListJournal(journal, resume);
    if (journal && !m_JournalFile.empty() && !WritesTextFiles(m_params.OutputParam.OutputType)) {
        m_TableSink->BeforeCommit = [this, &journal](const auto& Rows, bool IDsKnown) {
            RecordPageRows(*journal, Rows, IDsKnown);
        };
    }
    const auto forgetPages = qScopeGuard([this] { m_TableSink->BeforeCommit = nullptr; });
    int total = 0;
    m_RunState = TRunState::Running;
    try {
        BeginBrowserRun();
        total = VisitListEntries(first, count, journal);
    } catch (...) {
        // The rows of a page that an error cut short are not stored.
        RollbackAfterError(m_OutputQuery);
        EndBrowserRun();
        if (journal && m_JournalPending) {
            WriteJournal(*journal);
        }
        throw;
    }
    EndBrowserRun();
    EndListRun(journal);
    return total;
}

int TURLExtractor::VisitListEntries(int First, int Count, std::optional<TRunJournal>& Journal) {
    int total = 0;
    const QString prefix = Wide(m_params.InputParam.URLPrefix);
    const QString suffix = Wide(m_params.InputParam.URLSuffix);
    m_HintedEntries = 0;
    for (int i = First; i <= Count; ++i) {
        if (ShouldStop()) {
            break;
        }
        HintListEntries(i, prefix, suffix);
        const QString entry = prefix + m_EntryList.at(i - 1) + suffix;
        m_EntryText = m_EntryList.at(i - 1);
        total += ExecuteOneEntry(entry, i, Count, 0, 0);
        m_EntryText.reset();
        // An entry that Stop cut short is visited again by a resumed run.
        // Into a link table the record goes with the next page's rows: a
        // record an entry behind is still exact (the entries after it
        // stored no rows), and a page then costs one sync, not two.
        if (Journal && m_RunState != TRunState::Stopped) {
            RecordJournal(*Journal, i, !WritesTextFiles(m_params.OutputParam.OutputType));
        }
    }
    return total;
}

void TURLExtractor::EndListRun(std::optional<TRunJournal>& Journal) {
    if (Journal && m_JournalPending && m_RunState == TRunState::Stopped) {
        WriteJournal(*Journal);
    }
    // A run that ended by itself leaves nothing to resume.
    if (!m_JournalFile.empty() && m_RunState != TRunState::Stopped) {
        RemoveRunJournal(m_JournalFile);
    }
    m_JournalFile.clear();
    m_JournalPending = false;
    m_RunState = TRunState::Stopped;
    m_EntryList.clear();
    // An open output table holds a read snapshot (a transaction on a
    // server), which would keep others from changing the table while the
    // program sits idle.
    m_OutputQuery.Close();
}

std::string TURLExtractor::PageFingerprint() const {
    TWebBrowser* browser = WebBrowser();
    return browser ? linkvane::PageFingerprint(*browser) : std::string();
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
    if (LoadEntry(*browser, EntryURL, URLNo, URLCount)) {
        // The error document that stands for a page that could not be
        // loaded holds nothing of it (an HTTP error page is the server's own
        // page and is read as any other); "." loads nothing.
        const bool failed = browser->LoadFailure() && EntryURL != QStringLiteral(".");
        const int n = failed ? 0 : ExtractPage(PageLevel, ParentID);
        result = n;
        // What arrived of a cut page is stored, as a browser shows it, but
        // the entry is not whole: it counts, and is listed, as not loaded.
        if (const auto& cut = browser->CutOff(); cut && !failed) {
            ReportEntryNotLoaded(EntryURL, cut->URL, cut->Reason);
        }
        if (m_Listener) {
            m_Listener->OnExtractedOnePage(EntryURL, URLNo, URLCount, 0, n);
        }
    }
    result += FollowNextPages(EntryURL, URLNo, URLCount);
    if (m_Listener) {
        m_Listener->OnAfterExectuteOneEntry(EntryURL, URLNo, URLCount);
    }
    return result;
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
    const int retries = shownBefore ? 0 : std::max(0, m_params.RunOptions.RetryCount);
    for (int attempt = 0;; ++attempt) {
        if (!shownBefore) {
            if (PostsEntries(m_params.InputParam.InputType)) {
                NavigateWithPost(Browser, m_params.InputParam.PostTargetURL,
                                 EntryURL.toStdString());
            } else if (!m_EntrySource.isEmpty()) {
                Browser.NavigateFromPage(EntryURL, m_EntrySource);
            } else {
                Browser.Navigate(EntryURL);
            }
        }
        const bool ready = WaitPageReady(Browser, -1, -1);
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
            const int delay =
                RetryWaitMs(m_params.RunOptions.RetryDelayMs, attempt + 1, failure->RetryAfterMs);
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

bool TURLExtractor::ShouldStop() {
    QCoreApplication::processEvents();
    switch (m_RunState) {
    case TRunState::Stopped:
        return true;
    case TRunState::Running:
        return false;
    case TRunState::Paused:
        break;
    }
    while (m_RunState == TRunState::Paused) {
        WaitClock().Pump();
        WaitClock().Sleep(100);
    }
    return m_RunState == TRunState::Stopped;
}

void TURLExtractor::Pause() {
    if (m_RunState == TRunState::Running) {
        m_RunState = TRunState::Paused;
    }
}

void TURLExtractor::Continue() {
    if (m_RunState == TRunState::Paused) {
        m_RunState = TRunState::Running;
    }
}

void TURLExtractor::Stop() {
    m_RunState = TRunState::Stopped;
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

bool TURLExtractor::ContainsAnyKeyword(const QString& Text, const QStringList& List) {
    return TLinkFilter::ContainsAnyKeyword(Text, List);
}

QString TURLExtractor::GetCurrentURL() const {
    TWebBrowser* browser = WebBrowser();
    return browser ? browser->LocationURL() : QString();
}

int TURLExtractor::ExtractPage(int PageLevel, int64_t ParentID) {
    if (!m_Plan) {
        MakePlan();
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
            if (!ReadLink(collection.Item(position), link) ||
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

bool TURLExtractor::ReadLink(const TNode& Collected, TLinkToStore& Link) {
    return m_Plan->ReadLink(*m_Engine, Collected, Link);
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
