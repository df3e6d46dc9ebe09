#pragma once
// The main window as the window's tests build it.

#include "browser/TStaticWebBrowser.h"
#include "gui/frmMain.h"
#include "gui/webengine/TWebEngineBrowser.h"
#include "support/HelpTools.h"
#include "support/ShowMsg.h"
#include "support/SystemTools.h"
#include "testlib/RecordingDesktop.h"
#include "testlib/RecordingHandler.h"
#include "testlib/TestUtil.h"

#include <QLatin1String>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace linkvane::test {

/// A test of the main window: the program folder (template, log, recent
/// files, window settings) is a fresh one of the test's, messages are
/// recorded instead of shown, and what the window would launch or open is
/// recorded instead of done. The user's config and state homes are
/// temporary folders of the whole test program (see main.cpp), so nothing a
/// window writes reaches the user's own. The window goes first, before the
/// test's own members (a server its page may still reach) and the folder.
class TWindowFixture : public ::testing::Test {
protected:
    TWindowFixture() { SetProgramDir(programDir.Path()); }
    ~TWindowFixture() override {
        window.reset();
        SetProgramDir("");
    }
    void TearDown() override { window.reset(); }

    /// The window over the static engine, started with Args (the command
    /// line without the program's name).
    TMain_Frm& Open(const QStringList& Args = {}) {
        window = std::make_unique<TMain_Frm>(std::make_unique<TStaticWebBrowser>(), nullptr, Args);
        return *window;
    }
    /// The window over the browser engine, its page shown in the window.
    TMain_Frm& OpenWithBrowserEngine(const QStringList& Args = {}) {
        auto browser = std::make_unique<TWebEngineBrowser>();
        QWidget* view = browser->CreateView(nullptr);
        window = std::make_unique<TMain_Frm>(std::move(browser), view, Args);
        return *window;
    }
    /// The window's child of that object name (null when there is none).
    template <typename T> T* Find(const char* Name) const {
        return window->findChild<T*>(QLatin1String(Name));
    }

    TempDir programDir;
    /// A folder for the test's pages, tasks and results.
    TempDir dir;
    std::shared_ptr<TRecordingHandler> messages = std::make_shared<TRecordingHandler>();
    TMessageHandlerScope messageScope{messages};
    std::shared_ptr<TRecordingDesktop> desktop = std::make_shared<TRecordingDesktop>();
    TDesktopScope desktopScope{desktop};
    std::unique_ptr<TMain_Frm> window;
};

} // namespace linkvane::test
