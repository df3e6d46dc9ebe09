// A task whose paths are CSS selectors stores what the same task in NodePath stores.
#include "RunnerFixture.h"

namespace linkvane {
namespace {

TEST_F(RunnerTest, CssPathsStoreWhatTheirNodePathsStore) {
    const std::string card = "<div class=\"card\"><h3><a href=\"http://h/%1\">Item %1</a></h3>"
                             "<a href=\"http://h/buy\">Buy</a><span class=\"price\">%1 EUR</span>"
                             "</div>";
    // Each number in the list replaces %1 in one card, so {1, 2} yields two cards whose links end
    // in /1 and /2, texts read Item 1 and Item 2, and prices read 1 EUR and 2 EUR.
    const auto cards = [&card](std::initializer_list<int> Numbers) {
        std::string html;
        for (const int n : Numbers)
            html += QString::fromStdString(card).arg(n).toStdString();
        return html;
    };
    // The Buy anchor is not inside an h3, so neither link path selects it; the Next anchor is the
    // only child of its p, which the CSS next-page selector relies on.
    Page("p1.html", "<div>" + cards({1, 2}) + "</div><p><a href=\"p2.html\">Next</a></p>");
    Page("p2.html", cards({3}));
    const std::string expected = "http://h/1\tItem 1\t1 EUR\r\nhttp://h/2\tItem 2\t2 EUR\r\n"
                                 "http://h/3\tItem 3\t3 EUR\r\n";
    const std::map<std::string, std::string> nodePath = {
        {"LinkCollectionNodePath", "DIV(PosProperty('card')>0)"},
        {"LinkRelativeNodePath", "H3[1].A[1]"},
        {"ExtraDataRelativeNodePath", "SPAN[1#]"},
        {"NextPageNodePath", "A(PosText('Next')>0)[1#]"},
    };
    const std::map<std::string, std::string> css = {
        {"LinkCollectionNodePath", "css:div.card"},
        {"LinkRelativeNodePath", "css::scope > h3 > a"},
        {"ExtraDataRelativeNodePath", "css:.price"},
        {"NextPageNodePath", "css:p > a:only-child"},
    };
    // Both key sets run against the same pages and must produce the identical three records;
    // out.txt is deleted first so one run's output cannot carry into the next.
    for (const auto* keys : {&nodePath, &css}) {
        SCOPED_TRACE(keys->at("LinkCollectionNodePath"));
        std::remove(dir.File("out.txt").c_str());
        List(Url("p1.html"));
        std::map<std::string, std::string> task = *keys;
        task["LayoutType"] = "3";
        LoadTask(task);
        EXPECT_EQ(runner.Execute(), 3);
        EXPECT_EQ(Output(), expected);
    }
}

TEST_F(RunnerTest, CssPathThatDoesNotParseStopsTheRunWithItsKey) {
    List(Url("p1.html"));
    Page("p1.html", "<a href=\"http://h/1\">a</a>");
    // The error names the key and quotes the selector without its css: prefix.
    LoadTask({{"LinkRelativeNodePath", "css:a >"}});
    EXPECT_EQ(test::ErrorOf([&] { runner.Execute(); }),
              "LinkRelativeNodePath: CSS selector 'a >' is invalid at position 4: a selector is "
              "missing");
}

} // namespace
} // namespace linkvane
