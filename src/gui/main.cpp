// linkvane: the window.
#include "browser/TWebBrowser.h"
#include "control/WindowCommandLine.h"
#include "gui/WindowMessages.h"
#include "gui/frmMain.h"
#include "gui/webengine/BrowserEngine.h"
#include "gui/webengine/TWebEngineBrowser.h"
#include "support/ShowMsg.h"
#include "support/Version.h"

#include <QApplication>

#include <cstring>
#include <iostream>

// Help and version requests are checked across every argument, not just the first, so "linkvane
// some-url --version" still prints the version and exits with 0.
int main(int argc, char** argv) {
    // Answered before anything graphical starts, so they work anywhere.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::cout << linkvane::WindowUsageText();
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::cout << "linkvane " << linkvane::ProgramVersion() << "\n";
            return 0;
        }
    }
    // Must run before the QApplication is made; false means a window will be shown, so the
    // platform and GPU are left as they are.
    linkvane::PrepareBrowserEngine(false);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Linkvane"));
    QApplication::setApplicationVersion(QString::fromLatin1(linkvane::ProgramVersion()));
    linkvane::SetApplicationTitle("Linkvane");
    linkvane::InstallWindowMessageHandler();
    linkvane::RegisterBrowserEngine();

    auto browser = std::make_unique<linkvane::TWebEngineBrowser>();
    QWidget* view = browser->CreateView(nullptr);
    // The window takes ownership of the browser along with its view, and gets the arguments
    // without the program name.
    linkvane::TMain_Frm window(std::move(browser), view, app.arguments().mid(1));
    window.show();
    return app.exec();
}
