// Addresses as browsers write them: WHATWG parsing, resolution and serialization.
#pragma once

#include <QUrl>

#include <string>
#include <string_view>
#include <vector>

namespace linkvane {

/// An absolute address split as the WHATWG URL standard does, each part
/// already percent-encoded as browsers write it.
struct TUrlParts {
    std::string Scheme; ///< lower case, without ':'
    bool HasAuthority = false;
    std::string UserInfo; ///< without '@'
    std::string Host;
    std::string Port; ///< empty for the scheme's default port
    std::string Path; ///< for an opaque address the text after ':' up to "?" or "#"
    bool Opaque = false;
    bool HasQuery = false;
    std::string Query; ///< without '?'
    bool HasFragment = false;
    std::string Fragment; ///< without '#'

    std::string Serialize() const;
};

/// Parses an absolute address; false when Text has no scheme or is malformed.
bool ParseAbsoluteURL(std::string_view Text, TUrlParts& Parts);

/// Resolves an attribute's address against Base and writes it as browsers
/// do: tabs and line breaks are removed and leading and trailing blanks
/// dropped; "\" is "/" in http(s), ftp, ws(s) and file addresses; dot
/// segments are removed; an empty path of an http(s) address is "/"; default
/// ports are dropped; percent escapes keep their case; blanks, quotes, "<",
/// ">" and non-ASCII are escaped (UTF-8), and "'" too in the query of those
/// schemes; the path after a scheme without "//" (javascript:, mailto:) is
/// kept as written but for controls and non-ASCII, and its query and
/// fragment are escaped as above. An empty reference answers Base without
/// its fragment.
/// A reference that cannot be resolved is answered as written (trimmed).
std::string ResolveURL(const TUrlParts* Base, std::string_view Reference);
std::string ResolveURL(std::string_view Base, std::string_view Reference);
/// The same for a link of a document in QueryCharset (a WHATWG name): the
/// query of an http(s), ws(s), ftp or file address is written in that
/// encoding, as browsers write it (a character it lacks as "&#N;").
std::string ResolveURL(const TUrlParts* Base, std::string_view Reference,
                       const std::string& QueryCharset);

/// ResolveURL with QueryCharset, written into Out (its text replaced) so that
/// a caller resolving many links one after another reuses its storage.
/// Reference must not view Out's own text.
void ResolveURLInto(std::string& Out, const TUrlParts* Base, std::string_view Reference,
                    const std::string& QueryCharset);

/// An absolute address as a browser writes it; other text trimmed.
std::string NormalizeURL(std::string_view Url);

/// The query parameters a canonical address loses besides utm_*, gclid and
/// fbclid, from a comma-separated list ("ref, sessionid, mc_*"): names
/// trimmed, empty ones left out; a "*" at the end matches any rest.
std::vector<std::string> CanonicalDropList(std::string_view Text);

/// An http(s) address in canonical form, so that the variants of one page
/// are one address: written as NormalizeURL writes it (host in lower case,
/// default port dropped, "/" for an empty path), its fragment dropped, and
/// its query without the parameters utm_*, gclid, fbclid and those of
/// DropParams (names compared without regard to ASCII case); the others keep
/// their order, and a query left empty loses its "?". Other addresses are
/// answered as NormalizeURL answers them.
std::string CanonicalURL(std::string_view Url, const std::vector<std::string>& DropParams = {});

/// Url written as browsers write it (see NormalizeURL).
QString NormalizedUrlText(const QUrl& Url);

/// The address a browser's address bar makes of typed text: with a scheme
/// as it is, a path as file:, anything else as http:. Empty text is about:blank.
QUrl UrlFromUserInput(const QString& Text);

} // namespace linkvane
