/*
 * Provides helpers for query tests that load pages into a browser and print DOM nodes compactly.
 * Each loading helper starts navigation and then runs the Qt event loop in WaitIdle until the page
 * is ready. Describe prints a node according to its kind and recurses into collections;
 * DescribePositions and test messages rely on it.
 */
#include "testlib/QueryTestUtil.h"

#include "support/TextTrim.h"
#include "testlib/TestUtil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QUrl>

namespace linkvane::test {

std::string QueryFixture(const std::string& Name) {
    return SourceDir() + "/tests/query/fixtures/" + Name;
}

void WaitIdle(TWebBrowser& Browser) {
    QElapsedTimer timer;
    timer.start();
    // Waits until the browser is not busy and its state is complete, for at most 10 seconds; a
    // timeout returns without any error.
    while ((Browser.Busy() || Browser.ReadyState() != TWebBrowser::ReadyStateComplete) &&
           timer.elapsed() < 10000) {
        QCoreApplication::processEvents();
        // The 1 ms sleep keeps the loop from spinning at full speed.
        QThread::msleep(1);
    }
}

void LoadUrl(TWebBrowser& Browser, const std::string& Url) {
    Browser.Navigate(QString::fromStdString(Url));
    WaitIdle(Browser);
}

void LoadFile(TWebBrowser& Browser, const std::string& FileName) {
    // The local path is turned into a file URL before navigation.
    LoadUrl(Browser,
            QUrl::fromLocalFile(QString::fromStdString(FileName)).toString().toStdString());
}

void LoadHtml(TStaticWebBrowser& Browser, const std::string& Html, const std::string& Url) {
    Browser.LoadHtml(QByteArray::fromStdString(Html), QString::fromStdString(Url));
    WaitIdle(Browser);
}

TNode ById(const TNode& Document, const std::string& Id) {
    // Searches the whole owner document, not only the subtree under Document, and returns the
    // first match in All order, or an empty TNode when there is none.
    const TNode all = Document.OwnerDocument().All();
    for (int32_t i = 0, n = all.Length(); i < n; ++i)
        if (all.Item(i).GetRawAttribute("id") == Id)
            return all.Item(i);
    return {};
}

std::string Describe(const TNode& Node) {
    switch (Node.Kind()) {
    case TNodeValueKind::Nothing:
        return "-";
    case TNodeValueKind::Number:
        return "num:" + std::to_string(Node.NumberValue());
    case TNodeValueKind::Document: {
        const std::string url = Node.URL();
        return "#document:" + url.substr(url.rfind('/') + 1);
    }
    case TNodeValueKind::Text:
    case TNodeValueKind::Comment:
        return "'" + TrimText(Node.NodeValue()) + "'";
    case TNodeValueKind::Element: {
        const std::string id = Node.GetRawAttribute("id");
        // An element is shown by its id, or by its tag name when it has no id.
        return id.empty() ? Node.TagName() : id;
    }
    case TNodeValueKind::Collection: {
        std::string out = "[";
        // A collection prints as "[a div 'text']".
        for (int32_t i = 0, n = Node.Length(); i < n; ++i)
            out += (i ? " " : "") + Describe(Node.Item(i));
        return out + "]";
    }
    }
    // Reached only for a kind that none of the cases above handle.
    return "?";
}

std::string DescribePositions(const TNode& Collection, const std::vector<int32_t>& Positions) {
    std::string out;
    for (int32_t p : Positions)
        out += (out.empty() ? "" : " ") + std::to_string(p) + "=" + Describe(Collection.Item(p));
    return out;
}

} // namespace linkvane::test
