#include "browser/TWebBrowser.h"

#include "support/Exception.h"
#include "support/Version.h"

namespace linkvane {
namespace {

TBrowserSettingsDialog& SettingsDialog() {
    static TBrowserSettingsDialog dialog;
    return dialog;
}

} // namespace

void SetBrowserSettingsDialog(TBrowserSettingsDialog Dialog) {
    SettingsDialog() = std::move(Dialog);
}

TWebBrowser::TWebBrowser(QObject* Parent) : QObject(Parent) {}

TWebBrowser::~TWebBrowser() = default;

bool TWebBrowser::ExecCommand(int32_t CommandId) {
    if (CommandId != 3 || !Capabilities().HasSettings || !SettingsDialog())
        return false;
    SettingsDialog()(*this);
    return true;
}

void TWebBrowser::SetStatusText(const QString& Text) {
    m_statusText = Text;
    Q_EMIT StatusTextChange(Text);
}

void TWebBrowser::ReportLoadStarted(const QString& URL) {
    m_loadFailure.reset();
    SetStatusText(QStringLiteral("Opening ") + URL + QStringLiteral("..."));
}

void TWebBrowser::ReportLoadProgress(const QString& URL, int Percent) {
    SetStatusText(QStringLiteral("Opening %1... %2%").arg(URL).arg(Percent));
}

void TWebBrowser::ReportRedirect(const QString& URL) {
    SetStatusText(QStringLiteral("Redirecting to ") + URL + QStringLiteral("..."));
}

void TWebBrowser::ReportLoadFailed(const QString& URL, const QString& Reason, bool TopLevel) {
    if (TopLevel)
        m_loadFailure = TLoadFailure{URL, Reason};
    SetStatusText(QStringLiteral("Cannot open ") + URL + QStringLiteral(": ") + Reason);
}

void TWebBrowser::ReportLoadDone() {
    SetStatusText(QStringLiteral("Done"));
}

void TWebBrowser::ReportLoadStopped() {
    SetStatusText(QStringLiteral("Stopped"));
}

QList<QPair<QByteArray, QByteArray>> ParseHeaderLines(const QString& Headers) {
    QList<QPair<QByteArray, QByteArray>> out;
    for (const QString& raw : Headers.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0)
            out.append(
                {line.left(colon).trimmed().toLatin1(), line.mid(colon + 1).trimmed().toUtf8()});
    }
    return out;
}

TNode ErrorPageDocument(const QString& URL, const QString& Failure) {
    TDocumentOptions options;
    options.URL = URL.toStdString();
    options.ForceUtf8 = true;
    const std::string html =
        "<html><head><title>Cannot open page</title></head><body><h1>Cannot open page</h1><p>" +
        URL.toHtmlEscaped().toStdString() + "</p><p>" + Failure.toHtmlEscaped().toStdString() +
        "</p></body></html>";
    return ParseHtmlDocument(html, options);
}

QByteArray BrowserUserAgent() {
    return QByteArrayLiteral("Mozilla/5.0 (X11; Linux x86_64) Linkvane/") +
           QByteArray(ProgramVersion());
}

} // namespace linkvane
