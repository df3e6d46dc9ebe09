// Loading tasks and batch lists into the runner and running them, for the
// window and the command-line tool alike.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace linkvane {

class TURLExtractor;
class TWebBrowser;
struct TTaskParams;

/// Loads tasks and batch lists into a runner and runs them, as the main window
/// and the command-line tool both do: the pre-run check, the batch run and
/// the closing report. The host hears about each step
/// through the events and adds its own display.
class TTaskControl {
public:
    explicit TTaskControl(TURLExtractor& Runner);

    TURLExtractor& Runner() const { return m_runner; }

    /// The task file that saving writes to; empty for an untitled task.
    const std::string& CurrentTaskFile() const { return m_currentTaskFile; }
    /// After "Save As" the task belongs to the new file.
    void SetCurrentTaskFile(const std::string& FileName) { m_currentTaskFile = FileName; }
    /// The batch list read last; its folder anchors the names in it.
    const std::string& BatchFileName() const { return m_batchFileName; }
    /// The task file names of the batch list, as written in it.
    const std::vector<std::string>& TaskList() const { return m_taskList; }
    /// The number of tasks of the batch list (1 outside batch mode) and the
    /// 1-based number of the one under way.
    int TaskCount() const { return m_taskCount; }
    int TaskNo() const { return m_taskNo; }

    /// The browser the runner is bound to at the start of each run.
    TWebBrowser* Browser() const { return m_browser; }
    void SetBrowser(TWebBrowser* Browser) { m_browser = Browser; }
    /// Set by the host for "/C": no closing report after the run.
    bool CloseAfterRun() const { return m_closeAfterRun; }
    void SetCloseAfterRun(bool Value) { m_closeAfterRun = Value; }

    /// True while a run is under way: the runner's run of a task, and a
    /// whole batch from its first task to its end.
    bool Running() const { return m_running; }

    /// Loads a task file into the runner. A missing file shows the "Load Task"
    /// message and changes nothing.
    bool LoadTask(const std::string& FileName, bool AsNew);
    /// A ".batch" name (any letter case) loads a batch list; anything else a
    /// task. Either way batch mode starts afresh.
    bool OpenTaskOrBatch(const std::string& FileName);
    /// Reads a batch list (one task file name per line); loads no task yet.
    /// A list that cannot be read shows the "Load Task" message, as a missing
    /// task does, and changes nothing.
    bool LoadTaskList(const std::string& FileName);
    /// The pre-run check: InputType, OutputType and (for text files)
    /// LayoutType must be values the run knows, the list file must exist and
    /// the result file's folder too. A refusal is shown as a warning.
    bool CheckInputFiles();
    /// Why the task's InputType, OutputType or LayoutType refuses a run
    /// ("LayoutType is 9: it must be 1, 2, 3, 4, 5, 6, 7 or 8"); empty when they do not.
    static std::string TypeRefusal(const TTaskParams& Params);

    /// The Start command: a batch list of two or more names runs as a batch
    /// (RunTaskList); otherwise the loaded task runs (RunOneTask), so a list
    /// of one name runs the task already loaded, not the one it names.
    /// Answers false when a task could not be loaded or was refused.
    bool Start();
    /// Runs the loaded task after the pre-run check. Answers the records stored,
    /// or -1 when the check refused the run; an error of the run passes on.
    int RunOneTask();
    /// Runs every task of the batch list in order; a task that cannot be
    /// loaded ends the batch. StopBatch ends it after the task under way.
    /// Answers false when a task could not be loaded or was refused.
    /// Resume: the batch goes on from its first task that has an
    /// interrupted run (the tasks before it ended), which resumes; raises
    /// when no task has one.
    bool RunTaskList(bool Resume = false);
    void StopBatch() { m_batchStopped = true; }

    /// A ".batch" name (any letter case): a batch list, not a task file.
    static bool IsBatchFile(const std::string& FileName);

    /// Raised after a task has been loaded (the command-line tool applies its
    /// --set values here), when a task's run begins (after the pre-run check,
    /// before the first entry), and after each run with its record count (not
    /// after a run that an error ended).
    std::function<void(const std::string& FileName, bool AsNew)> OnTaskLoaded;
    std::function<void()> OnTaskStarted;
    std::function<void(int Records)> OnTaskFinished;
    /// Shows the closing report after a run (FinishedReport of RunTexts in
    /// an information box when not set).
    std::function<void(int Records)> OnClosingReport;

private:
    TURLExtractor& m_runner;
    std::string m_currentTaskFile;
    std::string m_batchFileName;
    std::vector<std::string> m_taskList;
    int m_taskCount = 1;
    int m_taskNo = 1;
    TWebBrowser* m_browser = nullptr;
    bool m_closeAfterRun = false;
    bool m_running = false;
    bool m_batchStopped = false;
};

} // namespace linkvane
