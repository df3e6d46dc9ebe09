// The abstract browser both engines implement.
#include "browser/TWebBrowser.h"

#include "browser/BrowserUrl.h"
#include "support/Exception.h"
#include "support/LogFile.h"
#include "support/Version.h"

#include <algorithm>

namespace linkvane {
namespace {

/// The standard reason phrase of an HTTP error status; empty for others.
const char* HttpStatusPhrase(int Status) {
    // The table is searched in order; a status not listed, including every non-error code, falls
    // through to the empty string, and ReportHttpError then appends no phrase.
    static const std::pair<int, const char*> phrases[] = {
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Content Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Content"},
        {425, "Too Early"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
    };
    for (const auto& [code, phrase] : phrases)
        if (code == Status)
            return phrase;
    return "";
}

// A function-local static holds the installed dialog for the whole program and is built on first
// use, whatever the order of static initialisation.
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
    // Only command 3 is served, and only when the engine reports HasSettings and a dialog is
    // installed; an empty std::function tests false, so after an empty one is installed
    // ExecCommand answers false.
    if (CommandId != 3 || !Capabilities().HasSettings || !SettingsDialog())
        return false;
    SettingsDialog()(*this);
    return true;
}

void TWebBrowser::SetStatusText(const QString& Text) {
    // The text is stored before the signal goes out, so a slot that reads StatusText already sees
    // the new text.
    m_statusText = Text;
    Q_EMIT StatusTextChange(Text);
}

std::optional<TWebBrowser::TLoadFailure> TWebBrowser::PageFailure() const {
    // A load failure outranks an HTTP error; ReportLoadStarted clears both, so together they
    // describe only the latest top-level load.
    return m_loadFailure ? m_loadFailure : m_httpError;
}

void TWebBrowser::NavigateFromPage(const QString& URL, const QString& SourceURL,
                                   const QString& Headers) {
    // Both strings become URLs through UrlFromUserInput before their schemes are compared; an
    // empty refusal lets the load go as an ordinary navigation.
    const QString refusal = FoundLinkRefusal(UrlFromUserInput(SourceURL), UrlFromUserInput(URL));
    if (refusal.isEmpty()) {
        // Without headers the plain Navigate path is taken; with them Navigate2 makes a GET,
        // because its PostData is empty.
        if (Headers.isEmpty())
            Navigate(URL);
        else
            Navigate2(URL, 0, QString(), {}, Headers);
        return;
    }
    ShowRefusedLoad(URL, SourceURL, refusal);
}

namespace {

bool HasScheme(const QUrl& Url, QLatin1String Scheme) {
    return Url.scheme().compare(Scheme, Qt::CaseInsensitive) == 0;
}

/// A file: address, also behind view-source:, which shows the file as well.
bool ReachesFile(const QUrl& Url) {
    if (HasScheme(Url, QLatin1String("view-source")))
        return ReachesFile(QUrl(Url.path()));
    return HasScheme(Url, QLatin1String("file"));
}

} // namespace

bool TWebBrowser::MayLeadTo(const QUrl& Source, const QUrl& Target) {
    // Only targets that reach a file, directly or behind view-source:, are restricted, and only a
    // source that itself reaches a file may lead to them; every other target passes.
    return !ReachesFile(Target) || ReachesFile(Source);
}

QString TWebBrowser::FoundLinkRefusal(const QUrl& Source, const QUrl& Target) {
    // An empty Source counts as the user's own navigation and nothing is refused; http and https
    // targets pass from any page.
    if (Source.isEmpty() || HasScheme(Target, QLatin1String("http")) ||
        HasScheme(Target, QLatin1String("https")))
        return {};
    // A direct file: target gets the local-file reason. MayLeadTo then catches file: hidden behind
    // view-source:. Any other scheme is refused by name, lower-cased: about:blank found on an
    // https page gives "A link found on a page may not open about: addresses".
    if (HasScheme(Target, QLatin1String("file")))
        return ReachesFile(Source) ? QString() : LocalFileRefusal();
    if (!MayLeadTo(Source, Target))
        return LocalFileRefusal();
    return QStringLiteral("A link found on a page may not open %1: addresses")
        .arg(Target.scheme().toLower());
}

QString TWebBrowser::LocalFileRefusal() {
    return QStringLiteral("A page that is not a local file may not open a local file");
}

QString TWebBrowser::NoAnswerFailure() {
    return QStringLiteral("Loading was stopped before the page answered");
}

QString TWebBrowser::CutOffFailure(const QString& After) {
    return QStringLiteral("Page cut off after ") + After;
}

bool TWebBrowser::IsCutOffFailure(const QString& Reason) {
    // CutOffFailure with an empty After yields only the prefix, so every reason built by
    // CutOffFailure matches, whatever After held.
    return Reason.startsWith(CutOffFailure({}));
}

QString TWebBrowser::UnsupportedSchemeFailure(const QString& Scheme) {
    return QStringLiteral("Unsupported address scheme: ") + Scheme;
}

void TWebBrowser::LogLoadRefused(const QString& URL, const QString& SourceURL,
                                 const QString& Reason) {
    // Any std::exception from building or writing the line is swallowed, so a failing log never
    // stops the refused load from being shown.
    try {
        QString line = QStringLiteral("Refused to open ") + URL;
        if (!SourceURL.isEmpty())
            line += QStringLiteral(" from ") + SourceURL;
        LogError((line + QStringLiteral(": ") + Reason).toStdString());
    } catch (const std::exception&) {
        // The status text and the error document still tell of it.
    }
}

void TWebBrowser::ReportLoadStarted(const QString& URL) {
    // Every per-page record is reset here, so LoadFailure, HttpError, CutOff and PageAnswer refer
    // only to the load now starting.
    m_loadFailure.reset();
    m_httpError.reset();
    m_cutOff.reset();
    m_pageAnswer = {};
    SetStatusText(QStringLiteral("Opening ") + URL + QStringLiteral("..."));
}

void TWebBrowser::ReportLoadProgress(const QString& URL, int Percent) {
    SetStatusText(QStringLiteral("Opening %1... %2%").arg(URL).arg(Percent));
}

void TWebBrowser::ReportRedirect(const QString& URL) {
    SetStatusText(QStringLiteral("Redirecting to ") + URL + QStringLiteral("..."));
}

void TWebBrowser::ReportLoadFailed(const QString& URL, const QString& Reason, bool TopLevel,
                                   bool Transient) {
    // A frame's failure changes only the status text; the page's LoadFailure is left as it was.
    if (TopLevel)
        m_loadFailure = TLoadFailure{URL, Reason, Transient};
    SetStatusText(QStringLiteral("Cannot open ") + URL + QStringLiteral(": ") + Reason);
}

void TWebBrowser::ReportCutOff(const QString& URL, const QString& Reason) {
    // No status text is set; only the record is written, and what arrived stays the document.
    m_cutOff = TLoadFailure{URL, Reason};
}

void TWebBrowser::ReportHttpError(const QString& URL, int Status, const QString& Phrase,
                                  const QByteArray& RetryAfter) {
    QString reason = QStringLiteral("HTTP ") + QString::number(Status);
    // A blank or whitespace-only phrase from the server is replaced by the standard one: 404 with
    // "" gives "HTTP 404 Not Found", while 499 with "" gives just "HTTP 499".
    const QString phrase = Phrase.trimmed().isEmpty()
                               ? QString::fromLatin1(HttpStatusPhrase(Status))
                               : Phrase.trimmed();
    if (!phrase.isEmpty())
        reason += QLatin1Char(' ') + phrase;
    // Retry-After is read only for 429 and 503, measured from the current UTC time; any other
    // status keeps -1 even when the header came.
    const bool mayWait = Status == 429 || Status == 503;
    m_httpError =
        TLoadFailure{URL, reason, IsTransientHttpStatus(Status),
                     mayWait ? RetryAfterMs(RetryAfter, QDateTime::currentDateTimeUtc()) : -1};
    // Status is set after construction because TLoadFailure's constructor takes no status.
    m_httpError->Status = Status;
}

int TWebBrowser::PageHttpStatus() const {
    // A failed load reports no status even if an HTTP error was also noted; with neither record,
    // an http: or https: location counts as 200 and anything else, such as file: or about:blank,
    // as 0.
    if (m_loadFailure)
        return 0;
    if (m_httpError)
        return m_httpError->Status;
    const QString url = LocationURL();
    return url.startsWith(QLatin1String("http:"), Qt::CaseInsensitive) ||
                   url.startsWith(QLatin1String("https:"), Qt::CaseInsensitive)
               ? 200
               : 0;
}

bool IsTransientHttpStatus(int Status) {
    switch (Status) {
    case 408:
    case 429:
    case 500:
    case 502:
    case 503:
    case 504:
        return true;
    default:
        return false;
    }
}

int RetryAfterMs(const QByteArray& Value, const QDateTime& Now) {
    // Seconds are read first: "120" gives 120000, "100000" is cut to a day (86400000, which still
    // fits an int), and "-5" gives -1.
    const QByteArray text = Value.trimmed();
    if (text.isEmpty())
        return -1;
    // A day is more than any run waits for; larger numbers are cut there.
    constexpr qint64 Day = 86400;
    bool isNumber = false;
    const qlonglong seconds = text.toLongLong(&isNumber);
    if (isNumber)
        return seconds < 0 ? -1 : static_cast<int>(std::min<qint64>(seconds, Day) * 1000);
    // An HTTP date ends in "GMT", which the RFC 2822 reading takes as an offset only so written.
    QString date = QString::fromLatin1(text);
    // chopped(3) removes only the letters, leaving the space before "+0000", so the RFC 2822
    // reader sees an explicit zero offset; text that still does not parse gives -1.
    if (date.endsWith(QLatin1String(" GMT")))
        date = date.chopped(3) + QLatin1String("+0000");
    const QDateTime at = QDateTime::fromString(date, Qt::RFC2822Date);
    if (!at.isValid())
        return -1;
    // A date already past clamps to 0, so the retry may go at once; a later one is capped at a
    // day, as the numeric form is.
    return static_cast<int>(std::clamp<qint64>(Now.msecsTo(at), 0, Day * 1000));
}

int RetryWaitMs(int32_t BaseMs, int Try, int RetryAfterMs) {
    // A server's Retry-After wins over the back-off and is capped at MaxRetryAfterWaitMs, five
    // minutes.
    if (RetryAfterMs >= 0)
        return std::min(RetryAfterMs, MaxRetryAfterWaitMs);
    // A negative base counts as 0 and never grows. Try 1 or below waits BaseMs; BaseMs 1000 with
    // Try 4 doubles three times to 8000. Doubling stops once MaxRetryWaitMs is reached, so a large
    // Try cannot overflow.
    qint64 delay = std::max<int32_t>(BaseMs, 0);
    for (int i = 1; i < Try && delay < MaxRetryWaitMs; ++i)
        delay *= 2;
    return static_cast<int>(std::min<qint64>(delay, MaxRetryWaitMs));
}

void TWebBrowser::ReportLoadDone() {
    SetStatusText(QStringLiteral("Done"));
}

void TWebBrowser::ReportLoadDoneUnsettled(int BoundMs) {
    // The bound is shown in seconds through QString::number: 10000 gives "10", 2500 gives "2.5".
    SetStatusText(QStringLiteral("Done; the page was still changing after %1 s")
                      .arg(QString::number(BoundMs / 1000.0)));
}

void TWebBrowser::ReportLoadStopped() {
    SetStatusText(QStringLiteral("Stopped"));
}

QList<QPair<QByteArray, QByteArray>> ParseHeaderLines(const QString& Headers) {
    QList<QPair<QByteArray, QByteArray>> out;
    // Splitting on LF alone also handles CR LF, because trimmed drops the CR. A line with no
    // colon, or with the colon first (an empty name), is skipped. Names become Latin-1 and values
    // UTF-8, and repeated names are all kept in order: "Accept: text/html\r\n" gives ("Accept",
    // "text/html").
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
    // The address and failure are HTML-escaped, so markup in them shows as text; ForceUtf8 matches
    // the UTF-8 that toStdString produces, and options.URL places the error document at the failed
    // address.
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
