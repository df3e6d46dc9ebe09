// The task a runner holds: its parameters as a task file gave them, and the
// file names and link-table queries that follow from them.
#pragma once

#include "db/TDBQuery.h"
#include "task/TaskParams.h"

#include <functional>
#include <optional>
#include <string>

namespace linkvane {

/// A task loaded from a task file (or made from the template): its
/// parameters, the names of its result files and the link-table queries it
/// configures. Relative names count from the folder of the task file loaded
/// last.
class TLoadedTask {
public:
    using TWarn = std::function<void(const std::string& Message)>;

    /// Warn hears what loading finds wrong with a task file.
    explicit TLoadedTask(TWarn Warn);
    TLoadedTask(const TLoadedTask&) = delete;
    TLoadedTask& operator=(const TLoadedTask&) = delete;

    /// Reads a task file. Returns false, changing nothing, when the file does
    /// not exist. A missing connection file of a link-table task is reported
    /// ("File not exist: " + name) and loading goes on.
    bool LoadParam(const std::string& FileName);
    /// Changes made to every task as LoadParam reads it, before anything
    /// follows from its values (the command line's `--set`).
    void SetLoadAdjustment(std::function<void(TTaskParams&)> Adjust) {
        m_LoadAdjustment = std::move(Adjust);
    }
    /// Whether blank lines and "#" lines of the URL list are left out (a
    /// list written for the command line), for every task loaded.
    void SetListCommentsSkipped(bool Value) { m_ListCommentsSkipped = Value; }
    bool ListCommentsSkipped() const { return m_ListCommentsSkipped; }
    /// Writes the whole task into FileName (its other lines are kept).
    /// Raises "Unable to write to %s" when the file cannot be written; the old
    /// file is then untouched. Changes nothing in memory.
    bool SaveParam(const std::string& FileName) const;

    TURLInputParam& InputParam() { return m_Params.InputParam; }
    const TURLInputParam& InputParam() const { return m_Params.InputParam; }
    void SetInputParam(const TURLInputParam& Value) { m_Params.InputParam = Value; }
    void GetExtractParam(TURLExtractParam& Out) const { Out = m_Params.ExtractParam; }
    void SetExtractParam(const TURLExtractParam& Value) { m_Params.ExtractParam = Value; }
    void GetOutputParam(TURLOutputParam& Out) const { Out = m_Params.OutputParam; }
    void SetOutputParam(const TURLOutputParam& Value) { m_Params.OutputParam = Value; }

    /// The whole task at once (the task file keys and `--set` work on this).
    const TTaskParams& TaskParams() const { return m_Params; }
    void SetTaskParams(const TTaskParams& Value) { m_Params = Value; }

    int32_t MaxWaitSeconds() const { return m_Params.MaxWaitSeconds; }
    void SetMaxWaitSeconds(int32_t Value) { m_Params.MaxWaitSeconds = Value; }
    int32_t MinWaitSeconds() const { return m_Params.MinWaitSeconds; }
    void SetMinWaitSeconds(int32_t Value) { m_Params.MinWaitSeconds = Value; }
    int32_t MinRepeatTimes() const { return m_Params.MinRepeatTimes; }
    void SetMinRepeatTimes(int32_t Value) { m_Params.MinRepeatTimes = Value; }
    /// After fields were set one by one (`--set`): the output names, the
    /// page-waiting settings and the link-table queries follow them again.
    void RefreshDerivedParams();
    /// Copies the three speed values into the page-waiting settings.
    void ApplySpeedOptions() const;

    /// The full name of the task file loaded last (anchor of relative names);
    /// empty for a task that has no file of its own yet.
    const std::string& TaskFileName() const { return m_TaskFileName; }
    /// The task was made from the template and has no file yet: its relative
    /// names count from the work folder, and no run journal is kept.
    void MakeUntitled();
    /// The folder the relative names of a task without a file count from
    /// (the current folder when empty).
    const std::string& WorkFolder() const { return m_WorkFolder; }
    void SetWorkFolder(const std::string& Folder);
    /// Lines typed for a task that has no file yet, kept here until it is
    /// saved: a run reads its entries from them instead of the list file.
    const std::optional<std::string>& TypedList() const { return m_TypedList; }
    void SetTypedList(std::optional<std::string> Lines) { m_TypedList = std::move(Lines); }
    /// What the task holds of its own (its keys, its file, the lines typed
    /// for it): enough to bring it back as it was (see Restore).
    struct TSnapshot {
        TTaskParams Params;
        std::string TaskFileName;
        std::optional<std::string> TypedList;
    };
    TSnapshot Snapshot() const { return {m_Params, m_TaskFileName, m_TypedList}; }
    /// The task as Snapshot saw it, and what follows from its values.
    void Restore(const TSnapshot& Task);

    /// The result text file with relative names resolved.
    const std::string& OutputFileName() const { return m_OutputFileName; }
    /// The second file of the two-file layout.
    const std::string& URLFileName() const { return m_URLFileName; }

    /// Name expanded against the folder of the loaded task file (see
    /// ResolveListFileName).
    std::string ExpandTaskPath(const std::string& Name) const;
    /// OutputTextFileName expanded against the task file's folder.
    std::string GetOutputTextFileName() const;
    /// OutputFileName := GetOutputTextFileName (after the task dialog).
    void UpdateOutputFileName();
    /// URLFileName := OutputFileName with "_URL.txt" for its extension (as
    /// a run begins).
    void UpdateURLFileName();
    /// The result text file, or with the link table the output connection
    /// file; expanded.
    std::string GetOutputFileName() const;
    /// The results go to the standard output (the result file "-"), so
    /// nothing but them may be written there.
    bool WritesStandardOutput() const;
    /// The name a run claims link-table rows under: the task's WorkerName,
    /// or a name no other worker has (see TRowClaims::NewWorkerName), new
    /// for each call.
    std::string ClaimWorkerName() const;

    /// A run that finds another run of the task alive waits for it to end
    /// instead of being refused (the command line's `--wait`).
    bool WaitsForOtherRun() const { return m_WaitForOtherRun; }
    void SetWaitForOtherRun(bool On) { m_WaitForOtherRun = On; }

    TDBQuery& InputQuery() { return m_InputQuery; }
    TDBQuery& OutputQuery() { return m_OutputQuery; }

private:
    /// Gives Query the connection of ConnectionFile (expanded) and SQL, or
    /// reports the missing file and leaves Query as it was.
    void AssignQuery(TDBQuery& Query, const std::string& ConnectionFile, const std::string& SQL);

    TWarn m_Warn;
    TTaskParams m_Params;
    std::string m_TaskFileName;
    std::string m_WorkFolder;
    std::optional<std::string> m_TypedList;
    std::function<void(TTaskParams&)> m_LoadAdjustment;
    bool m_ListCommentsSkipped = false;
    std::string m_OutputFileName;
    std::string m_URLFileName;
    TDBQuery m_InputQuery;
    TDBQuery m_OutputQuery;
    bool m_WaitForOtherRun = false;
};

} // namespace linkvane
