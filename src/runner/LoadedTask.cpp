// The task a runner holds: loading and saving task files, and what follows
// from the parameters (result file names, page waits, link-table queries).
#include "runner/LoadedTask.h"

#include "browser/PageWaitSettings.h"
#include "db/DBConnectionString.h"
#include "db/RowClaims.h"
#include "support/Exception.h"
#include "support/IniFile.h"
#include "support/PathTools.h"
#include "support/ShowMsg.h"
#include "support/TextTrim.h"
#include "task/ListFileName.h"
#include "task/TaskFile.h"

#include <filesystem>
#include <system_error>

namespace linkvane {

TLoadedTask::TLoadedTask(TWarn Warn) : m_Warn(std::move(Warn)) {}

bool TLoadedTask::LoadParam(const std::string& FileName) {
    std::error_code ec;
    // An empty name, a directory or a missing file returns false and leaves the loaded task as it
    // was; the error code absorbs filesystem errors.
    if (FileName.empty() || !std::filesystem::is_regular_file(FileName, ec)) {
        return false;
    }
    TIniFile ini;
    if (!ini.LoadFromFile(FileName)) {
        return false;
    }
    // The task file name is set before the keys are read, so the warnings name it and the later
    // path expansion resolves against it; a list typed for the previous task is dropped.
    m_TaskFileName = ExpandRelativePath(std::string(), FileName);
    m_TypedList.reset();
    TTaskParams params;
    std::vector<std::string> warnings;
    ReadTaskKeys(ini, params, &warnings);
    for (const std::string& warning : warnings) {
        m_Warn("Warning: " + m_TaskFileName + ": " + warning);
    }
    // The adjustment works on the local copy, so m_Params is replaced only by the adjusted result.
    if (m_LoadAdjustment) {
        m_LoadAdjustment(params);
    }
    m_Params = params;
    RefreshDerivedParams();
    return true;
}

void TLoadedTask::RefreshDerivedParams() {
    // The URL file name is derived from m_OutputFileName, so UpdateOutputFileName must run first.
    UpdateOutputFileName();
    UpdateURLFileName();
    ApplySpeedOptions();

    if (ReadsInputTable(m_Params.InputParam.InputType)) {
        AssignQuery(m_InputQuery, m_Params.InputParam.DBConnectionFileName,
                    m_Params.InputParam.URLSQL);
    }
    if (ReadsOutputTable(m_Params.OutputParam.OutputType)) {
        AssignQuery(m_OutputQuery, m_Params.OutputParam.DBConnectionFileName,
                    m_Params.OutputParam.TableSQL);
    }
}

void TLoadedTask::AssignQuery(TDBQuery& Query, const std::string& ConnectionFile,
                              const std::string& SQL) {
    const std::string name = ExpandTaskPath(ConnectionFile);
    // A query left open by the previous task's run would go on reading and
    // writing that task's table.
    Query.Close();
    std::error_code ec;
    // A Postgres address is taken as it is; any other setting needs its expanded name to be an
    // existing regular file.
    if (IsPostgresAddress(ConnectionFile) ||
        (!name.empty() && std::filesystem::is_regular_file(name, ec))) {
        Query.ConnectionString = ConnectionStringForSetting(ConnectionFile, name);
        Query.SQL = SQL;
        return;
    }
    // Without a connection the run ends when it opens the query, instead of
    // crawling into the table of a task loaded before.
    Query.ConnectionString.clear();
    Query.SQL = SQL;
    // The load goes on after the message, with the query cleared of its connection.
    ShowMessageBox("File not exist: " + name, "LoadParam", TMsgButtons::AbortRetryIgnore,
                   TMsgIcon::None);
}

bool TLoadedTask::SaveParam(const std::string& FileName) const {
    TIniFile ini;
    std::error_code ec;
    // An existing file is loaded first so that keys WriteTaskKeys does not write are kept; a file
    // that exists but cannot be loaded raises instead of being overwritten.
    if (std::filesystem::exists(FileName, ec) && !ini.LoadFromFile(FileName)) {
        throw Exception(FormatMessage("Unable to write to %s", {FileName}));
    }
    WriteTaskKeys(ini, m_Params);
    ini.SaveToFile(FileName);
    return true;
}

void TLoadedTask::ApplySpeedOptions() const {
    SetPageWaitSettings(m_Params.MinRepeatTimes, m_Params.MinWaitSeconds, m_Params.MaxWaitSeconds);
}

std::string TLoadedTask::ExpandTaskPath(const std::string& Name) const {
    return ResolveListFileName(Name, m_TaskFileName, m_WorkFolder);
}

// Unlike LoadParam, there are no warnings and no load adjustment; the snapshot's values are taken
// as they are and everything derived is rebuilt.
void TLoadedTask::Restore(const TSnapshot& Task) {
    m_Params = Task.Params;
    m_TaskFileName = Task.TaskFileName;
    m_TypedList = Task.TypedList;
    RefreshDerivedParams();
}

// Only the file names are rebuilt, now without a task file; the page waits and the queries keep
// their settings.
void TLoadedTask::MakeUntitled() {
    m_TaskFileName.clear();
    UpdateOutputFileName();
    UpdateURLFileName();
}

void TLoadedTask::SetWorkFolder(const std::string& Folder) {
    m_WorkFolder = Folder;
    // The names are rebuilt only while no task file is loaded.
    if (m_TaskFileName.empty()) {
        UpdateOutputFileName();
        UpdateURLFileName();
    }
}

bool TLoadedTask::WritesStandardOutput() const {
    return WritesTextFiles(m_Params.OutputParam.OutputType) &&
           IsStandardStream(GetOutputTextFileName());
}

std::string TLoadedTask::GetOutputTextFileName() const {
    return ExpandTaskPath(m_Params.OutputParam.OutputTextFileName);
}

void TLoadedTask::UpdateOutputFileName() {
    m_OutputFileName = GetOutputTextFileName();
}

void TLoadedTask::UpdateURLFileName() {
    m_URLFileName = ChangeFileExt(m_OutputFileName, "_URL.txt");
}

// Unlike m_OutputFileName, which is always the text file name, this gives the connection file for
// outputs that write no text files.
std::string TLoadedTask::GetOutputFileName() const {
    return ExpandTaskPath(WritesTextFiles(m_Params.OutputParam.OutputType)
                              ? m_Params.OutputParam.OutputTextFileName
                              : m_Params.OutputParam.DBConnectionFileName);
}

std::string TLoadedTask::ClaimWorkerName() const {
    const std::string& name = m_Params.RunOptions.WorkerName;
    // A name of blanks only counts as unset, but a name with blanks around it is returned
    // untrimmed.
    if (!TrimText(name).empty()) {
        return name;
    }
    return TRowClaims::NewWorkerName();
}

} // namespace linkvane
