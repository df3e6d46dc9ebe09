// The window's command line and dropped files: which task file it opens and
// which switches it was given.
#pragma once

#include <QString>
#include <QStringList>

#include <string>

namespace linkvane {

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
/// The first of the dropped Files that is a URL list (".txt": one address
/// a line), when none is a task file or batch list; empty for none. A new
/// task is made over it.
std::string DroppedURLList(const QStringList& Files);

} // namespace linkvane
