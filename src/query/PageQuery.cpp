// The query engine over the page a browser shows, clicking an element and the page's fingerprint.
#include "query/PageQuery.h"

#include "browser/PageWaitSettings.h"
#include "browser/TWebBrowser.h"
#include "browser/WebTools.h"
#include "support/LogFile.h"

#include <QCryptographicHash>

#include <algorithm>

namespace linkvane {

void TPageQuery::SetMainWB(TWebBrowser* Browser) {
    if (!Browser)
        return;
    m_mainWB = Browser;
    m_activeWB = Browser;
    TNode document = Browser->Document();
    if (VarHasValue(document))
        SetDocument(document);
}

TNode TPageQuery::PageDocument() {
    return m_mainWB ? m_mainWB->Document() : TNode();
}

void TPageQuery::TakeDocument(bool Refresh) {
    SetDocument(TNode());
    if (!m_activeWB)
        return;
    if (Refresh)
        m_activeWB->RefreshDocument();
    SetDocument(m_activeWB->Document());
}

TNode TPageQuery::GetNodeCollection(const TNodePath& Path, std::vector<int32_t>& ItemIndexes) {
    TakeDocument(true);
    return TCoreDataExtractor::GetNodeCollection(Path, ItemIndexes);
}

TNode TPageQuery::GetRelativeNode(const TNode& StartNode, const TNodePath& Path) {
    if (Path.Text.empty())
        return StartNode;
    TakeDocument(false);
    return TCoreDataExtractor::GetRelativeNode(StartNode, Path);
}

TNode TPageQuery::GetNodeByPath(const TNodePath& Path) {
    TakeDocument(true);
    return TCoreDataExtractor::GetNodeByPath(Path);
}

int32_t TPageQuery::ClickNode(const std::string& NodePath, TWebBrowser* Browser) {
    TNodePath path;
    ParseNodePath(path, NodePath);
    return ClickNode(path, Browser);
}

int32_t TPageQuery::ClickNode(const TNodePath& Path, TWebBrowser* Browser) {
    struct TRestore {
        TPageQuery* Self;
        TWebBrowser* Saved;
        ~TRestore() { Self->m_activeWB = Saved; }
    } restore{this, m_activeWB};
    if (Browser)
        m_activeWB = Browser;

    TNode node = GetNodeByPath(Path);
    if (!VarHasValue(node))
        return -1;
    try {
        WaitClock().Pump();
        node.Click();
        WaitClock().Pump();
        // A page that stays as loaded is ready when it is complete: the
        // second's wait is kept for pages whose scripts may still change
        // them, or when the task asks for a wait of its own.
        const int32_t minWait = PageWaitSettings().MinWaitSeconds;
        const int32_t wait =
            minWait == 0 && m_activeWB->Capabilities().PagesStayAsLoaded ? 0 : std::max(minWait, 1);
        return WaitPageReady(*m_activeWB, wait, -1) ? 1 : 0;
    } catch (const std::exception& e) {
        // A failure in this guarded place is logged and the run goes on; a
        // log that cannot be written must not change the answer.
        try {
            LogError(std::string(e.what()) + " in ClickNode ");
        } catch (const std::exception&) {
        }
        return 0;
    }
}

std::string DocumentHash(TWebBrowser& Browser) {
    Browser.RefreshDocument();
    const TNode doc = Browser.Document();
    std::string content;
    if (VarHasValue(doc)) {
        const TNode root = doc.DocumentElement();
        content = VarHasValue(root) ? root.OuterHTML() : std::string();
    }
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromStdString(content), QCryptographicHash::Sha1);
    return hash.toHex().toStdString();
}

std::string PageFingerprint(TWebBrowser& Browser) {
    const std::string hash = DocumentHash(Browser);
    return Browser.LocationURL().toStdString() + "\n" + hash;
}

} // namespace linkvane
