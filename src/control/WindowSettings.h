// The window's kept settings: geometry, docks and the browser options.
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

} // namespace linkvane
