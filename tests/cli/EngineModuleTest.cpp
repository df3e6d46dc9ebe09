// linkvane-cli as a process: it starts without Qt's graphical libraries and
// loads the browser engine only when asked for it.
#include "testlib/TestUtil.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace linkvane {
namespace {

QString Cli() {
    return QString::fromStdString(test::BinDir()) + QStringLiteral("/linkvane-cli");
}

TEST(EngineModuleTest, PlainCommandsNeedNoGraphicalLibraries) {
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {Cli()});
    // ldd lists the shared libraries the program needs at start. A module it loads later while
    // running is not listed.
    ASSERT_TRUE(ldd.waitForFinished(30000));
    const QString libraries = QString::fromLocal8Bit(ldd.readAllStandardOutput());
    ASSERT_TRUE(libraries.contains(QLatin1String("libQt6Core")));
    // Each name is checked as libQt6 followed by the name, for example libQt6Gui.
    for (const char* name : {"Gui", "Widgets", "Quick", "Qml", "WebEngine"})
        EXPECT_FALSE(libraries.contains(QLatin1String("libQt6") + QLatin1String(name)))
            << name << " in\n"
            << libraries.toStdString();
}

TEST(EngineModuleTest, AMissingModuleIsAnUnknownEngineNamingThePlacesLookedIn) {
    // A copy of the program in a folder without the module.
    QTemporaryDir dir;
    // The expected error names the module path in the copy's own folder, where no module exists.
    const QString copy = dir.filePath(QStringLiteral("linkvane-cli"));
    ASSERT_TRUE(QFile::copy(Cli(), copy));
    // Both ways of choosing the engine are tried: "--engine browser" with query and
    // "--engine=browser" with run.
    for (const QStringList& args :
         {QStringList{QStringLiteral("query"), QStringLiteral("--engine"),
                      QStringLiteral("browser"), QStringLiteral("page.html"), QStringLiteral("A")},
          QStringList{QStringLiteral("run"), QStringLiteral("--engine=browser"),
                      QStringLiteral("task.lvt")}}) {
        QProcess cli;
        cli.start(copy, args);
        ASSERT_TRUE(cli.waitForFinished(30000));
        EXPECT_EQ(cli.exitCode(), 1);
        const std::string err = cli.readAllStandardError().toStdString();
        // The message must start with the unknown-engine text and the first place looked in.
        EXPECT_EQ(
            err.rfind("Unknown browser engine: browser (looked for " +
                          dir.filePath(QStringLiteral("liblinkvane-webengine.so")).toStdString(),
                      0),
            0u)
            << err;
        EXPECT_NE(err.find("; it comes with the package linkvane: install that package"),
                  std::string::npos)
            << err;
    }
    // Everything else works without it.
    QProcess check;
    // The check command must still succeed with the copy, so only engine loading depends on the
    // module.
    check.start(copy, {QStringLiteral("check"), QStringLiteral("A")});
    ASSERT_TRUE(check.waitForFinished(30000));
    EXPECT_EQ(check.exitCode(), 0);
}

} // namespace
} // namespace linkvane
