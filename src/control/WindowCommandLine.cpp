// The window's command line and dropped files.
#include "control/WindowCommandLine.h"

#include <QDir>
#include <QFileInfo>

namespace linkvane {

namespace {

/// The long form of a switch: "--run" for "/R", "--close" for "/C".
QString LongSwitch(const QString& Switch) {
    // Only "/R" and "/C" have a long form, in any letter case, so LongSwitch("/r") gives "--run".
    // Any other switch gets an empty result, and CommandLineHasSwitch then matches that switch as
    // written and nothing else.
    if (Switch.compare(QLatin1String("/R"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("--run");
    if (Switch.compare(QLatin1String("/C"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("--close");
    return {};
}

// Only these four texts count as switches, each as a whole argument in any case. Every other
// argument is a candidate file name for StartUpFileName.
bool IsSwitch(const QString& Argument) {
    for (const char* s : {"/R", "/C", "--run", "--close"})
        if (Argument.compare(QLatin1String(s), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

bool CommandLineHasSwitch(const QStringList& Args, const QString& Switch) {
    // Whole arguments only: "/" is the path delimiter here, so "/R" inside a
    // path such as "/srv/reports/task.lvt" is no switch.
    const QString longForm = LongSwitch(Switch);
    // For example, Args {"task.lvt", "--RUN"} with Switch "/R" answers true through the long form.
    // An argument "/srv/R" answers false because the whole argument must match.
    for (const QString& argument : Args)
        if (argument.compare(Switch, Qt::CaseInsensitive) == 0 ||
            (!longForm.isEmpty() && argument.compare(longForm, Qt::CaseInsensitive) == 0))
            return true;
    return false;
}

std::string WindowUsageText() {
    return "Usage: linkvane [TASK.lvt|LIST.batch] [/R] [/C]\n"
           "Harvests hyperlinks from web pages in a window with a browser.\n"
           "\n"
           "  TASK.lvt     a task file to open (a relative name counts from the\n"
           "               current folder first)\n"
           "  LIST.batch   a batch list: one task file name per line, run one after\n"
           "               the other by Start\n"
           "  /R, --run    start the run half a second after the start page is shown\n"
           "  /C, --close  close the program two seconds after the run, without the\n"
           "               closing report\n"
           "  --help       show this text\n"
           "  --version    show the program's version\n"
           "\n"
           "/R and /C count as whole arguments only, in any letter case.\n"
           "Tasks also run without a window: see linkvane-cli(1).\n";
}

std::string StartUpFileName(const QStringList& Args) {
    // The first argument that is not a switch.
    QString argument;
    for (const QString& a : Args)
        if (!IsSwitch(a)) {
            argument = a;
            break;
        }
    // The name is empty when Args is empty or holds only switches.
    if (argument.isEmpty())
        return {};
    // absoluteFilePath keeps an absolute argument as it is and joins a relative one to the current
    // folder. cleanPath then drops "." and ".." parts, so "./a/../t.lvt" run from "/home/u" gives
    // "/home/u/t.lvt".
    const QString full = QDir::current().absoluteFilePath(argument);
    if (QFileInfo(full).isFile())
        return QDir::cleanPath(full).toStdString();
    // The fallback returns the argument exactly as written, without cleaning it.
    if (QFileInfo(argument).isFile())
        return argument.toStdString();
    return {};
}

std::string DroppedTaskFile(const QStringList& Files) {
    // The first match in list order wins, and ".lvt" and ".batch" rank alike, so {"b.batch",
    // "a.lvt"} gives "b.batch".
    for (const QString& file : Files)
        if (file.endsWith(QLatin1String(".lvt"), Qt::CaseInsensitive) ||
            file.endsWith(QLatin1String(".batch"), Qt::CaseInsensitive))
            return file.toStdString();
    return {};
}

std::string DroppedURLList(const QStringList& Files) {
    // A task file or batch list among the dropped files takes precedence. For {"urls.txt",
    // "t.lvt"} this gives empty, while DroppedTaskFile gives "t.lvt".
    if (!DroppedTaskFile(Files).empty())
        return {};
    for (const QString& file : Files)
        if (file.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive))
            return file.toStdString();
    return {};
}

} // namespace linkvane
