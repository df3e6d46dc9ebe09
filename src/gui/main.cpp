// linkvane: the window.
#include "browser/TWebBrowser.h"
#include "gui/WindowMessages.h"
#include "gui/frmMain.h"
#include "gui/webengine/BrowserEngine.h"
#include "gui/webengine/TWebEngineBrowser.h"
#include "support/ShowMsg.h"
#include "support/Version.h"

#include <QApplication>

int main(int argc, char** argv) {
    linkvane::PrepareBrowserEngine(false);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Linkvane"));
    QApplication::setApplicationVersion(QString::fromLatin1(linkvane::ProgramVersion()));
    linkvane::SetApplicationTitle("Linkvane");
    linkvane::InstallWindowMessageHandler();
    linkvane::RegisterBrowserEngine();

    auto browser = std::make_unique<linkvane::TWebEngineBrowser>();
    QWidget* view = browser->CreateView(nullptr);
    linkvane::TMain_Frm window(std::move(browser), view, app.arguments().mid(1));
    window.show();
    return app.exec();
}
