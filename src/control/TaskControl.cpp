// Loading tasks and batch lists into the runner, the pre-run check, and
// running a task or a whole batch.
#include "control/TaskControl.h"

#include "browser/ScrollMode.h"
#include "runner/RunTexts.h"
#include "runner/uURLExtractor.h"
#include "support/FlagScope.h"
#include "support/PathTools.h"
#include "support/ShowMsg.h"
#include "support/TextTrim.h"
#include "task/ListFileName.h"
#include "task/TaskFile.h"

#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace linkvane {
namespace {

// An empty name answers false without asking the filesystem, and the error_code overload turns a
// path or permission error into false instead of an exception.
bool FileExists(const std::string& name) {
    std::error_code ec;
    return !name.empty() && std::filesystem::exists(name, ec);
}

std::string NoSuchFileMessage(const std::string& FileName) {
    return "File does not exists:\r\n" + FileName;
}

} // namespace

TTaskControl::TTaskControl(TURLExtractor& Runner) : m_runner(Runner) {}

// Pending events run before the load, so anything already queued on the event loop is handled
// before the runner's task is replaced.
bool TTaskControl::LoadTask(const std::string& FileName, bool AsNew) {
    QCoreApplication::processEvents();
    // The existence test runs first, so a missing name never reaches LoadParam. Either failure
    // shows the same message and returns before the current task file or OnTaskLoaded is touched.
    if (!FileExists(FileName) || !m_runner.Task().LoadParam(FileName)) {
        ShowMessageDlg("Load Task", NoSuchFileMessage(FileName));
        return false;
    }
    // A task loaded as new has no file to save to, so CurrentTaskFile stays empty until
    // SetCurrentTaskFile gives it one.
    m_currentTaskFile = AsNew ? std::string() : FileName;
    if (AsNew) {
        // The template's folder is not the user's: a new task's relative
        // names count from the folder the user works in.
        m_runner.Task().MakeUntitled();
    }
    // The callback hears the name that was read, even when AsNew left the current task file empty.
    if (OnTaskLoaded) {
        OnTaskLoaded(FileName, AsNew);
    }
    return true;
}

bool TTaskControl::OpenTaskOrBatch(const std::string& FileName) {
    // The batch state is reset before the kind of file is chosen. Opening a single task after a
    // batch therefore leaves an empty list with count and number 1, and Start then runs the loaded
    // task.
    m_taskList.clear();
    m_taskCount = 1;
    m_taskNo = 1;
    if (IsBatchFile(FileName)) {
        return LoadTaskList(FileName);
    }
    return LoadTask(FileName, false);
}

bool TTaskControl::LoadTaskList(const std::string& FileName) {
    std::error_code ec;
    std::ifstream in;
    // Only a regular file is opened. A folder or a missing name leaves the stream closed and falls
    // into the message below.
    if (std::filesystem::is_regular_file(FileName, ec)) {
        in.open(FileName, std::ios::binary);
    }
    std::ostringstream buffer;
    if (in.is_open()) {
        buffer << in.rdbuf();
    }
    // bad() catches a read that failed partway. On either failure the list, batch name and counts
    // read earlier stay as they were.
    if (!in.is_open() || in.bad()) {
        ShowMessageDlg("Load Task", NoSuchFileMessage(FileName));
        return false;
    }
    // Each text line is one task name, kept as written and resolved against the batch file only
    // when the batch runs. For example, three lines give TaskCount 3 and TaskNo 1.
    m_taskList = SplitTextLines(buffer.str());
    m_batchFileName = FileName;
    m_taskCount = static_cast<int>(m_taskList.size());
    m_taskNo = 1;
    return true;
}

bool TTaskControl::CheckInputFiles() {
    if (const std::string refusal = TypeRefusal(m_runner.Task().TaskParams()); !refusal.empty()) {
        ShowWarning(refusal);
        return false;
    }
    const std::string listFile = m_runner.Task().InputParam().URLMidListFileName;
    // A link-table run reads no list file, whatever name the task keeps.
    if ((listFile.empty() && !m_runner.Task().TypedList()) ||
        !IsListRun(m_runner.Task().InputParam().InputType)) {
        return true;
    }
    // Lines typed for a task not saved yet are its list until it is saved.
    const std::string listName = m_runner.Task().ExpandTaskPath(listFile);
    // Standard-stream names and typed lines skip the existence test. Only a real list file must be
    // on disk.
    if (!IsStandardStream(listFile) && !m_runner.Task().TypedList() && !FileExists(listName)) {
        ShowWarning(MissingListMessage(listName));
        return false;
    }
    const std::string outputName = m_runner.Task().GetOutputFileName();
    const std::string folder = ExtractFilePath(outputName);
    std::error_code ec;
    // A bare output name has an empty folder and is refused, just as a folder that is not a
    // directory is.
    if (!IsStandardStream(outputName) &&
        (folder.empty() || !std::filesystem::is_directory(folder, ec))) {
        ShowWarning("Directory in '" + outputName + "' does not exist!");
        return false;
    }
    return true;
}

bool TTaskControl::Start() {
    // The threshold is two names. A list of one name falls through to RunOneTask on the task
    // already loaded.
    if (m_taskList.size() >= 2) {
        return RunTaskList();
    }
    // The -1 of a refused check becomes false. Any record count of zero or more counts as success.
    return RunOneTask() >= 0;
}

int TTaskControl::RunOneTask() {
    if (!CheckInputFiles()) {
        return -1;
    }
    // The entries are cleared before each run, so records from the previous task of a batch do not
    // carry into this one.
    m_runner.EntryList().clear();
    if (m_browser) {
        m_runner.SetWebBrowser(m_browser);
    }
    int result;
    {
        // The inner block limits the running flag to the start event and Execute. If Execute
        // throws, OnTaskFinished and the report below are skipped.
        const TFlagScope running(m_running, true);
        if (OnTaskStarted) {
            OnTaskStarted();
        }
        result = m_runner.Execute();
    }
    if (OnTaskFinished) {
        OnTaskFinished(result);
    }
    // The report comes only when the runner's state is Stopped, this is the last task (outside
    // batch mode the count and number are both 1), and close-after-run is off.
    if (m_runner.RunState() == TRunState::Stopped && m_taskNo == m_taskCount && !m_closeAfterRun) {
        if (OnClosingReport) {
            OnClosingReport(result);
        } else {
            ShowInfo(FinishedReport(result));
        }
    }
    return result;
}

bool TTaskControl::RunTaskList(bool Resume) {
    // The batch keeps m_running set across all its tasks, including between each RunOneTask's own
    // scope.
    const TFlagScope running(m_running, true);
    m_batchStopped = false;
    bool allRan = true;
    const std::string batchFile = m_batchFileName;
    // The loop works on copies of the batch name and list, so changes to those members during the
    // batch do not alter which tasks run.
    const std::vector<std::string> names = m_taskList;
    size_t first = 0;
    if (Resume) {
        // A batch runs its tasks in order: the one interrupted is the first
        // that still has its record.
        for (first = 0; first < names.size(); ++first) {
            // Each task is loaded in turn until one reports an interrupted run. For example, with
            // three tasks where the second is interrupted, first becomes 1 and the loop below
            // loads it again. A load failure ends the resume with false.
            if (!LoadTask(ExpandRelativePath(batchFile, names[first]), false)) {
                return false;
            }
            if (m_runner.InterruptedRun()) {
                break;
            }
        }
        if (first == names.size()) {
            throw Exception("Nothing to resume: no task of " + batchFile +
                            " has an interrupted run that can go on");
        }
    }
    // StopBatch is checked only before each task, so the task under way always finishes.
    for (size_t i = first; i < names.size() && !m_batchStopped; ++i) {
        m_taskNo = static_cast<int>(i) + 1;
        if (!LoadTask(ExpandRelativePath(batchFile, names[i]), false)) {
            return false;
        }
        // Only the first task run in a resumed batch is asked to resume; every other task gets
        // false.
        m_runner.RequestResume(Resume && i == first);
        // RunOneTask runs before the && test, so a refused task only clears allRan and the later
        // tasks still run.
        allRan = RunOneTask() >= 0 && allRan;
    }
    return allRan;
}

std::string TTaskControl::TypeRefusal(const TTaskParams& Params) {
    // The value as the task file has it.
    const auto refusal = [&Params](const char* Key, const char* Allowed) {
        return std::string(Key) + " is " + TaskKeyValueText(*FindTaskKey(Key), Params) +
               ": it must be " + Allowed;
    };
    if (!IsKnownType(Params.InputParam.InputType)) {
        return refusal("InputType", kInputTypeValues);
    }
    if (!IsKnownType(Params.OutputParam.OutputType)) {
        return refusal("OutputType", kOutputTypeValues);
    }
    // The layout only matters to a run that writes text files.
    if (WritesTextFiles(Params.OutputParam.OutputType) &&
        !IsKnownType(Params.OutputParam.LayoutType)) {
        return refusal("LayoutType", kLayoutTypeValues);
    }
    // A blank Scroll is accepted. Only non-blank text that ParseScrollMode rejects is refused.
    if (!TrimBlanksView(Params.RunOptions.Scroll).empty() &&
        !ParseScrollMode(Params.RunOptions.Scroll)) {
        return refusal("Scroll", "always, auto or never");
    }
    return {};
}

bool TTaskControl::IsBatchFile(const std::string& FileName) {
    // The suffix test is ASCII-only and ignores case, so "Jobs.BATCH" counts as a batch list.
    return EndsWithNoCaseAscii(FileName, ".batch");
}

} // namespace linkvane
