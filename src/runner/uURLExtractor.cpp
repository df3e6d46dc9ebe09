// The runner's frame: its parts, the plan and sink of a run, the stop
// check, warnings and entries that could not be loaded.
#include "runner/uURLExtractor.h"

#include "browser/TWebBrowser.h"
#include "browser/WebTools.h"
#include "runner/EntryList.h"
#include "runner/LinkSink.h"
#include "runner/LinkTableSink.h"
#include "runner/OutputFiles.h"
#include "query/PageQuery.h"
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

TURLExtractor::TURLExtractor()
    : m_Task([this](const std::string& Message) { Warn(Message); }),
      m_Recorder(m_Task, [this](const std::string& Message) { Warn(Message); }),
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
    if (IsListRun(m_Task.InputParam().InputType)) {
        return ExecuteList(nullptr);
    }
    return ExecuteLinkTable();
}

void TURLExtractor::MakePlan() {
    const TTaskParams& params = m_Task.TaskParams();
    // A path that does not parse would otherwise drop every link of every
    // page unseen (a relative path) or end the run only after its first page.
    m_Plan = std::make_unique<TRunPlan>(params.ExtractParam, params.OutputParam);
    const TLayoutType layout = params.OutputParam.LayoutType;
    if (WritesTextFiles(params.OutputParam.OutputType) && WritesRecords(layout)) {
        m_TextSink = std::make_unique<TRecordFileSink>(
            m_Task.OutputFileName(), layout, !IsListRun(m_Task.InputParam().InputType), [this] {
                return TPageOrigin{GetCurrentURL().toStdString(), m_CurrentEntry.toStdString(),
                                   m_CurrentPageNo};
            });
        m_Sink = m_TextSink.get();
    } else if (WritesTextFiles(params.OutputParam.OutputType)) {
        m_TextSink =
            std::make_unique<TTextFileSink>(m_Task.OutputFileName(), m_Task.URLFileName(), layout,
                                            [this] { return GetCurrentURL().toStdString(); });
        m_Sink = m_TextSink.get();
    } else {
        m_Sink = m_TableSink.get();
    }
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
    if (IsListRun(m_Task.InputParam().InputType) && !m_Task.OutputFileName().empty()) {
        CreateFileIfMissing(m_Task.OutputFileName());
    }
}

void TURLExtractor::LoadEntryList(QStringList& List, const std::string& FileName) {
    const std::string name = m_Task.ExpandTaskPath(FileName);
    int nulLine = 0;
    List = ReadEntryListFile(name, m_Task.InputParam().URLMidIsUnicode, &nulLine);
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
                                         const QString& Reason) {
    ++m_NotLoadedCount;
    const std::string message = NotLoadedMessage(URL, Reason);
    try {
        LogError(message);
    } catch (const std::exception&) {
        // A log that cannot be written must not end a run.
    }
    if (const std::string& failed = m_Task.TaskParams().RunOptions.FailedListFileName;
        !failed.empty()) {
        // The entry as the list holds it, so the file runs again as a list.
        const QString line = m_EntryText ? *m_EntryText : EntryURL;
        const std::string name = m_Task.ExpandTaskPath(failed);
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
