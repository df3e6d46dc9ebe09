// The page waits and their clock, event pumping, and element helpers over the document model.
#include "browser/WebTools.h"

#include "browser/PageWaitSettings.h"
#include "browser/TWebBrowser.h"
#include "support/TextTrim.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

#include <chrono>

namespace linkvane {
namespace {

TWaitClock g_realClock;
TWaitClock* g_clock = &g_realClock;

} // namespace

void TWaitClock::Pump() {
    QCoreApplication::processEvents();
}

namespace {

/// Sleeps where there is no event loop to serve; false when there is one.
bool SleptWithoutEvents(int32_t Milliseconds) {
    if (Milliseconds <= 0)
        return true;
    if (QCoreApplication::instance())
        return false;
    QThread::msleep(static_cast<unsigned long>(Milliseconds));
    return true;
}

} // namespace

void TWaitClock::Sleep(int32_t Milliseconds) {
    if (SleptWithoutEvents(Milliseconds))
        return;
    // The thread keeps serving events while it sleeps: Qt WebEngine runs
    // Chromium's side of a page on this thread, and a thread that really
    // slept would hold every step of a page load up by a whole sleep.
    QDeadlineTimer deadline(Milliseconds, Qt::PreciseTimer);
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.setSingleShot(true);
    wake.start(Milliseconds);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TWaitClock::WaitForEvents(int32_t Milliseconds) {
    if (SleptWithoutEvents(Milliseconds))
        return;
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.setSingleShot(true);
    wake.start(Milliseconds);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

int64_t TWaitClock::MonotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TWaitClock* SetWaitClock(TWaitClock* Clock) {
    TWaitClock* previous = g_clock == &g_realClock ? nullptr : g_clock;
    g_clock = Clock ? Clock : &g_realClock;
    return previous;
}

TWaitClock& WaitClock() {
    return *g_clock;
}

namespace {

std::optional<int64_t> g_loadDeadline;

/// The user's Stop gave the page its time: loading stops.
bool StoppedAtDeadline(TWebBrowser& Browser, TWaitClock& Clock) {
    if (!g_loadDeadline || Clock.MonotonicMs() < *g_loadDeadline || !Browser.Busy())
        return false;
    Browser.Stop();
    SpinMessages(10);
    return true;
}

} // namespace

void SetLoadDeadline(std::optional<int64_t> MonotonicMs) {
    g_loadDeadline = MonotonicMs;
}

namespace {

/// The wait for a page that cannot change once complete: it is accepted as
/// soon as it is complete. The checks of the polls' wait hold on their time
/// scale: from the time of the 101st poll on (2 s), an idle browser whose
/// page still reads as loading answers false, and MaxWaitSeconds stops it.
bool WaitUntilComplete(TWebBrowser& Browser, int32_t MaxWaitSeconds) {
    TWaitClock& clock = WaitClock();
    constexpr int64_t pollsMs = 100 * 20;
    const int64_t start = clock.MonotonicMs();
    for (;;) {
        clock.Pump();
        if (Browser.ReadyState() == TWebBrowser::ReadyStateComplete)
            return true;
        if (StoppedAtDeadline(Browser, clock))
            return true;
        const int64_t elapsed = clock.MonotonicMs() - start;
        if (elapsed >= pollsMs) {
            if (!Browser.Busy() && Browser.ReadyState() == TWebBrowser::ReadyStateLoading)
                return false;
            if (elapsed / 1000 > MaxWaitSeconds) {
                Browser.Stop();
                SpinMessages(10);
                return true;
            }
        }
        clock.WaitForEvents(20);
    }
}

} // namespace

bool WaitPageReady(TWebBrowser& Browser, int32_t MinWaitSeconds, int32_t MaxWaitSeconds) {
    TWaitClock& clock = WaitClock();
    const TPageWaitSettings settings = PageWaitSettings();
    if (MinWaitSeconds == -1)
        MinWaitSeconds = settings.MinWaitSeconds;
    if (MaxWaitSeconds == -1)
        MaxWaitSeconds = settings.MaxWaitSeconds;
    // Sleeping would only make the user wait for a page that is complete:
    // neither repeats nor a minimum wait were asked for, and it cannot change.
    if (MinWaitSeconds == 0 && settings.MinRepeatTimes == 0 &&
        Browser.Capabilities().PagesStayAsLoaded)
        return WaitUntilComplete(Browser, MaxWaitSeconds);
    clock.Pump();
    clock.Sleep(10);
    clock.Pump();
    if (MinWaitSeconds > 0)
        WaitWholeSeconds(static_cast<uint16_t>(MinWaitSeconds & 0xFFFF));
    // The time-out is measured on the monotonic clock, so a change of the
    // wall clock (daylight saving, a time sync) neither ends nor stretches it.
    const int64_t start = clock.MonotonicMs();
    int64_t polls = 0;
    for (;;) {
        clock.Pump();
        clock.Sleep(20);
        ++polls;
        if (StoppedAtDeadline(Browser, clock))
            return true;
        if (polls > 100) {
            if (!Browser.Busy() && Browser.ReadyState() == TWebBrowser::ReadyStateLoading)
                return false;
            const int64_t seconds = (clock.MonotonicMs() - start) / 1000;
            if (seconds > MaxWaitSeconds) {
                Browser.Stop();
                SpinMessages(10);
                return true;
            }
        }
        if (polls > settings.MinRepeatTimes &&
            Browser.ReadyState() == TWebBrowser::ReadyStateComplete) {
            clock.Pump();
            return true;
        }
    }
}

void WaitWithMessages(int32_t Amount, bool InMilliseconds) {
    TWaitClock& clock = WaitClock();
    const int64_t limit = InMilliseconds ? Amount : int64_t(Amount) * 1000;
    const int64_t start = clock.MonotonicMs();
    while (static_cast<int32_t>(clock.MonotonicMs() - start) < limit) {
        clock.Pump();
        clock.Sleep(10);
        clock.Pump();
    }
}

void SpinMessages(int32_t Count) {
    TWaitClock& clock = WaitClock();
    for (int32_t i = 0; i < Count; ++i) {
        clock.Pump();
        clock.Sleep(2);
    }
}

void WaitWholeSeconds(uint16_t Seconds) {
    if (Seconds == 0)
        return;
    TWaitClock& clock = WaitClock();
    const int64_t start = clock.MonotonicMs() / 1000;
    do {
        clock.Pump();
        clock.Sleep(2);
    } while (clock.MonotonicMs() / 1000 - start < Seconds);
}

void NavigateWithPost(TWebBrowser& Browser, const std::string& URL, const std::string& PostData,
                      const std::string& Referer, const std::string& TargetFrame, int32_t Flags,
                      bool NewWindow) {
    std::string target = URL;
    std::string data = PostData;
    const size_t q = URL.find('?');
    if (q != std::string::npos) {
        target = URL.substr(0, q);
        data = URL.substr(q + 1) + "&" + PostData;
    }
    QString headers;
    QByteArray body;
    if (!URL.empty() && !data.empty()) {
        if (!Referer.empty())
            headers = QStringLiteral("Referer: ") + QString::fromStdString(Referer) +
                      QStringLiteral("\r\n");
        headers += QStringLiteral("Content-Type: application/x-www-form-urlencoded\r\n");
        body = QByteArray(data.data(), static_cast<qsizetype>(data.size()));
    }
    const QString frame =
        NewWindow ? QStringLiteral("_BLANK") : QString::fromStdString(TargetFrame);
    Browser.Navigate2(QString::fromStdString(target), Flags > 0 ? Flags : 0, frame, body, headers);
}

void ExecBrowserCommand(TWebBrowser& Browser, uint16_t CommandId) {
    try {
        if (!VarHasValue(Browser.Document()))
            return;
        Browser.ExecCommand(CommandId);
    } catch (...) {
        // A browser command is a convenience; its failure changes nothing.
    }
}

void ShowInternetOptions(TWebBrowser& Browser) {
    ExecBrowserCommand(Browser, 3);
}

bool ElementFromNode(TNode& Element, const TNode& Document, const TNode& Node) {
    if (!VarHasValue(Node))
        return false;
    try {
        TNode item = Document.All().Item(Node.SourceIndex());
        if (!item.IsElement())
            return false;
        Element = item;
        return true;
    } catch (...) {
        return false;
    }
}

bool FindAncestorByTag(TNode& Ancestor, const TNode& Element, const std::string& TagName) {
    if (!Element.IsElement() || UpperAscii(Element.TagName()) == "BODY")
        return false;
    for (TNode cur = Element.ParentElement(); cur.IsElement(); cur = cur.ParentElement()) {
        // Element tag names are upper case already.
        const std::string tag = cur.TagName();
        if (tag == "BODY")
            return false;
        if (TagName.empty() || TagName == tag) {
            Ancestor = cur;
            return true;
        }
    }
    return false;
}

int32_t SameTagDepth(const TNode& Node, const TNode& Ancestor) {
    if (!Node.IsTreeNode())
        return 0;
    const std::string name = Node.NodeName();
    const bool hasAncestor = Ancestor.IsTreeNode();
    const uint64_t ancestorId = hasAncestor ? Ancestor.UniqueNumber() : 0;
    int32_t count = 0;
    for (TNode cur = Node; cur.IsTreeNode(); cur = cur.ParentNode()) {
        if (hasAncestor && cur.UniqueNumber() == ancestorId)
            break;
        if (cur.NodeName() == name)
            ++count;
    }
    return count;
}

std::string GetObjectParam(const TNode& Document, int32_t ObjectSourceIndex,
                           const std::string& ParamName) {
    const std::string want = UpperAscii(ParamName);
    TNode body = Document.Body();
    if (!VarHasValue(body))
        return {};
    TNode params = body.All().Tags("PARAM");
    for (int32_t i = 0, count = params.Length(); i < count; ++i) {
        TNode param = params.Item(i);
        TNode parent = param.ParentNode();
        if (parent.IsElement() && parent.SourceIndex() == ObjectSourceIndex &&
            UpperAscii(param.Name()) == want)
            return param.Value();
    }
    return {};
}

std::string GetObjectMovieURL(const TNode& Document, int32_t ObjectSourceIndex) {
    std::string url = GetObjectParam(Document, ObjectSourceIndex, "MOVIE");
    if (TrimBlanksView(url).empty())
        url = GetObjectParam(Document, ObjectSourceIndex, "SRC");
    return url;
}

void GetFrameDocument(const TNode& Document, int32_t FrameIndex, TNode& FrameDocument) {
    FrameDocument = TNode();
    try {
        TNode frames = Document.Frames();
        if (FrameIndex < frames.Length())
            FrameDocument = frames.Item(FrameIndex);
    } catch (...) {
        // An unreadable frame answers no document.
    }
}

std::string CanonicalLinkOf(const TNode& Document) {
    const TNode links = Document.Tags("LINK");
    for (int32_t i = 0; i < links.Length(); ++i) {
        const TNode link = links.Item(i);
        const std::string rel = LowerAscii(link.GetRawAttribute("rel"));
        size_t at = 0;
        while ((at = rel.find("canonical", at)) != std::string::npos) {
            const size_t end = at + 9;
            const bool word = (at == 0 || static_cast<unsigned char>(rel[at - 1]) <= ' ') &&
                              (end == rel.size() || static_cast<unsigned char>(rel[end]) <= ' ');
            if (word && link.HasAttribute("href"))
                return TrimText(link.Href());
            at = end;
        }
    }
    return {};
}

} // namespace linkvane
