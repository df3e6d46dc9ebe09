// The runner over local pages: its events, filters, layouts, next pages, pause and stop.
#include "RunnerFixture.h"
#include "testlib/FastClock.h"

#include "runner/LinkFilter.h"
#include "support/Exception.h"

#include <QTimer>
#include <cstdio>

namespace linkvane {
namespace {

TEST_F(RunnerTest, EmptyListRaisesNoEventAndStops) {
    List("");
    LoadTask({});
    int entries = 0;
    events.BeforeExectuteOneEntry = [&](const QString&, int, int) { ++entries; };
    // With no entries Execute returns 0 before any per-entry event and leaves the runner Stopped.
    EXPECT_EQ(runner.Execute(), 0);
    EXPECT_EQ(entries, 0);
    EXPECT_EQ(runner.RunState(), TRunState::Stopped);
    EXPECT_EQ(Output(), ""); // created empty by the run
}

TEST_F(RunnerTest, EventsInOrderWithTheirNumbersAndDotEntries) {
    Page("a.html", "<a href=\"x1.html\">one</a><a href=\"x2.html\">two</a>");
    Page("b.html", "<a href=\"y.html\">three</a>");
    // Four entries: a.html, ".", an empty line and b.html, so the count passed to every event is
    // 4.
    List(Url("a.html") + "\r\n.\r\n\r\n" + Url("b.html") + "\r\n");
    LoadTask({{"LayoutType", "1"}});
    std::vector<std::string> log;
    events.BeforeExectuteOneEntry = [&](const QString& e, int no, int count) {
        log.push_back("before " + e.toStdString() + " " + std::to_string(no) + "/" +
                      std::to_string(count));
    };
    events.ExtractedOnePage = [&](const QString&, int no, int, int next, int records) {
        log.push_back("page " + std::to_string(no) + " " + std::to_string(next) + " " +
                      std::to_string(records));
    };
    events.AfterExectuteOneEntry = [&](const QString&, int no, int) {
        log.push_back("after " + std::to_string(no));
    };
    // a.html gives 2 links, "." gives the same 2 again, the empty entry none and b.html 1.
    EXPECT_EQ(runner.Execute(), 2 + 2 + 1);
    const std::vector<std::string> expected = {
        "before " + Url("a.html") + " 1/4",
        "page 1 0 2",
        "after 1",
        // "." extracts the page already shown
        "before . 2/4",
        "page 2 0 2",
        "after 2",
        // an empty line is the entry prefix + suffix (here: nothing), which
        // shows a page without links
        "before  3/4",
        "page 3 0 0",
        "after 3",
        "before " + Url("b.html") + " 4/4",
        "page 4 0 1",
        "after 4",
    };
    EXPECT_EQ(log, expected);
    // Layout 1 writes one address per line; relative hrefs such as x1.html resolve against the
    // folder of the page.
    EXPECT_EQ(Output(), "file://" + dir.File("x1.html") + "\r\nfile://" + dir.File("x2.html") +
                            "\r\nfile://" + dir.File("x1.html") + "\r\nfile://" +
                            dir.File("x2.html") + "\r\nfile://" + dir.File("y.html") + "\r\n");
}

TEST_F(RunnerTest, FiltersInOrderAndDuplicatesPerPage) {
    Page("p.html",
         "<a href=\"http://h/keep/1\">Keep one</a>"
         "<a href=\"HTTP://H/KEEP/1\">Keep upper duplicate</a>"
         "<a href=\"http://h/keep/2\">x</a>"              // text too short
         "<a href=\"http://h/keep/2\">Keep two</a>"       // same address, passes now
         "<a href=\"http://h/other/3\">Keep three</a>"    // not in the mask
         "<a href=\"http://h/keep/skip\">Keep skip</a>"   // URL exclude
         "<a href=\"http://h/keep/4\">keep lower</a>"     // text include is case sensitive
         "<a href=\"http://h/keep/5\">Keep Sponsored</a>" // text exclude
         "<a href=\"\">Keep empty</a>"                    // resolves to the page itself
         "<a>Keep no href</a>");
    // Each link is annotated with the filter that stops it; keep/2 is stored by its second link
    // because the short-text one before it was never stored.
    List(Url("p.html"));
    LoadTask({{"LinkURL_Pattern", "http://h/*"},
              {"LinkURL_Keywords_Include", "keep;KEEP;p.html"},
              {"LinkURL_Keywords_Exclude", "skip"},
              {"LinkText_Keywords_Include", "Keep"},
              {"LinkText_Keywords_Exclude", "Sponsored"},
              {"LinkText_Length_Min", "2"},
              {"LayoutType", "3"}});
    // The empty href still ends up unstored although "p.html" is among the URL keywords.
    EXPECT_EQ(runner.Execute(), 2);
    EXPECT_EQ(Output(), "http://h/keep/1\tKeep one\r\nhttp://h/keep/2\tKeep two\r\n");
}

TEST_F(RunnerTest, EveryLayoutByteForByte) {
    Page("p.html", "<table><tr><td><a href=\"http://h/1\">One\r\nline</a></td><td>extra 1</td></tr>"
                   "<tr><td><a href=\"http://h/2\">Two</a></td><td></td></tr></table>");
    const std::string src = Url("p.html");
    // Each case names a layout, the expected out.txt and the expected out_URL.txt; only layout 5
    // splits text and addresses across the two files.
    const struct {
        const char* layout;
        std::string main;
        std::string second;
    } cases[] = {
        {"1", "http://h/1\textra 1\r\nhttp://h/2\r\n", ""},
        {"2", "One line\textra 1\r\nTwo\r\n", ""},
        {"3", "http://h/1\tOne line\textra 1\r\nhttp://h/2\tTwo\r\n", ""},
        {"4", "One line\thttp://h/1\textra 1\r\nTwo\thttp://h/2\r\n", ""},
        {"5", "One line\textra 1\r\nTwo\r\n", "http://h/1\r\nhttp://h/2\r\n"},
        {"6", src + "\thttp://h/1\textra 1\r\n" + src + "\thttp://h/2\r\n", ""},
        {"9", "\textra 1\r\n\r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        // Runs append to these files, so both are removed before each case to keep an earlier
        // layout's lines out.
        std::remove(dir.File("out.txt").c_str());
        std::remove(dir.File("out_URL.txt").c_str());
        List(src);
        LoadTask(
            {{"LayoutType", c.layout}, {"ExtraDataRelativeNodePath", "PARENTNODE('TR').TD[2]"}});
        runner.Execute();
        // The line break inside "One\r\nline" comes out as a single space in every layout that
        // writes text.
        EXPECT_EQ(Output(), c.main);
        EXPECT_EQ(test::ReadFileBytes(dir.File("out_URL.txt")), c.second);
    }
}

TEST_F(RunnerTest, NextPagesUntilNoLinkAndSecondRunAppends) {
    Page("p1.html", "<a href=\"http://h/1\">a</a><a href=\"p2.html\">Next</a>");
    Page("p2.html", "<a href=\"http://h/2\">b</a><a href=\"p3.html\">Next</a>");
    Page("p3.html", "<a href=\"http://h/3\">c</a>");
    List(Url("p1.html"));
    LoadTask(
        {{"NextPageNodeKeyword", "Next"}, {"LinkURL_Pattern", "http://h/*"}, {"LayoutType", "6"}});
    std::vector<int> pages;
    events.ExtractedOnePage = [&](const QString&, int, int, int next, int) {
        pages.push_back(next);
    };
    EXPECT_EQ(runner.Execute(), 3);
    // p1 is next index 0, p2 is 1, p3 is 2; p3 has no "Next" link, which ends the entry.
    EXPECT_EQ(pages, (std::vector<int>{0, 1, 2}));
    const std::string once = Url("p1.html") + "\thttp://h/1\r\n" + Url("p2.html") +
                             "\thttp://h/2\r\n" + Url("p3.html") + "\thttp://h/3\r\n";
    EXPECT_EQ(Output(), once);

    pages.clear();
    EXPECT_EQ(runner.Execute(), 3);
    // The second run appends to out.txt rather than replacing it.
    EXPECT_EQ(Output(), once + once);
}

TEST_F(RunnerTest, NextLinkToTheSamePageEndsTheSequence) {
    Page("self.html", "<a href=\"http://h/1\">a</a><a href=\"self.html\">Next</a>");
    List(Url("self.html"));
    LoadTask({{"NextPageNodeKeyword", "Next"}, {"LinkURL_Pattern", "http://h/*"}});
    int pages = 0;
    events.ExtractedOnePage = [&](const QString&, int, int, int, int) { ++pages; };
    // A "Next" link back to the page just shown is not followed, so only one page is extracted.
    EXPECT_EQ(runner.Execute(), 1);
    EXPECT_EQ(pages, 1);
}

TEST_F(RunnerTest, PauseAndStopFromEventHandlers) {
    Page("a.html", "<a href=\"http://h/a\">a</a>");
    List(Url("a.html") + "\n" + Url("a.html") + "\n" + Url("a.html") + "\n");
    LoadTask({});
    std::vector<int> visited;
    events.BeforeExectuteOneEntry = [&](const QString&, int no, int) { visited.push_back(no); };
    // Continue arrives while the run waits in its stop check: at its first sleep there.
    test::TFastClock clock;
    bool paused = false;
    // The fast clock calls this at each sleep; while the run is Paused after entry 1, the first
    // sleep continues it.
    clock.OnSleep = [&] {
        if (paused && runner.RunState() == TRunState::Paused) {
            paused = false;
            runner.Continue();
        }
    };
    // Pause after entry 1 and Stop after entry 2, so entry 3 of the three identical lines never
    // starts.
    events.AfterExectuteOneEntry = [&](const QString&, int no, int) {
        if (no == 1) {
            runner.Pause();
            paused = true;
        } else if (no == 2) {
            runner.Stop();
        }
    };
    EXPECT_EQ(runner.Execute(), 2);
    EXPECT_EQ(visited, (std::vector<int>{1, 2}));
    EXPECT_EQ(runner.RunState(), TRunState::Stopped);
}

TEST_F(RunnerTest, TwoTasksInARowDoNotShareFilters) {
    Page("p.html", "<a href=\"http://h/a.pdf\">PDF file</a><a href=\"http://h/b.html\">Page</a>");
    List(Url("p.html"));
    LoadTask({{"LinkURL_Pattern", "*.pdf"}, {"LinkText_Keywords_Include", "PDF"}});
    EXPECT_EQ(runner.Execute(), 1);
    std::remove(dir.File("out.txt").c_str());
    LoadTask({});
    // With default keys both links pass: the first task's "*.pdf" pattern and "PDF" keyword did
    // not carry over.
    EXPECT_EQ(runner.Execute(), 2);
}

TEST_F(RunnerTest, URLDataPatternCutsTheAddress) {
    Page("p.html", "<a href=\"http://h/item?id=7&x=1\">seven</a>"
                   "<a href=\"http://h/none\">none 1</a><a href=\"http://h/none2\">none 2</a>");
    List(Url("p.html"));
    LoadTask({{"URLDataPattern", "id=*&"}, {"LayoutType", "3"}});
    // "id=*&" keeps "7" from the first address; h/none, which has no match, is stored with an
    // empty address field.
    EXPECT_EQ(runner.Execute(), 2);
    EXPECT_EQ(Output(), "7\tseven\r\n\tnone 1\r\n");
}

TEST_F(RunnerTest, RunErrorsEndTheRunWithTheirMessages) {
    // The list file is missing, so Execute throws with the file's full path and the system's
    // reason.
    LoadTask({{"URLMidListFileName", "missing.txt"}});
    EXPECT_EQ(test::ErrorOf([&] { runner.Execute(); }),
              "Cannot open file \"" + dir.File("missing.txt") + "\". No such file or directory");
    EXPECT_EQ(runner.RunState(), TRunState::Stopped); // the list file is read before the run starts

    List(Url("p.html"));
    LoadTask({{"OutputTextFileName", ""}});
    // An empty output file name throws before any page is shown.
    EXPECT_THROW(runner.Execute(), Exception);

    LoadTask({{"LinkURL_Pattern", "[z-"}});
    // "[z-" is not a valid link pattern, so Execute throws.
    EXPECT_THROW(runner.Execute(), Exception);

    // An error after the run began ends it where it stands: here the link
    // table a task without a connection file cannot open.
    LoadTask({{"InputType", "2"}});
    EXPECT_EQ(test::ErrorOf([&] { runner.Execute(); }),
              "Provider cannot be found. It may not be properly installed.");
    EXPECT_EQ(runner.RunState(), TRunState::Running);
}

TEST_F(RunnerTest, CheckLinkValidRewritesOrDrops) {
    Page("p.html", "<a href=\"http://h/1\">one</a><a href=\"http://h/2\">two</a>");
    List(Url("p.html"));
    LoadTask({{"LayoutType", "3"}});
    // The hook may edit url and text even while dropping the link.
    events.CheckLinkValid = [](QString& url, QString& text, bool& valid) {
        if (text == QStringLiteral("two")) {
            valid = false;
        }
        url += QStringLiteral("#x");
        text = text.toUpper();
    };
    EXPECT_EQ(runner.Execute(), 1);
    // Only "one" is written, carrying both edits; "two" was dropped after being edited.
    EXPECT_EQ(Output(), "http://h/1#x\tONE\r\n");
}

TEST_F(RunnerTest, PostEntriesReachTheTargetWithPrefixAndSuffix) {
    server.Server().Post("/search", [](const httplib::Request& req, httplib::Response& res) {
        // The server echoes the request body into the one link it returns, so each entry gives one
        // record.
        res.set_content("<a href=\"http://h/" + req.body + "\">hit</a>", "text/html");
    });
    server.Start();
    List("one\r\ntwo words\r\n");
    // InputType 3 posts each list line, wrapped in URLPrefix and URLSuffix, as the body to
    // PostTargetURL.
    LoadTask({{"InputType", "3"},
              {"PostTargetURL", server.Url("/search")},
              {"URLPrefix", "q="},
              {"URLSuffix", "&page=1"}});
    std::vector<std::pair<int, int>> numbers;
    events.BeforeExectuteOneEntry = [&](const QString&, int no, int count) {
        numbers.emplace_back(no, count);
    };
    EXPECT_EQ(runner.Execute(), 2);
    EXPECT_EQ(numbers, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Body, "q=one&page=1");
    // The body is sent as given: the space in "two words" is not encoded.
    EXPECT_EQ(requests[1].Body, "q=two words&page=1");
    EXPECT_EQ(requests[1].Header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST(RunnerKeywordTest, ContainsAnyKeyword) {
    // No keywords means no restriction, so the answer is true.
    EXPECT_TRUE(TLinkFilter::ContainsAnyKeyword("abc", {}));
    EXPECT_TRUE(TLinkFilter::ContainsAnyKeyword("abc", {"x", "b"}));
    // The match is case sensitive: "B" is not found in "abc".
    EXPECT_FALSE(TLinkFilter::ContainsAnyKeyword("abc", {"B"}));
    // An empty keyword matches nothing, so a list holding only "" gives false.
    EXPECT_FALSE(TLinkFilter::ContainsAnyKeyword("abc", {""}));
}

} // namespace
} // namespace linkvane
