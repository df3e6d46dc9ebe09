// The engine registry: "static" and "browser", and loading the browser engine's module.
#include "browser/BrowserEngines.h"

#include "browser/TStaticWebBrowser.h"
#include "support/Exception.h"
#include "support/SystemTools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <map>

namespace linkvane {
namespace {

// A function-local static, built on the first call, so registration and lookup find the map ready
// in any order. It starts with "static" only; "browser" enters when the module's entry registers
// it.
std::map<QString, TWebBrowserFactory>& Engines() {
    static std::map<QString, TWebBrowserFactory> engines = {
        {QStringLiteral("static"), [] { return std::make_unique<TStaticWebBrowser>(); }},
    };
    return engines;
}

} // namespace

// A second registration under a name already present replaces the earlier factory.
void RegisterWebBrowserEngine(const QString& Name, TWebBrowserFactory Factory) {
    Engines()[Name] = std::move(Factory);
}

// Each call builds a new engine through the stored factory. A name that was never registered
// throws, with the name in the message.
std::unique_ptr<TWebBrowser> CreateWebBrowser(const QString& Name) {
    auto it = Engines().find(Name);
    if (it == Engines().end())
        throw Exception(FormatMessage("Unknown browser engine: %s", {Name.toStdString()}));
    return it->second();
}

// The names come out in the map's sorted order, so "browser" comes before "static".
QStringList WebBrowserEngineNames() {
    QStringList names;
    for (const auto& entry : Engines())
        names << entry.first;
    return names;
}

QStringList BrowserEngineModulePaths() {
    const QString exeDir = QString::fromStdString(ExecutableDir());
    const QString file = QString::fromLatin1(BrowserEngineModuleFile);
    return {QDir::cleanPath(exeDir + file),
            QDir::cleanPath(exeDir + QStringLiteral(LINKVANE_MODULE_DIR_FROM_BIN "/") + file)};
}

std::unique_ptr<QCoreApplication> StartBrowserEngineModule(int& argc, char** argv, bool Headless,
                                                           std::string& Error) {
    QStringList tried;
    QString reason;
    // A path that does not exist is skipped without recording a reason. So reason holds the
    // loader's message for the last file that exists but could not be loaded or lacks the entry.
    for (const QString& path : BrowserEngineModulePaths()) {
        tried << path;
        if (!QFileInfo::exists(path))
            continue;
        QLibrary module(path);
        auto entry =
            reinterpret_cast<TBrowserEngineModuleEntry>(module.resolve(BrowserEngineModuleEntry));
        if (!entry) {
            reason = module.errorString();
            continue;
        }
        // The module stays loaded for the life of the process (QLibrary
        // does not unload it when it goes away).
        return std::unique_ptr<QCoreApplication>(entry(&argc, argv, Headless ? 1 : 0));
    }
    // Every path tried is listed, whether or not it existed.
    Error = "Unknown browser engine: browser (looked for " +
            tried.join(QStringLiteral(", ")).toStdString() + ")";
    if (!reason.isEmpty())
        Error += ": " + reason.toStdString();
    else
        // Packaged, the module comes with the window's package only.
        Error += "; it comes with the package linkvane: install that package";
    return nullptr;
}

} // namespace linkvane
