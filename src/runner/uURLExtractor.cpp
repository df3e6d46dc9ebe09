#include "runner/uURLExtractor.h"

#include "browser/PageWaitSettings.h"
#include "db/DBConnectionString.h"
#include "query/PageQuery.h"
#include "runner/LinkSink.h"
#include "runner/LinkTableSink.h"
#include "runner/RunPlan.h"
#include "support/Exception.h"
#include "support/IniFile.h"
#include "support/PathTools.h"
#include "support/ShowMsg.h"
#include "task/TaskFile.h"

#include <filesystem>
#include <system_error>

namespace linkvane {

TURLExtractor::TURLExtractor()
    : m_Engine(std::make_unique<TPageQuery>()),
      m_TableSink(std::make_unique<TLinkTableSink>(m_OutputQuery)) {}

TURLExtractor::~TURLExtractor() = default;

TCoreDataExtractor& TURLExtractor::QueryEngine() {
    return *m_Engine;
}

bool TURLExtractor::LoadParam(const std::string& FileName) {
    std::error_code ec;
    if (FileName.empty() || !std::filesystem::is_regular_file(FileName, ec)) {
        return false;
    }
    TIniFile ini;
    if (!ini.LoadFromFile(FileName)) {
        return false;
    }
    m_TaskFileName = ExpandRelativePath(std::string(), FileName);
    TTaskParams params;
    std::vector<std::string> warnings;
    ReadTaskKeys(ini, params, &warnings);
    for (const std::string& warning : warnings) {
        Warn("Warning: " + m_TaskFileName + ": " + warning);
    }
    if (m_LoadAdjustment) {
        m_LoadAdjustment(params);
    }
    m_params = params;
    RefreshDerivedParams();
    return true;
}

void TURLExtractor::RefreshDerivedParams() {
    UpdateOutputFileName();
    m_URLFileName = ChangeFileExt(m_OutputFileName, "_URL.txt");
    ApplySpeedOptions();

    if (ReadsInputTable(m_params.InputParam.InputType)) {
        AssignQuery(m_InputQuery, m_params.InputParam.DBConnectionFileName,
                    m_params.InputParam.URLSQL);
    }
    if (ReadsOutputTable(m_params.OutputParam.OutputType)) {
        AssignQuery(m_OutputQuery, m_params.OutputParam.DBConnectionFileName,
                    m_params.OutputParam.TableSQL);
    }
}

void TURLExtractor::AssignQuery(TDBQuery& Query, const std::string& ConnectionFile,
                                const std::string& SQL) {
    const std::string name = ExpandTaskPath(ConnectionFile);
    // A query left open by the previous task's run would go on reading and
    // writing that task's table.
    Query.Close();
    std::error_code ec;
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
    ShowMessageBox("File not exist: " + name, "LoadParam", TMsgButtons::AbortRetryIgnore,
                   TMsgIcon::None);
}

bool TURLExtractor::SaveParam(const std::string& FileName) const {
    TIniFile ini;
    std::error_code ec;
    if (std::filesystem::exists(FileName, ec) && !ini.LoadFromFile(FileName)) {
        throw Exception(FormatMessage("Unable to write to %s", {FileName}));
    }
    WriteTaskKeys(ini, m_params);
    ini.SaveToFile(FileName);
    return true;
}

std::string TURLExtractor::BuildNextPagePath(const std::string& Keyword) {
    return linkvane::BuildNextPagePath(Keyword);
}

void TURLExtractor::ApplySpeedOptions() const {
    SetPageWaitSettings(m_params.MinRepeatTimes, m_params.MinWaitSeconds, m_params.MaxWaitSeconds);
}

std::string TURLExtractor::ExpandTaskPath(const std::string& Name) const {
    return ExpandRelativePath(m_TaskFileName, Name);
}

bool TURLExtractor::WritesStandardOutput() const {
    return WritesTextFiles(m_params.OutputParam.OutputType) &&
           IsStandardStream(GetOutputTextFileName());
}

std::string TURLExtractor::GetOutputTextFileName() const {
    return ExpandTaskPath(m_params.OutputParam.OutputTextFileName);
}

void TURLExtractor::UpdateOutputFileName() {
    m_OutputFileName = GetOutputTextFileName();
}

std::string TURLExtractor::GetOutputFileName() const {
    return ExpandTaskPath(WritesTextFiles(m_params.OutputParam.OutputType)
                              ? m_params.OutputParam.OutputTextFileName
                              : m_params.OutputParam.DBConnectionFileName);
}

} // namespace linkvane
