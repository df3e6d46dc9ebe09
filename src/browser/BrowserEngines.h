// The engine registry: "static" and "browser", and loading the browser engine's module.
#pragma once

#include <QStringList>

#include <memory>
#include <string>

class QCoreApplication;

namespace linkvane {

/// The file name of the module that holds the "browser" engine (Qt
/// WebEngine). It is loaded only when that engine is asked for, so a
/// program that does not use it never maps Chromium and Qt's graphical
/// libraries.
inline constexpr const char* BrowserEngineModuleFile = "liblinkvane-webengine.so";

/// The function the module exports under BrowserEngineModuleEntry: prepares
/// the process for Qt WebEngine, makes the graphical application object for
/// argc/argv (off screen when Headless is not 0), registers the "browser"
/// engine and answers the application object, which the caller owns.
using TBrowserEngineModuleEntry = QCoreApplication* (*)(int* argc, char** argv, int Headless);
inline constexpr const char* BrowserEngineModuleEntry = "linkvane_webengine_start";

/// The places the module is looked for, in order: beside the executable
/// (the build tree), then the installed library folder.
QStringList BrowserEngineModulePaths();

/// Loads the module and calls its entry. When it cannot be found or loaded,
/// answers nothing and sets Error to "Unknown browser engine: browser"
/// followed by the places looked in, and the loader's reason or, when the
/// module is in none of them, the package to install.
std::unique_ptr<QCoreApplication> StartBrowserEngineModule(int& argc, char** argv, bool Headless,
                                                           std::string& Error);

} // namespace linkvane
