// The sentences a user reads about a task's run.
#include "runner/RunTexts.h"

#include "browser/TWebBrowser.h"
#include "support/TextTrim.h"

#include <QFileInfo>

namespace linkvane {

// Percent is shown to two decimals and is 0 when URLCount is 0, so no division by zero happens;
// for example, URLNo 3 of URLCount 8 gives "37.50% (3/8)  " followed by the entry URL.
QString ProgressText(int URLNo, int URLCount, const QString& EntryURL) {
    const double percent = URLCount != 0 ? URLNo * 100.0 / URLCount : 0.0;
    return QString::number(percent, 'f', 2) + QStringLiteral("% (") + QString::number(URLNo) +
           u'/' + QString::number(URLCount) + QStringLiteral(")  ") + EntryURL;
}

// The retry note goes after the plain progress text, so Try 2 of Tries 5 ends the line with "
// retry 2 of 5".
QString RetryProgressText(int URLNo, int URLCount, const QString& EntryURL, int Try, int Tries) {
    return ProgressText(URLNo, URLCount, EntryURL) +
           QStringLiteral("  retry %1 of %2").arg(Try).arg(Tries);
}

// When TWebBrowser::IsCutOffFailure accepts the reason, the reason leads and the URL follows. Any
// other reason comes after "Cannot open URL: ".
std::string NotLoadedMessage(const QString& URL, const QString& Reason) {
    if (TWebBrowser::IsCutOffFailure(Reason)) {
        return Reason.toStdString() + ": " + URL.toStdString();
    }
    return "Cannot open " + URL.toStdString() + ": " + Reason.toStdString();
}

QString RecordCountCaption(int RecordTotal) {
    return QStringLiteral("Got %1 New Links").arg(RecordTotal);
}

QString RecordCountHint(int URLNo, int URLCount) {
    return QStringLiteral("%1/%2 URLs").arg(URLNo).arg(URLCount);
}

QString HeldRowText(const QString& EntryURL, int HeldCount) {
    return QStringLiteral("Held by another worker (%1 so far): %2").arg(HeldCount).arg(EntryURL);
}

// An empty Worker is named "another worker" in the message.
std::string LostClaimMessage(const std::string& RowID, const std::string& Worker) {
    return "Lost the claim on row " + RowID + " to " +
           (Worker.empty() ? "another worker" : Worker) + "; its page was not stored";
}

// A count of zero or less gives an empty caption, so nothing is shown. Exactly 1 takes the
// singular wording.
QString HeldRowsCaption(int HeldCount) {
    if (HeldCount <= 0)
        return {};
    return HeldCount == 1 ? QStringLiteral("1 row held by other workers")
                          : QStringLiteral("%1 rows held by other workers").arg(HeldCount);
}

// A limit of zero or less gives an empty mark, so the line shows no slowing note.
QString SlowedHostMark(int Limit) {
    return Limit > 0 ? QStringLiteral("  (host slowed: %1 at once)").arg(Limit) : QString();
}

// Negative seconds show as zero. Hours are padded to two digits but not capped, so 3725 gives
// "01:02:05" and 360000 gives "100:00:00".
QString ElapsedTimeText(qint64 Seconds) {
    if (Seconds < 0)
        Seconds = 0;
    return QStringLiteral("%1:%2:%3")
        .arg(Seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(Seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(Seconds % 60, 2, 10, QLatin1Char('0'));
}

// Stopping is checked before Paused, so a paused run that is stopping shows only "Stopping...".
QString RunStateText(bool Stopping, bool Paused, qint64 ElapsedSeconds) {
    if (Stopping)
        return QStringLiteral("Stopping...");
    if (Paused)
        return QStringLiteral("Paused ") + ElapsedTimeText(ElapsedSeconds);
    return ElapsedTimeText(ElapsedSeconds);
}

std::string ClosingLine(int Records, bool Stopped) {
    return std::string(Stopped ? "Task Stopped!" : "Task Finished!") + " Got " +
           std::to_string(Records) + " Records.";
}

std::string NotLoadedReport(int Count) {
    return Count == 1 ? std::string("1 entry could not be loaded")
                      : std::to_string(Count) + " entries could not be loaded";
}

std::string CutPagesReport(int Count) {
    return Count == 1 ? std::string("1 page was cut off")
                      : std::to_string(Count) + " pages were cut off";
}

std::string BatchClosingLine(int Records, int Tasks) {
    return "Batch Finished! Got " + std::to_string(Records) + " Records from " +
           std::to_string(Tasks) + " Tasks.";
}

std::string ViewResultHint() {
    return "Please click 'View Result...' button to check the result.";
}

const char* StoppedNote() {
    return "The run was stopped before its end.";
}

// The closing line and the hint are joined by a CRLF line break.
std::string FinishedReport(int Records) {
    return ClosingLine(Records) + "\r\n" + ViewResultHint();
}

// Only the task file's name is kept, without its directory. The task name is added in parentheses,
// untrimmed, when it is not blank after trimming. With more than one task, a count prefix goes
// first: "/t/a.lvt", task name "News", task 2 of 3 gives "2 of 3 Tasks: a.lvt(News) - Linkvane".
std::string TaskCaption(const std::string& CurrentTaskFile, const std::string& TaskName, int TaskNo,
                        int TaskCount) {
    std::string caption =
        QFileInfo(QString::fromStdString(CurrentTaskFile)).fileName().toStdString();
    if (!TrimText(TaskName).empty())
        caption += "(" + TaskName + ")";
    caption = caption.empty() ? std::string("Linkvane") : caption + " - Linkvane";
    if (TaskCount > 1)
        caption =
            std::to_string(TaskNo) + " of " + std::to_string(TaskCount) + " Tasks: " + caption;
    return caption;
}

// The caption always names the first task ("1 of"), followed by the batch file's name without its
// directory.
std::string BatchCaption(const std::string& BatchFileName, int TaskCount) {
    return "1 of " + std::to_string(TaskCount) + " Tasks - " +
           QFileInfo(QString::fromStdString(BatchFileName)).fileName().toStdString();
}

std::string ResumeQuestionText(int NextEntry, int EntryCount) {
    return "Continue the interrupted run from entry " + std::to_string(NextEntry) + " of " +
           std::to_string(EntryCount) + "?";
}

// A task with no file is called "The new task". The question goes on a second line after a CRLF.
std::string UnsavedChangesText(const std::string& TaskFile) {
    const std::string name =
        TaskFile.empty()
            ? std::string("The new task")
            : "The task '" + QFileInfo(QString::fromStdString(TaskFile)).fileName().toStdString() +
                  "'";
    return name + " has changes that are not saved.\r\nSave them?";
}

} // namespace linkvane
