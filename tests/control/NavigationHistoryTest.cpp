// The address bar's history: pages as they finish loading, Back and
// Forward moving the place without cutting off what lies ahead.
#include "control/NavigationHistory.h"

#include <gtest/gtest.h>

namespace linkvane {
namespace {

TEST(NavigationHistoryTest, BackAndForwardMoveAndANewPageCutsOffWhatWasAhead) {
    TNavigationHistory h;
    EXPECT_FALSE(h.CanGoBack());
    EXPECT_FALSE(h.Back());
    for (const char* url : {"about:blank", "http://a/", "http://a/", "http://b/", "http://c/"})
        h.Visited(QString::fromLatin1(url));
    EXPECT_EQ(h.Current(), "http://c/");
    EXPECT_EQ(h.Back(), "http://b/");
    h.Visited("http://b/"); // the page Back asked for has loaded
    EXPECT_EQ(h.Back(), "http://a/");
    h.Visited("http://a/");
    EXPECT_FALSE(h.CanGoBack());
    EXPECT_TRUE(h.CanGoForward());
    EXPECT_EQ(h.Forward(), "http://b/");
    h.Visited("http://b/");
    EXPECT_TRUE(h.CanGoForward());
    // A page of its own (a link followed, an address typed) drops c.
    h.Visited("http://d/");
    EXPECT_FALSE(h.CanGoForward());
    EXPECT_EQ(h.Back(), "http://b/");
    h.Visited("http://b/");
    EXPECT_EQ(h.Back(), "http://a/");
}

TEST(NavigationHistoryTest, TheOldestPagesGoFirst) {
    TNavigationHistory h;
    for (int i = 0; i < TNavigationHistory::MaxPages + 5; ++i)
        h.Visited(QStringLiteral("http://h/%1").arg(i));
    int back = 0;
    QString last;
    while (const auto url = h.Back()) {
        last = *url;
        ++back;
    }
    EXPECT_EQ(back, TNavigationHistory::MaxPages - 1);
    EXPECT_EQ(last, "http://h/5");
}

} // namespace
} // namespace linkvane
