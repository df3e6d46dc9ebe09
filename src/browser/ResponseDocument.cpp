// The document a response stands for, as a browser shows it (page, text, image, error).
#include "browser/ResponseDocument.h"

#include "browser/BrowserUrl.h"

#include <QFileInfo>

namespace linkvane {
namespace {

// Escapes the status reason and the address before they go into markup written here, so a reason
// holding "<" or an address holding a quote cannot break the page.
std::string HtmlEscaped(const QString& Text) {
    return Text.toHtmlEscaped().toStdString();
}

} // namespace

TNode ResponseDocument(const QUrl& url, const TFetchedResponse& Response, TDocumentOptions Bounds) {
    const QByteArray& Body = Response.Body;
    const int code = Response.Status;
    QByteArray mime, charset;
    SplitContentType(Response.ContentType, mime, charset);
    // With no content type, a local file's suffix decides: "notes.TXT" is lowered to "txt" and
    // read as plain text, "photo.JPG" becomes "image/jpg".
    if (mime.isEmpty() && url.isLocalFile()) {
        const QString suffix = QFileInfo(url.toLocalFile()).suffix().toLower();
        if (suffix == QLatin1String("txt"))
            mime = "text/plain";
        else if (suffix == QLatin1String("png") || suffix == QLatin1String("jpg") ||
                 suffix == QLatin1String("jpeg") || suffix == QLatin1String("gif"))
            mime = "image/" + suffix.toLatin1();
    }
    const std::string address = NormalizedUrlText(url).toStdString();
    // The caller's bounds are kept, but URL and HttpCharset always come from the response,
    // whatever Bounds held.
    TDocumentOptions options = std::move(Bounds);
    options.URL = address;
    options.HttpCharset = charset.toStdString();
    // Only an empty error answer gets a made-up page: status 404 with reason "Not Found" gives the
    // title and heading "404 Not Found"; an error with a body is parsed as that body.
    if (Body.isEmpty() && code >= 400) {
        const std::string title = std::to_string(code) + " " + HtmlEscaped(Response.Reason);
        return ParseHtmlDocument("<html><head><title>" + title + "</title></head><body><h1>" +
                                     title + "</h1></body></html>",
                                 options);
    }
    if (mime == "text/plain") {
        // Shown as browsers show plain text: everything after a PLAINTEXT
        // start tag is text, in the charset the bytes themselves call for.
        const std::string_view bytes(Body.constData(), static_cast<size_t>(Body.size()));
        // The bytes themselves can override the header's charset.
        options.HttpCharset = DetectHtmlCharset(bytes, options.HttpCharset);
        std::string wrapped = "<plaintext>";
        wrapped.append(bytes);
        return ParseHtmlDocument(wrapped, options);
    }
    // An image becomes a page holding one IMG whose source is the image's own address.
    if (mime.startsWith("image/")) {
        return ParseHtmlDocument("<html><head></head><body><img src=\"" +
                                     HtmlEscaped(QString::fromStdString(address)) +
                                     "\"></body></html>",
                                 options);
    }
    // Any other type, or none, is parsed as HTML.
    return ParseHtmlDocument(std::string_view(Body.constData(), static_cast<size_t>(Body.size())),
                             options);
}

} // namespace linkvane
