// Preparing the process for Qt WebEngine and registering the "browser" engine.
#include "gui/webengine/BrowserEngine.h"

#include "gui/webengine/TWebEngineBrowser.h"
#include "support/Exception.h"

#include <QByteArrayList>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>

#include <unistd.h>

namespace linkvane {
namespace {

/// Adds each flag to QTWEBENGINE_CHROMIUM_FLAGS unless it is there already.
void AddChromiumFlags(const QByteArrayList& Flags) {
    // Flags already in the variable are kept and new ones are appended space-separated, e.g.
    // "--foo" plus {"--foo", "--disable-gpu"} gives "--foo --disable-gpu".
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const QByteArrayList present = flags.split(' ');
    for (const QByteArray& flag : Flags) {
        if (present.contains(flag))
            continue;
        if (!flags.isEmpty())
            flags += ' ';
        flags += flag;
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

// The handler that was in place when QuietStartUpHandler was installed; messages that are not
// dropped are passed on to it.
QtMessageHandler g_previousHandler = nullptr;

/// Drops the notes Qt WebEngine and Qt print when the engine starts off
/// screen; they would only clutter the output of a command-line run.
void QuietStartUpHandler(QtMsgType Type, const QMessageLogContext& Context,
                         const QString& Message) {
    // Matched as prefixes, so any message that begins with one of these texts is dropped.
    static const char* const startUpNotes[] = {"Sandboxing disabled by user.",
                                               "No suitable graphics backend found",
                                               "QStandardPaths: XDG_RUNTIME_DIR not set"};
    for (const char* note : startUpNotes)
        if (Message.startsWith(QLatin1String(note)))
            return;
    g_previousHandler(Type, Context, Message);
}

} // namespace

void SwitchOffSandboxForRoot() {
    // An existing QTWEBENGINE_DISABLE_SANDBOX is left alone whatever its value, so the caller can
    // still decide.
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

void PrepareBrowserEngine(bool Headless) {
    SwitchOffSandboxForRoot();
    // Qt reads this attribute only if it is set before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QByteArrayList flags{"--disable-background-networking", "--disable-component-update"};
    if (Headless) {
        // An explicitly chosen platform wins over the off-screen default.
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        flags << "--disable-gpu";
        QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
        // The guard keeps a second headless call from installing the handler again, which would
        // make it pass messages on to itself.
        if (!g_previousHandler)
            g_previousHandler = qInstallMessageHandler(QuietStartUpHandler);
    }
    AddChromiumFlags(flags);
}

void RegisterBrowserEngine() {
    RegisterWebBrowserEngine(QStringLiteral("browser"), []() -> std::unique_ptr<TWebBrowser> {
        // QApplication derives from QGuiApplication, so either passes; a plain QCoreApplication,
        // or no application at all, fails the cast and makes creation throw.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            throw Exception("The browser engine needs a graphical application object");
        return std::make_unique<TWebEngineBrowser>();
    });
}

} // namespace linkvane
