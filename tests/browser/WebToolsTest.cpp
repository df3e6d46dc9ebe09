/*
 * Exercises the page-wait loop, the timed wait helpers, posting navigations, a browser command,
 * and DOM helpers, all without real time or a real engine. The fixture installs TFakeClock through
 * SetWaitClock before each test and removes it afterwards, restoring the saved page-wait settings
 * because tests change them. The clock's OnPump hook is where cases flip TFakeBrowser to complete,
 * either at a poll count or at a virtual time. TFakeBrowser records the arguments of its last
 * navigation and command so tests can compare them.
 */
#include "browser/WebTools.h"
#include "browser/PageWaitSettings.h"
#include "browser/TWebBrowser.h"

#include <gtest/gtest.h>

#include <functional>

namespace linkvane {
namespace {

/// Virtual time: sleeping advances it, nothing really waits.
class TFakeClock final : public TWaitClock {
public:
    // Tests change the browser's state only inside OnPump, so the code under test sees a change
    // only after it pumps.
    void Pump() override {
        ++Pumps;
        if (OnPump)
            OnPump();
    }
    // Only 20 ms sleeps count as polls, so other sleeps, such as the minimum wait, advance time
    // without raising Polls.
    void Sleep(int32_t Milliseconds) override {
        Now += Milliseconds;
        if (Milliseconds == 20)
            ++Polls;
    }
    int64_t MonotonicMs() override { return Now; }
    // Counted separately from polls, so a test can tell which waiting path ran.
    void WaitForEvents(int32_t Milliseconds) override {
        Now += Milliseconds;
        ++EventWaits;
    }

    // Starts on a whole second (1000.000 s), so the whole-second counts in the tests begin at a
    // boundary.
    int64_t Now = 1000000;
    int Polls = 0;
    int EventWaits = 0;
    int Pumps = 0;
    // Empty by default; tests assign a lambda capturing their case and the fixture by reference.
    std::function<void()> OnPump;
};

/// A browser whose state the test sets; it records what it is asked to do.
class TFakeBrowser final : public TWebBrowser {
public:
    // Goes through Navigate2 with zero flags and empty extras, so both calls record the same way
    // and count once.
    void Navigate(const QString& URL) override { Navigate2(URL, 0, {}, {}, {}); }
    void Navigate2(const QString& URL, int32_t Flags, const QString& Frame,
                   const QByteArray& PostData, const QString& Headers) override {
        LastURL = URL;
        LastFlags = Flags;
        LastFrame = Frame;
        LastPostData = PostData;
        LastHeaders = Headers;
        ++Navigations;
    }
    // Stopping leaves the page complete and idle, so a loop that stops on time-out then sees a
    // finished page; Stops lets cases check whether that happened.
    void Stop() override {
        ++Stops;
        State = ReadyStateComplete;
        IsBusy = false;
    }
    bool Busy() const override { return IsBusy; }
    int32_t ReadyState() const override { return State; }
    QString LocationURL() const override { return {}; }
    TNode Document() const override { return Doc; }
    QString EngineName() const override { return QStringLiteral("fake"); }
    // Records the command id and reports success regardless of it.
    bool ExecCommand(int32_t CommandId) override {
        LastCommand = CommandId;
        return true;
    }
    TCapabilities Capabilities() const override { return Caps; }
    // Writes LastURL, the same field Navigate2 uses, but does not count a navigation.
    void ShowRefusedLoad(const QString& URL, const QString&, const QString&) override {
        LastURL = URL;
    }

    // Default capabilities select the polling path; StillPageWaitTest turns on PagesStayAsLoaded.
    TCapabilities Caps;
    bool IsBusy = false;
    int32_t State = ReadyStateComplete;
    TNode Doc;
    QString LastURL, LastFrame, LastHeaders;
    QByteArray LastPostData;
    // Stays -1 until Navigate2 runs, distinct from every flag value the cases expect.
    int32_t LastFlags = -1;
    int32_t LastCommand = 0;
    int Navigations = 0;
    int Stops = 0;
};

class WebToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before any test changes the settings, so TearDown can put them back.
        m_saved = PageWaitSettings();
        SetWaitClock(&Clock);
    }
    void TearDown() override {
        // Unhooked first, since Clock is a member and is destroyed with the fixture.
        SetWaitClock(nullptr);
        SetPageWaitSettings(m_saved.MinRepeatTimes, m_saved.MinWaitSeconds, m_saved.MaxWaitSeconds);
    }
    TFakeClock Clock;
    TFakeBrowser Browser;

private:
    TPageWaitSettings m_saved;
};

// MinWait and MaxWait are passed to WaitPageReady. SettingMinWait and SettingMaxWait go to
// SetPageWaitSettings, and CompleteAtPoll is the poll count at which the hook completes the page.
struct TWaitCase {
    const char* Name;
    int32_t MinRepeatTimes;
    int32_t MinWait, MaxWait; // arguments
    int32_t SettingMinWait, SettingMaxWait;
    bool Busy;
    int32_t State;
    int CompleteAtPoll; // 0: the state never changes
    bool Expected;
    int ExpectedPolls;
    int ExpectedStops;
};

class WaitPageReadyTest : public WebToolsTest, public ::testing::WithParamInterface<TWaitCase> {};

TEST_P(WaitPageReadyTest, AnswersAtTheRightPoll) {
    const TWaitCase& c = GetParam();
    SetPageWaitSettings(c.MinRepeatTimes, c.SettingMinWait, c.SettingMaxWait);
    Browser.IsBusy = c.Busy;
    Browser.State = c.State;
    // Runs on every pump; once Polls reaches CompleteAtPoll the page is complete and idle.
    // CompletesLaterThanTheRepeats flips at poll 50 and expects 51 polls.
    Clock.OnPump = [&] {
        if (c.CompleteAtPoll > 0 && Clock.Polls >= c.CompleteAtPoll) {
            Browser.State = TWebBrowser::ReadyStateComplete;
            Browser.IsBusy = false;
        }
    };
    EXPECT_EQ(WaitPageReady(Browser, c.MinWait, c.MaxWait), c.Expected);
    EXPECT_EQ(Clock.Polls, c.ExpectedPolls);
    EXPECT_EQ(Browser.Stops, c.ExpectedStops);
}

// Polls are 20 ms each, so 4550 polls are 91000 ms: with MaxWait -1 the setting of 90 applies, and
// the time-out comes after more than 90 whole seconds. MaxWait 3 ends at poll 200 (4000 ms), while
// MaxWait 0 and -5 end at poll 101, as does the idle-but-loading case.
const TWaitCase kWaitCases[] = {
    // name, MinRepeatTimes, MinWait, MaxWait, setting min, setting max, busy, state,
    // complete at poll, result, polls, stops
    {"CompleteAtOnceWithoutRepeats", 0, -1, -1, 0, 90, false, 4, 0, true, 1, 0},
    {"CompleteNeeds201PollsAt200", 200, -1, -1, 0, 90, false, 4, 0, true, 201, 0},
    {"CompletesLaterThanTheRepeats", 5, -1, -1, 0, 90, true, 1, 50, true, 51, 0},
    {"NeverCompletesStoppedAtPoll101", 200, -1, 0, 0, 90, true, 1, 0, true, 101, 1},
    {"IdleButLoadingFailsAtPoll101", 200, -1, -1, 0, 90, false, 1, 0, false, 101, 0},
    {"IdleButLoadingIgnoredBefore101", 10, -1, -1, 0, 90, false, 1, 60, true, 61, 0},
    {"TimeOutAfter91WholeSeconds", 200, -1, -1, 0, 90, true, 1, 0, true, 4550, 1},
    {"OtherNegativeMaxWaitTimesOutAt101", 200, -1, -5, 0, 90, true, 1, 0, true, 101, 1},
    {"MaxWaitFromTheArgument", 200, -1, 3, 0, 90, true, 1, 0, true, 200, 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, WaitPageReadyTest, ::testing::ValuesIn(kWaitCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(WebToolsTest, MinimumWaitComesBeforeThePollsAndTheTimeOutCountsFromItsEnd) {
    // Arguments are repeats 200, minimum wait 2 s and maximum wait 1 s; the page stays busy and
    // loading throughout.
    SetPageWaitSettings(200, 2, 1);
    Browser.IsBusy = true;
    Browser.State = TWebBrowser::ReadyStateLoading;
    const int64_t start = Clock.Now;
    EXPECT_TRUE(WaitPageReady(Browser, -1, -1));
    // Two whole seconds (between 1 and 2 s from a start at 1000.000 s: 2 s),
    // then polls until more than one whole second: poll 101 is at 2.02 s.
    EXPECT_EQ(Clock.Polls, 101);
    // At least the 2000 ms minimum wait plus 101 polls of 20 ms, i.e. 4020 ms.
    EXPECT_GE(Clock.Now - start, 2000 + 101 * 20);
    EXPECT_EQ(Browser.Stops, 1);
}

// A page that stays as loaded is accepted as soon as it is complete, without
// sleeping, but only with no repeats and no minimum wait; the polls' checks
// keep their times.
struct TStillPageCase {
    const char* Name;
    int32_t MinRepeatTimes, SettingMinWait, MaxWait;
    bool Busy;
    int32_t State;
    int64_t CompleteAtMs; // 0: never
    bool Expected;
    int Polls;       // 20 ms polls slept
    // A time window rather than an exact value, because this path waits for events whose lengths
    // the cases do not fix.
    int64_t MinTime; // least virtual time passed
    int64_t MaxTime;
    int Stops;
};

class StillPageWaitTest : public WebToolsTest,
                          public ::testing::WithParamInterface<TStillPageCase> {};

TEST_P(StillPageWaitTest, AcceptsCompletePagesAtOnce) {
    const TStillPageCase& c = GetParam();
    // This capability selects the path that accepts a complete page without sleeping; the
    // setting's maximum wait is fixed at 90 and the case's MaxWait is the argument.
    Browser.Caps.PagesStayAsLoaded = true;
    SetPageWaitSettings(c.MinRepeatTimes, c.SettingMinWait, 90);
    Browser.IsBusy = c.Busy;
    Browser.State = c.State;
    const int64_t start = Clock.Now;
    // Triggers on elapsed virtual time rather than on polls, because this path may not poll at
    // all.
    Clock.OnPump = [&] {
        if (c.CompleteAtMs > 0 && Clock.Now - start >= c.CompleteAtMs) {
            Browser.State = TWebBrowser::ReadyStateComplete;
            Browser.IsBusy = false;
        }
    };
    EXPECT_EQ(WaitPageReady(Browser, -1, c.MaxWait), c.Expected);
    EXPECT_EQ(Clock.Polls, c.Polls);
    EXPECT_GE(Clock.Now - start, c.MinTime);
    EXPECT_LE(Clock.Now - start, c.MaxTime);
    EXPECT_EQ(Browser.Stops, c.Stops);
}

// CompleteWhileWaiting completes at 100 ms and expects 0 polls and 100 to 120 ms. Once repeats or
// a minimum wait are set, 20 ms polls come back: one repeat gives 2 polls and exactly 50 ms.
const TStillPageCase kStillPageCases[] = {
    // name, repeats, setting min wait, max wait, busy, state, complete at ms, result, polls,
    // time from, time to, stops
    {"CompleteAtOnce", 0, 0, 90, false, 4, 0, true, 0, 0, 0, 0},
    {"CompleteWhileWaiting", 0, 0, 90, true, 1, 100, true, 0, 100, 120, 0},
    {"IdleButLoadingFailsAfterTwoSeconds", 0, 0, 90, false, 1, 0, false, 0, 2000, 2020, 0},
    {"NeverCompletesStoppedAtTheTimeOut", 0, 0, 1, true, 1, 0, true, 0, 2000, 2100, 1},
    {"RepeatsKeepThePolls", 1, 0, 90, false, 4, 0, true, 2, 50, 50, 0},
    {"MinimumWaitKeepsThePolls", 0, 1, 90, false, 4, 0, true, 1, 30, 1030, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, StillPageWaitTest, ::testing::ValuesIn(kStillPageCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(WebToolsTest, EnginesWhosePagesChangeKeepThePollsAlways) {
    SetPageWaitSettings(0, 0, 90);
    // Default capabilities keep the polling path even with no repeats: one poll and no event
    // waits.
    EXPECT_TRUE(WaitPageReady(Browser, -1, -1));
    EXPECT_EQ(Clock.Polls, 1);
    EXPECT_EQ(Clock.EventWaits, 0);
}

TEST_F(WebToolsTest, WholeSecondsCountClockSecondChanges) {
    // WaitWholeSeconds counts changes of the clock's whole second: from 5998 one change comes at
    // 6000, after 2 ms. From exactly 7000, two take 2000 ms, and zero returns at once.
    Clock.Now = 5998; // 2 ms before a whole second
    WaitWholeSeconds(1);
    EXPECT_EQ(Clock.Now, 6000);
    Clock.Now = 7000;
    WaitWholeSeconds(2);
    EXPECT_EQ(Clock.Now, 9000);
    const int64_t before = Clock.Now;
    WaitWholeSeconds(0);
    EXPECT_EQ(Clock.Now, before);
}

TEST_F(WebToolsTest, WaitWithMessagesAndSpinMessages) {
    int64_t start = Clock.Now;
    // Without the flag the count is seconds (3 gives 3000 ms); with it, 25 comes to 30 ms of
    // virtual time.
    WaitWithMessages(3, false);
    EXPECT_EQ(Clock.Now - start, 3000);
    start = Clock.Now;
    WaitWithMessages(25, true);
    EXPECT_EQ(Clock.Now - start, 30);
    start = Clock.Now;
    // 5 comes to 10 ms; zero and negative counts take no time.
    SpinMessages(5);
    EXPECT_EQ(Clock.Now - start, 10);
    start = Clock.Now;
    SpinMessages(0);
    SpinMessages(-3);
    EXPECT_EQ(Clock.Now, start);
}

// Target through SentFlags are what Navigate2 is expected to record for the call made with URL,
// PostData, Referer, NewWindow and Flags.
struct TPostCase {
    const char* Name;
    const char* URL;
    const char* PostData;
    const char* Referer;
    bool NewWindow;
    int32_t Flags;
    const char* Target;
    const char* Body;
    const char* Headers;
    const char* Frame;
    int32_t SentFlags;
};

class NavigateWithPostTest : public WebToolsTest,
                             public ::testing::WithParamInterface<TPostCase> {};

TEST_P(NavigateWithPostTest, SendsTargetBodyAndHeaders) {
    const TPostCase& c = GetParam();
    // Every case passes "frame" as the frame; only NewWindow is expected to replace it, with
    // "_BLANK".
    NavigateWithPost(Browser, c.URL, c.PostData, c.Referer, "frame", c.Flags, c.NewWindow);
    EXPECT_EQ(Browser.Navigations, 1);
    EXPECT_EQ(Browser.LastURL.toStdString(), c.Target);
    EXPECT_EQ(Browser.LastPostData.toStdString(), c.Body);
    EXPECT_EQ(Browser.LastHeaders.toStdString(), c.Headers);
    EXPECT_EQ(Browser.LastFrame.toStdString(), c.Frame);
    EXPECT_EQ(Browser.LastFlags, c.SentFlags);
}

const char* const kForm = "Content-Type: application/x-www-form-urlencoded\r\n";

// The URL's query moves into the body ahead of the data, joined by "&": "x=1" and "y=2" give
// "x=1&y=2", and empty data still gives "x=1&". An empty URL or empty data sends a plain
// navigation with no body or headers, a Referer header comes before Content-Type, and negative
// flags go out as 0.
const TPostCase kPostCases[] = {
    {"QueryGoesBeforeTheData", "http://h/a/b?x=1", "y=2", "", false, 0, "http://h/a/b", "x=1&y=2",
     kForm, "frame", 0},
    {"QueryWithEmptyDataPostsTheQueryAndAmpersand", "http://h/a?x=1", "", "", false, 0,
     "http://h/a", "x=1&", kForm, "frame", 0},
    {"EmptyUrlIsPlain", "", "y=2", "", false, 0, "", "", "", "frame", 0},
    {"EmptyDataIsPlain", "http://h/a", "", "", false, 0, "http://h/a", "", "", "frame", 0},
    {"RefererComesFirst", "http://h/a", "q=%41+b", "http://r/", false, 7, "http://h/a", "q=%41+b",
     "Referer: http://r/\r\nContent-Type: application/x-www-form-urlencoded\r\n", "frame", 7},
    {"NewWindowAndNegativeFlags", "http://h/a", "y", "", true, -3, "http://h/a", "y", kForm,
     "_BLANK", 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, NavigateWithPostTest, ::testing::ValuesIn(kPostCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(WebToolsTest, BrowserCommandsNeedADocument) {
    // With no document the command is never sent, so LastCommand keeps its initial 0; with a blank
    // document the id 3 is sent.
    ShowInternetOptions(Browser);
    EXPECT_EQ(Browser.LastCommand, 0);
    Browser.Doc = BlankDocument();
    ShowInternetOptions(Browser);
    EXPECT_EQ(Browser.LastCommand, 3);
}

// Each page gets a fixed address so parsing and any address resolution are the same in every test.
TNode Page(const std::string& Html) {
    TDocumentOptions options;
    options.URL = "http://example.com/";
    return ParseHtmlDocument(Html, options);
}

// Tag names are compared as given, so callers pass upper case, and an empty tag matches the
// nearest ancestor. BODY and above are never answered, so a direct child of the body, such as the
// P, has no ancestor to find.
TEST(WebToolsNodes, FindAncestorByTagNeverAnswersBodyOrAbove) {
    TNode doc = Page("<table><tr><td><span><b>x</b></span></td></tr></table><p>y</p>");
    TNode b = doc.Tags("B").Item(0);
    TNode found;
    ASSERT_TRUE(FindAncestorByTag(found, b, "TD"));
    EXPECT_EQ(found, doc.Tags("TD").Item(0));
    ASSERT_TRUE(FindAncestorByTag(found, b, ""));
    EXPECT_EQ(found.TagName(), "SPAN");
    EXPECT_FALSE(FindAncestorByTag(found, b, "td")); // callers pass upper case
    EXPECT_FALSE(FindAncestorByTag(found, b, "DIV"));
    EXPECT_FALSE(FindAncestorByTag(found, doc.Body(), ""));
    EXPECT_FALSE(FindAncestorByTag(found, doc.Tags("P").Item(0), ""));
    EXPECT_FALSE(FindAncestorByTag(found, doc.Body(), "HTML"));
}

// Counts elements with the node's tag from the node itself up to, but not including, the ancestor:
// b and a are both TD, so b under outer gives 2. When the second node is not above, the walk runs
// to the top: (a, b) counts only a.
TEST(WebToolsNodes, SameTagDepthCountsTheNodeButNotTheAncestor) {
    TNode doc = Page("<table id=o><tr><td id=a><table><tr><td id=b>x</td></tr></table></td></tr>"
                     "</table>");
    TNode outer = doc.Tags("TABLE").Item(0);
    TNode a = doc.Tags("TD").Item(0);
    TNode b = doc.Tags("TD").Item(1);
    EXPECT_EQ(SameTagDepth(a, outer), 1);
    EXPECT_EQ(SameTagDepth(b, outer), 2);
    EXPECT_EQ(SameTagDepth(b, a), 1);
    EXPECT_EQ(SameTagDepth(a, a), 0);
    EXPECT_EQ(SameTagDepth(a, b), 1); // not above: the walk runs to the top
    EXPECT_EQ(SameTagDepth(b, doc.Body()), 2);
}

// The element is looked up by its position in the document, so a null node, a text node, a null
// document or an element never inserted gives false.
TEST(WebToolsNodes, ElementFromNodeByPositionInAll) {
    TNode doc = Page("<p>a</p><p>b</p>");
    TNode p2 = doc.Tags("P").Item(1);
    TNode element;
    ASSERT_TRUE(ElementFromNode(element, doc, p2));
    EXPECT_EQ(element, p2);
    EXPECT_FALSE(ElementFromNode(element, doc, TNode()));
    EXPECT_FALSE(ElementFromNode(element, doc, p2.FirstChild())); // a text node
    EXPECT_FALSE(ElementFromNode(element, TNode(), p2));
    EXPECT_FALSE(ElementFromNode(element, doc, doc.createElement("DIV")));
}

// Param names are compared without regard to case. The movie address falls back to the src param
// when the movie value is only blanks, and is empty when neither exists.
TEST(WebToolsNodes, ObjectParamsAndMovieUrl) {
    TNode doc = Page("<object id=o1><param name=Movie value='m.swf'><param name=src value=s1>"
                     "</object><object id=o2><param name=movie value='  '>"
                     "<param name=SRC value='s2.swf'></object><object id=o3></object>");
    // Objects are addressed by source index, the form GetObjectParam and GetObjectMovieURL take.
    const int32_t o1 = doc.Tags("OBJECT").Item(0).SourceIndex();
    const int32_t o2 = doc.Tags("OBJECT").Item(1).SourceIndex();
    const int32_t o3 = doc.Tags("OBJECT").Item(2).SourceIndex();
    EXPECT_EQ(GetObjectParam(doc, o1, "movie"), "m.swf");
    EXPECT_EQ(GetObjectParam(doc, o1, "SRC"), "s1");
    EXPECT_EQ(GetObjectMovieURL(doc, o1), "m.swf");
    EXPECT_EQ(GetObjectMovieURL(doc, o2), "s2.swf");
    EXPECT_EQ(GetObjectMovieURL(doc, o3), "");
}

// Only the first frame gets a document. An index equal to the frame count, a negative index, a
// frame without a document and a null document each leave fd without a value.
TEST(WebToolsNodes, FrameDocumentsByIndex) {
    TNode doc = Page("<iframe src=a></iframe><iframe src=b></iframe>");
    TNode frames = doc.Tags("IFRAME");
    frames.Item(0).SetContentDocument(Page("<p>first</p>"));
    TNode fd;
    GetFrameDocument(doc, 0, fd);
    ASSERT_TRUE(fd.IsDocument());
    EXPECT_EQ(fd.Body().InnerText(), "first");
    GetFrameDocument(doc, 1, fd); // a frame without a document
    EXPECT_FALSE(VarHasValue(fd));
    GetFrameDocument(doc, 2, fd); // the frame count
    EXPECT_FALSE(VarHasValue(fd));
    GetFrameDocument(doc, -1, fd);
    EXPECT_FALSE(VarHasValue(fd));
    GetFrameDocument(TNode(), 0, fd);
    EXPECT_FALSE(VarHasValue(fd));
}

} // namespace
} // namespace linkvane
