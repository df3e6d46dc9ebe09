// The sentences a user reads about a task's run, in the window and on the
// command line alike: progress lines, captions, closing lines and questions.
#pragma once

#include <QString>

#include <string>

namespace linkvane {

// Decided here, on the runner's floor, so that the runner, the session and
// both front ends say each thing in the same words, and tests check them
// without a window.

// --- while a run goes on -------------------------------------------------------

/// "33.33% (1/3)  URL": the entry line shown before each entry.
QString ProgressText(int URLNo, int URLCount, const QString& EntryURL);
/// The progress line of an entry tried again: "33.33% (1/3)  URL  retry 1 of 2".
QString RetryProgressText(int URLNo, int URLCount, const QString& EntryURL, int Try, int Tries);
/// "Cannot open URL: reason" (a cut-off failure, "reason: URL").
std::string NotLoadedMessage(const QString& URL, const QString& Reason);
/// "Got 12 New Links": the records stored so far in the run.
QString RecordCountCaption(int RecordTotal);
/// "3/10 URLs": the hint beside it.
QString RecordCountHint(int URLNo, int URLCount);
/// The progress line for a row of a shared link table that was skipped
/// because another worker holds it: "Held by another worker (2 so far): URL".
QString HeldRowText(const QString& EntryURL, int HeldCount);
/// "Lost the claim on row N to WORKER; its page was not stored": a row of a
/// shared link table whose claim another worker took over while this one
/// visited it ("another worker" when nobody holds it now).
std::string LostClaimMessage(const std::string& RowID, const std::string& Worker);
/// "2 rows held by other workers" for the window's status bar ("1 row ...");
/// empty for none.
QString HeldRowsCaption(int HeldCount);
/// The mark on the progress line while the entry's host is being slowed to
/// Limit requests at once: "  (host slowed: 2 at once)"; empty for 0.
QString SlowedHostMark(int Limit);
/// The elapsed time of a run as a clock shows it, "01:02:03"; runs of a
/// day or more go on counting hours.
QString ElapsedTimeText(qint64 Seconds);
/// The first status text of a run under way: "Stopping..." once Stop was
/// given, "Paused 00:01:02" while paused, otherwise the elapsed time.
QString RunStateText(bool Stopping, bool Paused, qint64 ElapsedSeconds);

// --- after a run ----------------------------------------------------------------

/// "Task Finished! Got N Records." ("Task Stopped! Got N Records." for
/// a run that Stop cut short): the first line of a run's end.
std::string ClosingLine(int Records, bool Stopped = false);
/// "N entries could not be loaded", the line that follows the closing
/// line of a run when N > 0.
std::string NotLoadedReport(int Count);
/// "N pages were cut off" (stored as far as they came).
std::string CutPagesReport(int Count);
/// "Batch Finished! Got N Records from M Tasks.": the first line of what
/// the closing report adds after a batch.
std::string BatchClosingLine(int Records, int Tasks);
/// The second line of the closing report box: the hint to View Result.
std::string ViewResultHint();
/// What the closing report adds after a run that was stopped.
const char* StoppedNote();
/// The closing report box's own text: "Task Finished! Got N Records." and
/// the hint.
std::string FinishedReport(int Records);

// --- captions and questions -------------------------------------------------------

/// The window caption: the task file's name without its folder, then the
/// task's name in brackets when it is not blank, then " - Linkvane" (just
/// "Linkvane" when both are empty); in a batch of two or more tasks,
/// "2 of 3 Tasks: " in front.
std::string TaskCaption(const std::string& CurrentTaskFile, const std::string& TaskName, int TaskNo,
                        int TaskCount);
/// The caption after a batch list was read: "1 of 3 Tasks - list.batch".
std::string BatchCaption(const std::string& BatchFileName, int TaskCount);
/// "Continue the interrupted run from entry N of M?"
std::string ResumeQuestionText(int NextEntry, int EntryCount);
/// The question before the edited task of TaskFile (empty for a new task)
/// is replaced or the program ends.
std::string UnsavedChangesText(const std::string& TaskFile);

} // namespace linkvane
