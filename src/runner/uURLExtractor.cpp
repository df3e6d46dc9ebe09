// The runner's frame: its parts, the plan and sink of a run, the stop
// check, warnings and entries that could not be loaded.
#include "runner/uURLExtractor.h"

#include "browser/TWebBrowser.h"
#include "browser/WebTools.h"
#include "query/PageQuery.h"
#include "runner/EntryList.h"
#include "runner/LinkSink.h"
#include "runner/LinkTableSink.h"
#include "runner/OutputFiles.h"
#include "runner/RecordFileSink.h"
#include "runner/RunPlan.h"
#include "runner/RunTexts.h"
#include "runner/TextFileSink.h"
#include "support/Exception.h"
#include "support/LogFile.h"
#include "support/PathTools.h"
#include "support/TextTrim.h"

#include <QCoreApplication>

namespace linkvane {
namespace {

/// Before the first page: the result files can be appended to (and the
/// link table of a list run opened); raises why not.
void CheckOutputsBeforeRun(TLoadedTask& Task, bool ListRun) {
    // Whatever would keep the run from storing its results stops it before
    // its first page, not after a crawl whose links all went nowhere.
    const TTaskParams& params = Task.TaskParams();
    if (WritesTextFiles(params.OutputParam.OutputType)) {
        CheckAppendable(Task.OutputFileName());
        if (HasSecondFile(params.OutputParam.LayoutType)) {
            CheckAppendable(Task.URLFileName());
        }
    } else if (ListRun && !Task.OutputQuery().Active()) {
        Task.OutputQuery().Open();
    }
    for (const std::string& list :
         {params.RunOptions.FailedListFileName, params.RunOptions.CutListFileName}) {
        if (!list.empty()) {
            CheckAppendable(Task.ExpandTaskPath(list));
        }
    }
}

} // namespace

TURLExtractor::TURLExtractor()
    : m_Task([this](const std::string& Message) { Warn(Message); }),
      m_Recorder(
          m_Task, [this](const std::string& Message) { Warn(Message); },
          [this] {
              WaitClock().Pump();
              WaitClock().Sleep(200);
              return m_RunState != TRunState::Stopped;
          }),
      m_RunBrowser(m_Task), m_Engine(std::make_unique<TPageQuery>()),
      m_TableSink(std::make_unique<TLinkTableSink>(m_Task.OutputQuery())) {}

TURLExtractor::~TURLExtractor() = default;

TWebBrowser* TURLExtractor::WebBrowser() const {
    return m_Engine->MainWB();
}

void TURLExtractor::SetWebBrowser(TWebBrowser* Browser) {
    if (m_Engine->MainWB() != Browser) {
        m_Engine->SetMainWB(Browser);
    }
}

QString TURLExtractor::GetCurrentURL() const {
    TWebBrowser* browser = WebBrowser();
    return browser ? browser->LocationURL() : QString();
}

int TURLExtractor::Execute() {
    try {
        if (IsListRun(m_Task.InputParam().InputType)) {
            return ExecuteList(nullptr);
        }
        return ExecuteLinkTable();
    } catch (const std::exception& e) {
        // What ended the run is in the error log too, beside the entries
        // that could not be loaded.
        try {
            LogError(e.what());
        } catch (const std::exception&) {
        }
        throw;
    }
}

void TURLExtractor::MakePlan() {
    const TTaskParams& params = m_Task.TaskParams();
    // A path that does not parse would otherwise drop every link of every
    // page unseen (a relative path) or end the run only after its first page.
    m_Plan =
        std::make_unique<TRunPlan>(params.ExtractParam, params.OutputParam, &params.RunOptions);
    const TLayoutType layout = params.OutputParam.LayoutType;
    if (WritesTextFiles(params.OutputParam.OutputType) && WritesRecords(layout)) {
        m_TextSink = std::make_unique<TRecordFileSink>(
            m_Task.OutputFileName(), layout, !IsListRun(m_Task.InputParam().InputType),
            [this] {
                const TWebBrowser* browser = WebBrowser();
                return TPageOrigin{GetCurrentURL().toStdString(), m_CurrentEntry.toStdString(),
                                   m_CurrentPageNo, browser ? browser->PageHttpStatus() : 0};
            },
            &m_Recorder);
        m_Sink = m_TextSink.get();
    } else if (WritesTextFiles(params.OutputParam.OutputType)) {
        m_TextSink = std::make_unique<TTextFileSink>(
            m_Task.OutputFileName(), m_Task.URLFileName(), layout,
            [this] { return GetCurrentURL().toStdString(); }, &m_Recorder);
        m_Sink = m_TextSink.get();
    } else {
        m_Sink = m_TableSink.get();
    }
    m_TableSink->SkipKnownURLs = params.RunOptions.CanonicalURLs;
}

void TURLExtractor::PrepareRun() {
    m_Task.UpdateURLFileName();
    MakePlan();
    m_EntrySource.clear();
    m_EntryText.reset();
    m_NotLoadedCount = 0;
    // A run that writes text files needs a file to write to; without this the
    // first page would fail to open it after the run had already started.
    if (WritesTextFiles(m_Task.TaskParams().OutputParam.OutputType) &&
        m_Task.OutputFileName().empty()) {
        throw Exception("Output file name is empty");
    }
    const bool listRun = IsListRun(m_Task.InputParam().InputType);
    if (listRun && !m_Task.OutputFileName().empty()) {
        CreateFileIfMissing(m_Task.OutputFileName());
    }
    CheckOutputsBeforeRun(m_Task, listRun);
}

void TURLExtractor::LoadEntryList(QStringList& List, const std::string& FileName) {
    // The lines typed for a task not saved yet are its list.
    if (const std::optional<std::string>& typed = m_Task.TypedList()) {
        List = SplitEntryLines(QString::fromStdString(*typed));
        return;
    }
    const std::string name = m_Task.ExpandTaskPath(FileName);
    int nulLine = 0;
    List = ReadEntryListFile(name, m_Task.InputParam().URLMidIsUnicode, &nulLine,
                             m_Task.ListCommentsSkipped());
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

void TURLExtractor::ReportEntryNotLoaded(const QString& EntryURL, const QString& URL,
                                         const QString& Reason, bool Cut) {
    // A cut page's links are stored: listed as failed, a rerun of the
    // failed list would store them twice.
    if (!Cut) {
        ++m_NotLoadedCount;
    }
    const std::string message = NotLoadedMessage(URL, Reason);
    try {
        LogError(message);
    } catch (const std::exception&) {
        // A log that cannot be written must not end a run.
    }
    const TRunOptions& options = m_Task.TaskParams().RunOptions;
    if (const std::string& list = Cut ? options.CutListFileName : options.FailedListFileName;
        !list.empty()) {
        // The entry as the list holds it, so the file runs again as a list.
        const QString line = EntryListText(EntryURL);
        const std::string name = m_Task.ExpandTaskPath(list);
        try {
            AppendLineToFile(name, OneLine(line.toStdString()), &m_Recorder);
        } catch (const std::exception& e) {
            Warn("Warning: the entry '" + line.toStdString() + "' could not be added to the list " +
                 (Cut ? "of cut pages: " : "of failed entries: ") + e.what());
        }
    }
    if (m_Listener) {
        if (Cut) {
            m_Listener->OnPageCut(EntryURL, message);
        } else {
            m_Listener->OnEntryNotLoaded(EntryURL, message);
        }
    }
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

std::string TURLExtractor::PageFingerprint() const {
    TWebBrowser* browser = WebBrowser();
    return browser ? linkvane::PageFingerprint(*browser) : std::string();
}

} // namespace linkvane
