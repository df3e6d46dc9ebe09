// A profile with its page, as the page shown and each page rendered ahead have one, and how one is
// made.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

#include <functional>

class QSize;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace linkvane {

class TCookieLog;

/// Chromium takes no Referer from the headers of a request it is asked to
/// load; this puts the one a navigation was given on that page's request.
class TRefererInterceptor final : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    /// The next main-frame request, when it goes to Url, carries Referer.
    void Expect(const QUrl& Url, const QByteArray& Referer);
    void interceptRequest(QWebEngineUrlRequestInfo& Info) override;

private:
    QUrl m_url;
    QByteArray m_referer;
};

/// A profile with its page: the page shown has one, each page rendered
/// ahead another. The profile owns the interceptor and the cookie log.
struct TPageSet {
    QWebEngineProfile* Profile = nullptr;
    TRefererInterceptor* Interceptor = nullptr;
    QWebEnginePage* Page = nullptr;
    /// The page's view when no window shows it (none without widgets).
    QWebEngineView* View = nullptr;
    TCookieLog* Cookies = nullptr;
};

/// What a page asks of the browser that shows it before it acts.
struct TPageQuestions {
    /// Whether Page may go to Url (Type: a QWebEnginePage::NavigationType).
    std::function<bool(QWebEnginePage* Page, const QUrl& Url, int Type, bool IsMainFrame)>
        AcceptNavigation;
    /// A console message of the page's scripts, kept out of the program's output.
    std::function<void(QWebEnginePage* Page, const QString& Message)> ConsoleMessage;
    /// Whether a dialog of the page (Kind: alert, confirm or prompt) is
    /// answered at once with Answer instead of shown.
    std::function<bool(QWebEnginePage* Page, const QString& Kind, const QString& Message,
                       const QString& Answer)>
        AnswerDialog;
};

/// A new profile (off the record: cookies and cache in memory) with its
/// page, which asks Questions before it acts; both belong to Owner. The
/// profile takes the user agent of Like, when there is one. A failed load
/// shows no error page of Chromium's (which scripts cannot read: the
/// browser shows an error document of its own), and a navigation takes no
/// focus. No view yet.
TPageSet NewPageSet(QObject* Owner, TPageQuestions Questions, const QWebEngineProfile* Like);

/// A view that is never put on screen, for a page that no window shows: it
/// gives Page a viewport of Size. Nothing without the widgets of a
/// QApplication.
QWebEngineView* NewOffscreenView(QWebEnginePage* Page, const QSize& Size);

/// Deletes the view, the page and the profile of Set, in that order (a
/// page must go before its profile).
void DeletePageSet(const TPageSet& Set);

/// Begins starting Page's process with an empty page, without waiting for
/// it: Chromium starts the process with the first load, which takes a
/// while. Once started, the page is made visible when Visible says so (a
/// page without a view counts as hidden, and Chromium then holds back the
/// timers and animation frames that scripts build pages with). The wait
/// ends with Context.
void StartPageProcess(QWebEnginePage* Page, QObject* Context, std::function<bool()> Visible);

} // namespace linkvane
