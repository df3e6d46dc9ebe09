// The task file commands of the window and the command line.
#include "control/TaskFileCommands.h"

#include "control/TaskControl.h"
#include "control/TaskEditing.h"
#include "runner/LoadedTask.h"
#include "runner/QueueStatus.h"
#include "runner/uURLExtractor.h"
#include "support/Exception.h"
#include "support/IniFile.h"
#include "support/LogFile.h"
#include "support/ShowMsg.h"
#include "support/SystemTools.h"
#include "support/TextTrim.h"
#include "task/ListFileName.h"
#include "task/RecentFilesList.h"
#include "task/TaskFile.h"

#include <QCoreApplication>

#include <filesystem>

namespace linkvane {

TTaskFileCommands::TTaskFileCommands(TTaskControl& Tasks, TRecentFilesList& RecentFiles)
    : m_tasks(Tasks), m_recentFiles(RecentFiles) {}

std::string TTaskFileCommands::TemplateFile() {
    return ProgramDataFile("Template/NewTask.lvt");
}

void TTaskFileCommands::WriteNewTaskFile(const std::string& FileName) {
    // No one hears the template's warnings but the error log.
    TLoadedTask task([](const std::string& Message) {
        try {
            LogError(Message);
        } catch (const std::exception&) {
            // A log that cannot be written must not keep the file from being written.
        }
    });
    const std::string templateFile = TemplateFile();
    if (FileExists(templateFile))
        task.LoadParam(templateFile);
    else
        task.SetTaskParams(DefaultTaskParams());
    task.SaveParam(FileName);
}

std::optional<std::string>
TTaskFileCommands::SavedTaskText(const std::string& FileName,
                                 const std::function<void(const std::string& Message)>& Warn) {
    TLoadedTask task(Warn);
    if (!task.LoadParam(FileName))
        return std::nullopt;
    TIniFile ini;
    WriteTaskKeys(ini, task.TaskParams());
    return ini.Text();
}

std::optional<std::string>
TTaskFileCommands::QueueStatusText(const std::string& FileName, bool Json,
                                   const std::function<void(const std::string& Message)>& Warn) {
    TLoadedTask task(Warn);
    if (!task.LoadParam(FileName))
        return std::nullopt;
    const TQueueStatus status = ReadQueueStatus(task);
    return Json ? QueueStatusJson(status) : linkvane::QueueStatusText(status);
}

bool TTaskFileCommands::NewTask() {
    const std::string templateFile = TemplateFile();
    if (!FileExists(templateFile)) {
        ShowWarning("File not found: '" + templateFile + "'");
        return false;
    }
    return m_tasks.LoadTask(templateFile, true);
}

TTaskFileCommands::TSaveResult TTaskFileCommands::Save() {
    if (!m_tasks.CheckInputFiles())
        return TSaveResult::Refused;
    const std::string current = m_tasks.CurrentTaskFile();
    if (!FileExists(current))
        return TSaveResult::SaveAs;
    m_tasks.Runner().Task().SaveParam(current);
    return TSaveResult::Saved;
}

bool TTaskFileCommands::CheckSaveAs() {
    return m_tasks.CheckInputFiles();
}

void TTaskFileCommands::SaveAs(const std::string& FileName) {
    QCoreApplication::processEvents();
    TLoadedTask& task = m_tasks.Runner().Task();
    const TURLInputParam input = task.InputParam();
    if (task.TypedList()) {
        // The lines typed for a new task go beside its file, under the name
        // the user gave or one after the task file's.
        TURLInputParam named = input;
        if (named.URLMidListFileName.empty())
            named.URLMidListFileName = OwnListFileName(FileName);
        const std::string list =
            ResolveListFileName(named.URLMidListFileName, FileName, task.WorkFolder());
        if (const std::string problem =
                SaveURLListText(list, named.URLMidIsUnicode, *task.TypedList(), std::string());
            !problem.empty())
            throw Exception(problem);
        task.SetInputParam(named);
    }
    try {
        WriteTaskFile(FileName);
    } catch (...) {
        task.SetInputParam(input);
        throw;
    }
    // From now on the task is the file's: its relative names count from the
    // file's folder, for the run as for the pre-run check, as they will when
    // the file is opened again.
    task.LoadParam(FileName);
    m_tasks.SetCurrentTaskFile(FileName);
    m_recentFiles.AddFile(FileName);
}

void TTaskFileCommands::WriteTaskFile(const std::string& FileName) {
    // Another file saved over holds this task alone afterwards, nothing of
    // what it held before: the task goes to a fresh file that then replaces
    // it, so a failed write leaves it whole.
    if (FileName != m_tasks.CurrentTaskFile() && FileExists(FileName)) {
        const std::string fresh = FileName + ".saving";
        std::error_code ec;
        std::filesystem::remove(fresh, ec);
        bool saved = false;
        try {
            saved = m_tasks.Runner().Task().SaveParam(fresh);
        } catch (...) {
            std::filesystem::remove(fresh, ec);
            throw;
        }
        if (!saved || (std::filesystem::rename(fresh, FileName, ec), ec)) {
            std::filesystem::remove(fresh, ec);
            throw Exception("Cannot write '" + FileName + "'");
        }
    } else {
        m_tasks.Runner().Task().SaveParam(FileName);
    }
}

bool TTaskFileCommands::Reopen(const std::string& FileName) {
    // A ".batch" name would be read as a batch list by OpenTaskOrBatch.
    if (EndsWithNoCaseAscii(FileName, ".batch"))
        return m_tasks.LoadTask(FileName, false);
    return m_tasks.OpenTaskOrBatch(FileName);
}

void TTaskFileCommands::TaskLoaded(const std::string& FileName, bool AsNew) {
    if (!AsNew)
        m_recentFiles.AddFile(FileName);
}

} // namespace linkvane
