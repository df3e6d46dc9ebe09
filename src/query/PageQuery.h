// The query engine over the page a browser shows (TPageQuery), and clicking an element there.
#pragma once

#include "query/uCoreDataExtractor.h"

#include <string>

namespace linkvane {

class TWebBrowser;

/// The query engine over the page a browser shows. A query from the top of
/// the page takes the browser's document brought up to date with the page
/// first (a browser that runs scripts changes it); a relative query takes
/// the document without bringing it up to date, since its start node belongs
/// to the document the last collection was taken from. A browser without a
/// document answers nothing. ClickNode clicks an element and waits for the
/// page.
class TPageQuery final : public TCoreDataExtractor {
public:
    /// MainWB and ActiveWB := Browser, CurrentDocument := its document; a
    /// null Browser is ignored.
    void SetMainWB(TWebBrowser* Browser);
    TWebBrowser* MainWB() const { return m_mainWB; }
    /// The browser whose document is queried: MainWB, except inside a
    /// ClickNode call that names another browser.
    TWebBrowser* ActiveWB() const { return m_activeWB; }
    /// The main browser's document as it is.
    TNode PageDocument() override;

    using TCoreDataExtractor::GetNodeByPath;
    using TCoreDataExtractor::GetNodeCollection;
    using TCoreDataExtractor::GetRelativeNode;
    TNode GetNodeCollection(const TNodePath& Path, std::vector<int32_t>& ItemIndexes) override;
    TNode GetRelativeNode(const TNode& StartNode, const TNodePath& Path) override;
    TNode GetNodeByPath(const TNodePath& Path) override;

    /// Clicks the element that Path names (in Browser's document when one is
    /// given) and waits for the page: 1 when the page got ready, 0 when the
    /// wait failed or the click raised an error (logged), -1 when the path
    /// names nothing. ActiveWB is the same after the call in every case.
    int32_t ClickNode(const TNodePath& Path, TWebBrowser* Browser = nullptr);
    /// ClickNode of the parsed NodePath; a path that does not parse raises
    /// before anything is clicked.
    int32_t ClickNode(const std::string& NodePath, TWebBrowser* Browser = nullptr);

private:
    /// Takes the active browser's document, brought up to date with the page
    /// first when Refresh is set.
    void TakeDocument(bool Refresh);

    TWebBrowser* m_mainWB = nullptr;
    TWebBrowser* m_activeWB = nullptr;
};

/// A text of the page Browser shows that changes when a click brings other
/// content: its address and a digest of its document, brought up to date.
std::string PageFingerprint(TWebBrowser& Browser);
/// SHA-1 in hex of the document Browser shows (its root element's HTML),
/// brought up to date: tells whether a page's content changed where the
/// engine does not see the answer's bytes.
std::string DocumentHash(TWebBrowser& Browser);

} // namespace linkvane
