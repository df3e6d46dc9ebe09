/*
 * Loads tasks or a batch list into one runner and runs them, reporting through the OnTaskLoaded
 * and OnTaskFinished events. OpenTaskOrBatch resets the batch counters, then either loads one task
 * or only reads a batch list. RunTaskList then loads and runs each listed task in turn, with
 * TaskNo following its position. CurrentTaskFile, set by LoadTask, is the base against which the
 * list file and output paths are resolved before a run.
 */
#include "runner/TaskControl.h"

#include "runner/uURLExtractor.h"
#include "support/PathTools.h"
#include "support/ShowMsg.h"
#include "support/TextTrim.h"

#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace linkvane {
namespace {

bool FileExists(const std::string& name) {
    std::error_code ec;
    return !name.empty() && std::filesystem::exists(name, ec);
}

} // namespace

TTaskControl::TTaskControl(TURLExtractor& Runner) : m_runner(Runner) {}

bool TTaskControl::LoadTask(const std::string& FileName, bool AsNew) {
    QCoreApplication::processEvents();
    if (!FileExists(FileName) || !m_runner.LoadParam(FileName)) {
        ShowMessageDlg("Load Task", "File does not exists:\r\n" + FileName);
        return false;
    }
    // Loading as new keeps the file's settings but clears CurrentTaskFile, so the task has no file
    // of its own.
    CurrentTaskFile = AsNew ? std::string() : FileName;
    if (OnTaskLoaded) {
        OnTaskLoaded(FileName);
    }
    return true;
}

bool TTaskControl::OpenTaskOrBatch(const std::string& FileName) {
    TaskList.clear();
    TaskCount = 1;
    TaskNo = 1;
    if (EndsWithNoCaseAscii(FileName, ".batch")) {
        return LoadTaskList(FileName);
    }
    return LoadTask(FileName, false);
}

bool TTaskControl::LoadTaskList(const std::string& FileName) {
    std::ifstream in(FileName, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    TaskList = SplitTextLines(buffer.str());
    BatchFileName = FileName;
    TaskCount = static_cast<int>(TaskList.size());
    TaskNo = 1;
    return true;
}

bool TTaskControl::CheckInputFiles() {
    const std::string listFile = m_runner.InputParam().URLMidListFileName;
    if (listFile.empty()) {
        return true;
    }
    if (!FileExists(ExpandRelativePath(CurrentTaskFile, listFile))) {
        ShowWarning("File '" + listFile + "' does not exist!");
        return false;
    }
    const std::string outputName = m_runner.GetOutputFileName();
    // The output file's folder must already exist. Only the list file and this folder are checked,
    // never the output file itself.
    const std::string folder = ExtractFilePath(ExpandRelativePath(CurrentTaskFile, outputName));
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec)) {
        ShowWarning("Directory in '" + outputName + "' does not exist!");
        return false;
    }
    return true;
}

int TTaskControl::RunOneTask() {
    if (!CheckInputFiles()) {
        return -1;
    }
    // The list is emptied so that no entries left from an earlier run carry into this one.
    m_runner.EntryList().clear();
    if (Browser) {
        m_runner.SetWebBrowser(Browser);
    }
    const int result = m_runner.Execute();
    if (OnTaskFinished) {
        OnTaskFinished(result);
    }
    if (m_runner.RunState() == TRunState::Stopped && TaskNo == TaskCount && !CloseAfterRun) {
        ShowInfo(FinishedReport(result));
    }
    return result;
}

bool TTaskControl::RunTaskList() {
    m_batchStopped = false;
    bool allRan = true;
    const std::string batchFile = BatchFileName;
    // The loop walks copies, so a call to OpenTaskOrBatch or LoadTaskList from a handler meanwhile
    // cannot change the names being run.
    const std::vector<std::string> names = TaskList;
    for (size_t i = 0; i < names.size() && !m_batchStopped; ++i) {
        TaskNo = static_cast<int>(i) + 1;
        if (!LoadTask(ExpandRelativePath(batchFile, names[i]), false)) {
            return false;
        }
        // RunOneTask comes first, so it runs even after an earlier task failed. A failed check
        // (-1) marks the batch but does not end it, unlike a failed load.
        allRan = RunOneTask() >= 0 && allRan;
    }
    return allRan;
}

QString TTaskControl::ProgressText(int URLNo, int URLCount, const QString& EntryURL) {
    // With URLNo 1 and URLCount 3 this gives "33.33% (1/3)  URL". A count of 0 gives 0.00 instead
    // of dividing by zero.
    const double percent = URLCount != 0 ? URLNo * 100.0 / URLCount : 0.0;
    return QString::number(percent, 'f', 2) + QStringLiteral("% (") + QString::number(URLNo) +
           u'/' + QString::number(URLCount) + QStringLiteral(")  ") + EntryURL;
}

std::string TTaskControl::FinishedReport(int Records) {
    return "Task Finished! Got " + std::to_string(Records) +
           " Records.\r\nPlease click 'View Result...' button to check the result.";
}

} // namespace linkvane
