// The page scripts of the browser engine: their sources, the calls that run them, how a wait ends.
#pragma once

#include <QJsonObject>
#include <QString>

namespace linkvane {

/// How a wait for a page script's answer ended: with the answer, or because
/// a new document began, Stop was called, the page (or the browser, or the
/// page's process) went, or the time-out passed.
enum class TScriptExit { Result, Navigated, Stopped, Destroyed, TimedOut };

/// The source of the page script Name, kept as the resource
/// ":/linkvane/scripts/<Name>.js"; raises an error when there is none.
/// Each script is a function expression taking one argument.
QString PageScriptSource(const QString& Name);

/// The text that calls the page script Name with Args, passed as one JSON
/// value (never pasted into the script as text of its own).
QString PageScriptCall(const QString& Name, const QJsonObject& Args);

} // namespace linkvane
