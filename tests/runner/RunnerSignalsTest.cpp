/*
 * Tests TRunnerSignals, which attaches to a TURLExtractor and relays its On... callbacks as Qt
 * signals that any number of listeners can connect to. Each test builds local pages, a list and a
 * task through the RunnerTest fixture, attaches a signals object, connects lambdas, runs Execute
 * and compares what the listeners saw with the run's record count and output file. Together they
 * show that every listener hears each event in connection order with the runner as sender, that
 * CheckLinkValid listeners hand their edits on and can drop a link, that LinkStored carries the
 * stored values, and that hooks exist only while someone listens.
 */
#include "RunnerFixture.h"

#include "runner/RunnerSignals.h"

namespace linkvane {
namespace {

// Turns Qt text into std::string so log lines and expected values compare as plain strings in
// gtest.
std::string Text(const QString& s) {
    return s.toStdString();
}

// a.html leads by its "Next" link to a2.html, so entry 1 shows two pages and entry 2 shows one:
// three records, one per page.
TEST_F(RunnerTest, SignalsReachEveryListenerInTheOrderOfTheEvents) {
    Page("a.html", "<a href=\"http://h/1\">one</a><a href=\"a2.html\">Next</a>");
    Page("a2.html", "<a href=\"http://h/2\">two</a>");
    Page("b.html", "<a href=\"http://h/3\">three</a>");
    List(Url("a.html") + "\r\n" + Url("b.html") + "\r\n");
    LoadTask({{"NextPageNodeKeyword", "Next"}, {"LinkURL_Pattern", "http://h/*"}});
    TRunnerSignals events;
    events.Attach(runner);
    std::vector<std::string> log;
    // Two listeners, A and B, on each signal; `who` is captured by value because the loop variable
    // is gone by the time the run calls them.
    for (const std::string who : {"A", "B"}) {
        QObject::connect(&events, &TRunnerSignals::BeforeExectuteOneEntry,
                         [&, who](TURLExtractor* sender, const QString&, int no, int count) {
                             EXPECT_EQ(sender, &runner);
                             log.push_back(who + " before " + std::to_string(no) + "/" +
                                           std::to_string(count));
                         });
        QObject::connect(&events, &TRunnerSignals::LinkStored,
                         [&, who](TURLExtractor* sender, const TLinkRecord& link) {
                             EXPECT_EQ(sender, &runner);
                             log.push_back(who + " stored " + Text(link.LinkURL));
                         });
        QObject::connect(&events, &TRunnerSignals::ExtractedOnePage,
                         [&, who](TURLExtractor* sender, const QString& entry, int no, int,
                                  int next, int records) {
                             EXPECT_EQ(sender, &runner);
                             // The entry passed is the list line, not the page shown: a2.html,
                             // reached as a next page of entry 1, still reports a.html.
                             EXPECT_EQ(Text(entry), Url(no == 1 ? "a.html" : "b.html"));
                             log.push_back(who + " page " + std::to_string(no) + " " +
                                           std::to_string(next) + " " + std::to_string(records));
                         });
        QObject::connect(&events, &TRunnerSignals::AfterExectuteOneEntry,
                         [&, who](TURLExtractor* sender, const QString&, int no, int) {
                             EXPECT_EQ(sender, &runner);
                             log.push_back(who + " after " + std::to_string(no));
                         });
    }
    // The log shows each event reaching A and then B before the next event starts; the middle
    // number of "page" lines is the next-page index (a.html is 0, a2.html is 1).
    EXPECT_EQ(runner.Execute(), 3);
    const std::vector<std::string> expected = {
        "A before 1/2", "B before 1/2", "A stored http://h/1", "B stored http://h/1",
        "A page 1 0 1", "B page 1 0 1", "A stored http://h/2", "B stored http://h/2",
        "A page 1 1 1", "B page 1 1 1", "A after 1",           "B after 1",
        "A before 2/2", "B before 2/2", "A stored http://h/3", "B stored http://h/3",
        "A page 2 0 1", "B page 2 0 1", "A after 2",           "B after 2",
    };
    EXPECT_EQ(log, expected);
}

// Three links and two CheckLinkValid listeners: the first appends "#x" and upper-cases the text,
// the second drops the link whose text became "TWO".
TEST_F(RunnerTest, CheckLinkValidListenersRewriteInTurnAndDrop) {
    Page("p.html", "<a href=\"http://h/1\">one</a><a href=\"http://h/2\">two</a>"
                   "<a href=\"http://h/3\">three</a>");
    List(Url("p.html"));
    LoadTask({{"LayoutType", "3"}});
    TRunnerSignals events;
    events.Attach(runner);
    QObject::connect(&events, &TRunnerSignals::CheckLinkValid,
                     [](TURLExtractor*, QString& url, QString& text, bool&) {
                         url += QStringLiteral("#x");
                         text = text.toUpper();
                     });
    // The second listener sees what the first left.
    QObject::connect(&events, &TRunnerSignals::CheckLinkValid,
                     [](TURLExtractor*, QString& url, QString& text, bool& valid) {
                         EXPECT_TRUE(url.endsWith(QStringLiteral("#x")));
                         if (text == QStringLiteral("TWO")) {
                             valid = false;
                         }
                     });
    // One, two and three minus the dropped "TWO" gives 2 records, written with the first
    // listener's edits.
    EXPECT_EQ(runner.Execute(), 2);
    EXPECT_EQ(Output(), "http://h/1#x\tONE\r\nhttp://h/3#x\tTHREE\r\n");
}

// Of six rows only keep/1 "One" and keep/4 "Four" survive: "Again" repeats keep/1, "Other" misses
// the pattern, "x" is shorter than 2, and "Dropped" is refused by the listener.
TEST_F(RunnerTest, LinkStoredOncePerStoredLinkWithTheStoredValues) {
    Page("p.html", "<table>"
                   "<tr><td><a href=\"http://h/keep/1\">One</a></td><td>x1</td></tr>"
                   "<tr><td><a href=\"http://h/keep/1\">Again</a></td><td>x2</td></tr>"
                   "<tr><td><a href=\"http://h/other\">Other</a></td><td>x3</td></tr>"
                   "<tr><td><a href=\"http://h/keep/2\">x</a></td><td>x4</td></tr>"
                   "<tr><td><a href=\"http://h/keep/3\">Dropped</a></td><td>x5</td></tr>"
                   "<tr><td><a href=\"http://h/keep/4?id=7&amp;s=1\">Four</a></td><td></td></tr>"
                   "</table>");
    List(Url("p.html") + "\r\n.\r\n");
    LoadTask({{"ExtraDataRelativeNodePath", "PARENTNODE('TR').TD[2]"},
              {"LinkURL_Pattern", "http://h/keep/*"},
              {"LinkText_Length_Min", "2"},
              {"URLDataPattern", "keep/*"},
              {"LayoutType", "3"}});
    TRunnerSignals events;
    events.Attach(runner);
    QObject::connect(&events, &TRunnerSignals::CheckLinkValid,
                     [](TURLExtractor*, QString&, QString& text, bool& valid) {
                         // Setting valid outright also passes every other link, since the runner's
                         // own filters have already run.
                         valid = text != QStringLiteral("Dropped");
                     });
    std::vector<std::string> stored;
    QObject::connect(
        &events, &TRunnerSignals::LinkStored, [&](TURLExtractor*, const TLinkRecord& link) {
            stored.push_back(Text(link.PageURL) + " | " + Text(link.LinkURL) + " | " +
                             Text(link.LinkText) + " | " + Text(link.ExtraData) + " | " +
                             std::to_string(link.PageLevel) + " " + std::to_string(link.ParentID));
        });
    // The second entry (".") shows the same page again: duplicates count per page.
    EXPECT_EQ(runner.Execute(), 4);
    const std::string page = Url("p.html");
    const std::vector<std::string> once = {
        page + " | 1 | One | x1 | 1 0",
        page + " | 4?id=7&s=1 | Four |  | 1 0",
    };
    std::vector<std::string> expected = once;
    expected.insert(expected.end(), once.begin(), once.end());
    EXPECT_EQ(stored, expected);
    // Layout 3 is URL, text and extra data separated by tabs; an empty extra adds no trailing tab.
    const std::string lines = "1\tOne\tx1\r\n4?id=7&s=1\tFour\r\n";
    EXPECT_EQ(Output(), lines + lines);
}

TEST_F(RunnerTest, SignalEventsAreInstalledWhileHeardAndTakenBackAtTheEnd) {
    Page("p.html", "<a href=\"http://h/1\">one</a>");
    List(Url("p.html") + "\r\n" + Url("p.html") + "\r\n");
    LoadTask({});
    // A hook that fails if called: Attach must clear it, and nothing may put it back once the
    // signals object is gone, or the last Execute fails.
    runner.OnLinkStored = [](TURLExtractor*, const TLinkRecord&) { FAIL() << "replaced"; };
    int stored = 0;
    {
        TRunnerSignals events;
        events.Attach(runner);
        // Nobody listens yet: the runner does no work for these.
        EXPECT_FALSE(runner.OnLinkStored);
        EXPECT_FALSE(runner.OnCheckLinkValid);
        // A listener that joins during the run hears from then on.
        QObject::connect(&events, &TRunnerSignals::BeforeExectuteOneEntry,
                         [&](TURLExtractor*, const QString&, int no, int) {
                             // Connected while entry 2 is starting, so only entry 2's one stored
                             // link is counted, not entry 1's.
                             if (no == 2) {
                                 QObject::connect(
                                     &events, &TRunnerSignals::LinkStored,
                                     [&](TURLExtractor*, const TLinkRecord&) { ++stored; });
                             }
                         });
        EXPECT_EQ(runner.Execute(), 2);
        EXPECT_EQ(stored, 1);
        EXPECT_FALSE(runner.OnCheckLinkValid);
    }
    EXPECT_FALSE(runner.OnBeforeExectuteOneEntry);
    EXPECT_FALSE(runner.OnLinkStored);
    // With every hook removed the runner still stores both links.
    EXPECT_EQ(runner.Execute(), 2);
}

} // namespace
} // namespace linkvane
