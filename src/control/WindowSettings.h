// The window's kept settings: geometry, docks, the browser options and the
// folder the user last worked in.
#pragma once

#include "browser/TWebBrowser.h"

#include <QByteArray>
#include <string>

namespace linkvane {

// What the window keeps of its own between sessions, in the user's
// configuration folder: the browser's Internet Options and the window's
// geometry and dock layout. Tasks keep everything else.

/// The file they are kept in: "Window.ini" in ProgramConfigDir().
std::string WindowSettingsFile();

/// The browser options kept in File over Defaults (a key that is missing or
/// not a number keeps its default).
TWebBrowser::TSettings LoadBrowserSettings(const std::string& File,
                                           const TWebBrowser::TSettings& Defaults);
/// Keeps the browser options in File (its other lines stay). Raises "Unable
/// to write to %s" when the file cannot be written.
void SaveBrowserSettings(const std::string& File, const TWebBrowser::TSettings& Settings);

/// The window's saved geometry and dock layout (empty when none).
struct TWindowLayout {
    QByteArray Geometry;
    QByteArray State;
};
TWindowLayout LoadWindowLayout(const std::string& File);
void SaveWindowLayout(const std::string& File, const TWindowLayout& Layout);

/// The folder the user last opened or saved a task in (empty when none was
/// kept, or when it is gone): the file dialogs start there, and a new task's
/// relative names count from it.
std::string LoadWorkFolder(const std::string& File);
void SaveWorkFolder(const std::string& File, const std::string& Folder);

} // namespace linkvane
