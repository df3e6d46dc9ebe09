// The entry point through which a program loads the browser engine at run
// time (see browser/BrowserEngines.h).
#include "browser/BrowserEngines.h"
#include "gui/webengine/BrowserEngine.h"

#include <QApplication>

extern "C" Q_DECL_EXPORT QCoreApplication* linkvane_webengine_start(int* argc, char** argv,
                                                                    int Headless) {
    linkvane::PrepareBrowserEngine(Headless != 0);
    auto* app = new QApplication(*argc, argv);
    linkvane::RegisterBrowserEngine();
    return app;
}

// The entry must keep the type programs call it through.
static_assert(
    std::is_same_v<decltype(&linkvane_webengine_start), linkvane::TBrowserEngineModuleEntry>);
