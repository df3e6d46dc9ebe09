// A profile with its page, how one is made, and the interceptor that gives a navigation its
// Referer.
#include "gui/webengine/PageSet.h"

#include "gui/webengine/CookieLog.h"

#include <QApplication>
#include <QPointer>
#include <QSize>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineView>

namespace linkvane {
namespace {

/// A page that asks the browser before it navigates, and whose console
/// messages and dialogs go to the browser first.
class TPage final : public QWebEnginePage {
public:
    TPage(QWebEngineProfile* Profile, QObject* Owner, TPageQuestions Questions)
        : QWebEnginePage(Profile, Owner), m_questions(std::move(Questions)) {}

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& Message, int,
                                  const QString&) override {
        m_questions.ConsoleMessage(this, Message);
    }
    bool acceptNavigationRequest(const QUrl& Url, NavigationType Type, bool IsMainFrame) override {
        return m_questions.AcceptNavigation(this, Url, Type, IsMainFrame);
    }
    void javaScriptAlert(const QUrl& Origin, const QString& Message) override {
        if (!m_questions.AnswerDialog(this, QStringLiteral("alert"), Message,
                                      QStringLiteral("dismissed")))
            QWebEnginePage::javaScriptAlert(Origin, Message);
    }
    bool javaScriptConfirm(const QUrl& Origin, const QString& Message) override {
        if (m_questions.AnswerDialog(this, QStringLiteral("confirm"), Message,
                                     QStringLiteral("no")))
            return false;
        return QWebEnginePage::javaScriptConfirm(Origin, Message);
    }
    bool javaScriptPrompt(const QUrl& Origin, const QString& Message, const QString& Default,
                          QString* Result) override {
        if (m_questions.AnswerDialog(this, QStringLiteral("prompt"), Message,
                                     QStringLiteral("cancelled")))
            return false;
        return QWebEnginePage::javaScriptPrompt(Origin, Message, Default, Result);
    }

private:
    TPageQuestions m_questions;
};

} // namespace

void TRefererInterceptor::Expect(const QUrl& Url, const QByteArray& Referer) {
    m_url = Url;
    m_referer = Referer;
}

void TRefererInterceptor::interceptRequest(QWebEngineUrlRequestInfo& Info) {
    if (m_referer.isEmpty() ||
        Info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
        return;
    if (Info.requestUrl() == m_url)
        Info.setHttpHeader("Referer", m_referer);
    m_referer.clear();
}

TPageSet NewPageSet(QObject* Owner, TPageQuestions Questions, const QWebEngineProfile* Like) {
    TPageSet set;
    set.Profile = new QWebEngineProfile(Owner); // off the record: cookies and cache in memory
    if (Like)
        set.Profile->setHttpUserAgent(Like->httpUserAgent());
    set.Interceptor = new TRefererInterceptor(set.Profile);
    set.Profile->setUrlRequestInterceptor(set.Interceptor);
    set.Cookies = new TCookieLog(set.Profile->cookieStore(), set.Profile);
    set.Page = new TPage(set.Profile, Owner, std::move(Questions));
    QWebEngineSettings* settings = set.Page->settings();
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    settings->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    return set;
}

QWebEngineView* NewOffscreenView(QWebEnginePage* Page, const QSize& Size) {
    // A page without a view is 0 x 0 pixels: content that loads when it
    // becomes visible never would, and media queries pick a phone's layout.
    // A view that is never put on screen gives it a desktop's viewport (it
    // needs the widgets of a QApplication).
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    auto* view = new QWebEngineView;
    view->setAttribute(Qt::WA_DontShowOnScreen);
    // On a real display (a second browser beside the window's own) the
    // page's surface may still be mapped: a frameless window that the
    // window manager leaves alone, far off the screen. (The off-screen
    // platform maps nothing.)
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        view->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint |
                             Qt::WindowDoesNotAcceptFocus);
        view->move(-32000, -32000);
    }
    view->setPage(Page);
    view->resize(Size);
    view->show();
    return view;
}

void StartPageProcess(QWebEnginePage* Page, QObject* Context, std::function<bool()> Visible) {
    // The empty page is not reported: nothing counts as navigated yet, and
    // the first page finds the process started or well on its way.
    auto started = std::make_shared<QMetaObject::Connection>();
    QPointer<QWebEnginePage> page(Page);
    *started = QObject::connect(Page, &QWebEnginePage::loadFinished, Context,
                                [started, page, Visible = std::move(Visible)] {
                                    QObject::disconnect(*started);
                                    // The page takes this only once it has started.
                                    if (page && Visible())
                                        page->setVisible(true);
                                });
    Page->setUrl(QUrl(QStringLiteral("about:blank")));
}

void DeletePageSet(const TPageSet& Set) {
    delete Set.View;
    delete Set.Page;
    delete Set.Profile;
}

} // namespace linkvane
