// The task file commands (New, Save, Save As, Reopen) with the recent files
// list kept in step, and task files written or shown without a run.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace linkvane {

class TRecentFilesList;
class TTaskControl;

/// The task file commands of the window, New, Save, Save As and Reopen, with
/// the recent files list kept in step; the window adds its dialogs, the
/// caption and the action states.
class TTaskFileCommands {
public:
    TTaskFileCommands(TTaskControl& Tasks, TRecentFilesList& RecentFiles);

    /// The template of new tasks, "Template/NewTask.lvt" of the program's data.
    static std::string TemplateFile();
    /// Writes a new task file FileName from the template (where it is
    /// missing, every key with its default). Raises "Unable to write to %s"
    /// when the file cannot be written.
    static void WriteNewTaskFile(const std::string& FileName);
    /// The task file that saving the task of FileName writes (every key,
    /// defaults filled in); nothing when FileName does not exist. Warn hears
    /// where loading changed what the file says.
    static std::optional<std::string>
    SavedTaskText(const std::string& FileName,
                  const std::function<void(const std::string& Message)>& Warn);
    /// The state of the crawl queue of the task of FileName (see
    /// QueueStatus.h), as text or as JSON; nothing when FileName does not
    /// exist. Raises the database's message, or one saying the task has no
    /// link table.
    static std::optional<std::string>
    QueueStatusText(const std::string& FileName, bool Json,
                    const std::function<void(const std::string& Message)>& Warn);

    /// New: loads the template as an untitled task and answers true (the task
    /// dialog follows). Without the template, the warning
    /// "File not found: '<template>'" and false.
    bool NewTask();

    enum class TSaveResult {
        Refused, ///< the pre-run check refused (it showed its warning)
        Saved,   ///< written to the current task file
        SaveAs,  ///< no such file yet: Save As takes over
    };
    /// Save: the pre-run check, then the current task file when it exists.
    TSaveResult Save();
    /// The check before the save dialog of Save As opens.
    bool CheckSaveAs();
    /// Writes the task to FileName, which then is the current task file, the
    /// anchor of the task's relative names and the top of the recent files.
    /// A failing write raises and changes nothing else. Another existing
    /// file is replaced whole (its other sections go). Lines typed for a task
    /// without a file are written first, beside FileName (see
    /// OwnListFileName), and the task names that list from then on.
    void SaveAs(const std::string& FileName);

    /// A Reopen entry: the file is loaded as a task file, whatever its
    /// extension. A task file ends batch mode as Open does, so Start runs the
    /// task chosen and not the batch list opened before.
    bool Reopen(const std::string& FileName);

    /// After a task was loaded: a task loaded from its file (not as new) tops
    /// the recent files; batch runs load theirs this way too.
    void TaskLoaded(const std::string& FileName, bool AsNew);

private:
    /// Writes the task's keys to FileName; another existing file is replaced
    /// whole, and only once the new one is complete.
    void WriteTaskFile(const std::string& FileName);

    TTaskControl& m_tasks;
    TRecentFilesList& m_recentFiles;
};

} // namespace linkvane
