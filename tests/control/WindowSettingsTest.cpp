// What the window keeps of its own between sessions.
#include "control/WindowSettings.h"

#include "testlib/TestUtil.h"

#include <gtest/gtest.h>

namespace linkvane {
namespace {

TEST(WindowSettingsTest, BrowserOptionsComeBackAsSavedAndDefaultsFillTheRest) {
    test::TempDir dir;
    const std::string file = dir.File("Window.ini");
    TWebBrowser::TSettings defaults;
    defaults.SettleMs = 300;
    // No file yet: the defaults.
    const TWebBrowser::TSettings none = LoadBrowserSettings(file, defaults);
    EXPECT_EQ(none.SettleMs, 300);
    EXPECT_TRUE(none.JavaScript);

    TWebBrowser::TSettings changed = defaults;
    changed.JavaScript = false;
    changed.Images = false;
    changed.UserAgent = QStringLiteral(" Agent/1.0 (x; y) ");
    changed.SettleMs = 0;
    changed.SettleMaxMs = 2500;
    changed.SettleTimerMs = 7;
    changed.Scroll = TScrollMode::Never;
    changed.RenderAhead = 0;
    dir.Write("Window.ini", "[Window]\r\nGeometry=AAEC\r\n");
    SaveBrowserSettings(file, changed);
    const TWebBrowser::TSettings back = LoadBrowserSettings(file, defaults);
    EXPECT_FALSE(back.JavaScript);
    EXPECT_FALSE(back.Images);
    EXPECT_EQ(back.UserAgent, changed.UserAgent);
    EXPECT_EQ(back.SettleMs, 0);
    EXPECT_EQ(back.SettleMaxMs, 2500);
    EXPECT_EQ(back.SettleTimerMs, 7);
    EXPECT_EQ(back.Scroll, TScrollMode::Never);
    EXPECT_EQ(back.RenderAhead, 0);
    // The window's lines stay.
    EXPECT_EQ(LoadWindowLayout(file).Geometry, QByteArray("\x00\x01\x02", 3));

    // A value that is no number keeps its default.
    dir.Write("Window.ini", "[Browser]\r\nSettleMs=soon\r\n");
    EXPECT_EQ(LoadBrowserSettings(file, defaults).SettleMs, 300);
    // Less than no page ahead is one page at a time.
    dir.Write("Window.ini", "[Browser]\r\nRenderAhead=-2\r\n");
    EXPECT_EQ(LoadBrowserSettings(file, defaults).RenderAhead, 0);
    // The old switch, when set, scrolls every page; a mode written since wins.
    const std::pair<const char*, TScrollMode> scrolls[] = {
        {"ScrollThrough=1\r\n", TScrollMode::Always},
        {"ScrollThrough=0\r\n", TScrollMode::Auto},
        {"ScrollThrough=1\r\nScroll=never\r\n", TScrollMode::Never},
        {"Scroll=sideways\r\n", TScrollMode::Auto},
    };
    for (const auto& [lines, mode] : scrolls) {
        dir.Write("Window.ini", std::string("[Browser]\r\n") + lines);
        EXPECT_EQ(LoadBrowserSettings(file, defaults).Scroll, mode) << lines;
    }
}

TEST(WindowSettingsTest, TheWindowLayoutComesBackAsSaved) {
    test::TempDir dir;
    const std::string file = dir.File("Window.ini");
    EXPECT_TRUE(LoadWindowLayout(file).Geometry.isEmpty());
    const TWindowLayout layout{QByteArray("geometry\0bytes", 14), QByteArray(1500, '\xff')};
    SaveWindowLayout(file, layout);
    const TWindowLayout back = LoadWindowLayout(file);
    EXPECT_EQ(back.Geometry, layout.Geometry);
    EXPECT_EQ(back.State, layout.State);
    // A folder that cannot be written says so.
    EXPECT_THROW(SaveWindowLayout(dir.File("no/Window.ini"), layout), std::exception);
}

} // namespace
} // namespace linkvane
