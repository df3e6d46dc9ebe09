#pragma once

#include <QString>
#include <QStringList>

#include <string>

namespace linkvane {

// What the main window shows about the task and its run, decided here so
// that it is tested without a window.

/// Whether Switch ("/R", "/C") is one of the arguments, letter case ignored;
/// "--run" and "--close" count as "/R" and "/C". A switch inside a longer
/// argument (a path) does not count.
bool CommandLineHasSwitch(const QStringList& Args, const QString& Switch);

/// What `linkvane --help` prints: the window's command line and switches.
std::string WindowUsageText();

/// The file the command line asks to open: the first argument that is not
/// a switch, expanded
/// against the current folder when such a file exists, otherwise the
/// argument as written when that exists; empty when neither does (or there
/// is no argument).
std::string StartUpFileName(const QStringList& Args);

/// The first of the dropped Files that the window opens: a task file
/// (".lvt") or a batch list (".batch"), letter case ignored; empty for none.
std::string DroppedTaskFile(const QStringList& Files);

/// The window caption: the task file's name without its folder, then the
/// task's name in brackets when it is not blank, then " - Linkvane" (just
/// "Linkvane" when both are empty); in a batch of two or more tasks,
/// "2 of 3 Tasks: " in front.
std::string TaskCaption(const std::string& CurrentTaskFile, const std::string& TaskName, int TaskNo,
                        int TaskCount);
/// The caption after a batch list was read: "1 of 3 Tasks - list.batch".
std::string BatchCaption(const std::string& BatchFileName, int TaskCount);

/// "Got 12 New Links": the records stored so far in the run.
QString RecordCountCaption(int RecordTotal);
/// "3/10 URLs": the hint beside it.
QString RecordCountHint(int URLNo, int URLCount);
/// The progress line for a row of a shared link table that was skipped
/// because another worker holds it: "Held by another worker (2 so far): URL".
QString HeldRowText(const QString& EntryURL, int HeldCount);
/// "2 rows held by other workers" for the window's status bar ("1 row ...");
/// empty for none.
QString HeldRowsCaption(int HeldCount);
/// The mark on the progress line while the entry's host is being slowed to
/// Limit requests at once: "  (host slowed: 2 at once)"; empty for 0.
QString SlowedHostMark(int Limit);
/// The elapsed time of a run as a clock shows it, "01:02:03"; runs of a
/// day or more go on counting hours.
QString ElapsedTimeText(qint64 Seconds);

} // namespace linkvane
