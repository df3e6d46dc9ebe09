/*
 * Table-driven tests of how relative and absolute references resolve against a base address, and
 * how addresses are canonicalized. Each TResolveCase names a base, a reference and the exact
 * string ResolveURL must return. ResolveUrlTest runs every case through two tests: one against
 * Expected, and one comparing a line-break-prefixed reference with the plain one. Separate tests
 * cover queries written in a page's legacy charset, NormalizeURL and UrlFromUserInput, and
 * CanonicalURL with a caller-given drop list.
 */
#include "browser/BrowserUrl.h"

#include <gtest/gtest.h>

namespace linkvane {
namespace {

// Name becomes the gtest parameter name through the generator at the instantiation, so it must be
// unique and use only letters, digits and underscores.
struct TResolveCase {
    const char* Name;
    const char* Base;
    const char* Reference;
    const char* Expected;
};

class ResolveUrlTest : public ::testing::TestWithParam<TResolveCase> {};

TEST_P(ResolveUrlTest, WritesTheAddressAsBrowsersDo) {
    const TResolveCase& c = GetParam();
    // Compares only the final string, so a case states the whole expected spelling: lower-cased
    // host, dropped default port, escapes and slash.
    EXPECT_EQ(ResolveURL(c.Base, c.Reference), c.Expected);
}

// The base has an upper-case host, an explicit default port, a query and a fragment, so cases can
// show the host lowered, the port dropped, and the base query and fragment being kept or replaced:
// "?only" replaces the query and loses "#f", while "#frag" keeps "?x=1".
const char* const kBase = "http://Example.COM:80/dir/page.html?x=1#f";

const TResolveCase kResolveCases[] = {
    {"BlankInPath", kBase, "a b.html", "http://example.com/dir/a%20b.html"},
    {"QuoteInQuery", kBase, "/p?q='x'", "http://example.com/p?q=%27x%27"},
    {"EscapesKeepTheirCase", kBase, "%7e%2fa?a=%7e", "http://example.com/dir/%7e%2fa?a=%7e"},
    {"EmptyPathIsSlash", kBase, "http://h", "http://h/"},
    {"DefaultPortDropped", kBase, "HTTP://H:80", "http://h/"},
    {"HttpsDefaultPortDropped", kBase, "https://h:443/x", "https://h/x"},
    {"OtherPortKept", kBase, "http://h:8080", "http://h:8080/"},
    {"DotDotStopsAtRoot", kBase, "../../../up", "http://example.com/up"},
    {"DotSegments", kBase, "http://h/a/./b/../c", "http://h/a/c"},
    {"TrailingDotDot", kBase, "/a/b/..", "http://example.com/a/"},
    {"SingleDot", kBase, ".", "http://example.com/dir/"},
    {"OnlyQuery", kBase, "?only", "http://example.com/dir/page.html?only"},
    {"OnlyFragment", kBase, "#frag", "http://example.com/dir/page.html?x=1#frag"},
    {"EmptyIsTheBaseWithoutFragment", kBase, "", "http://example.com/dir/page.html?x=1"},
    {"TabsAndBreaksRemoved", kBase, " \t/tab\n bed \r\n ", "http://example.com/tab%20bed"},
    {"SchemeRelative", kBase, "//other/x", "http://other/x"},
    {"WhatwgEscapeSets", kBase, "a{b}|c^d`e?q={}|^`#h{}`",
     "http://example.com/dir/a%7Bb%7D|c%5Ed%60e?q={}|^`#h{}%60"},
    {"NonAsciiAsUtf8", kBase, "caf\xC3\xA9?q=\xC3\xA9",
     "http://example.com/dir/caf%C3%A9?q=%C3%A9"},
    {"InternationalHostAsPunycode", kBase,
     "http://b\xC3\xBC"
     "cher.de/",
     "http://xn--bcher-kva.de/"},
    {"BackslashIsSlashOutsideTheQuery", kBase, "a\\b\\c?x\\y", "http://example.com/dir/a/b/c?x\\y"},
    {"JavascriptKeptAsWritten", kBase, "javascript:alert('a b')", "javascript:alert('a b')"},
    {"MailtoKeptAsWritten", kBase, "mailto:x y@z", "mailto:x y@z"},
    // After a scheme without "//": the path keeps all but controls and
    // non-ASCII, query and fragment are escaped as any address's.
    {"MailtoQueryEscaped", kBase,
     "mailto:K\xC3\xB6ln@x.org?subject=Gr\xC3\xBC\xC3\x9F \"hi\" <b>&body=a%20b'c`d#f g\"<>`",
     "mailto:K%C3%B6ln@x.org?subject=Gr%C3%BC%C3%9F%20%22hi%22%20%3Cb%3E&body=a%20b'c`d"
     "#f%20g%22%3C%3E%60"},
    {"TelQueryEscaped", kBase, "tel:+49 30 1234?ext=1 2", "tel:+49 30 1234?ext=1%202"},
    {"SmsBodyEscaped", kBase, "SMS:+4930?body=\xE2\x82\xAC 5", "sms:+4930?body=%E2%82%AC%205"},
    {"OpaqueControlsEscaped", kBase,
     "mailto:a\x01"
     "b\x7F",
     "mailto:a%01b%7F"},
    {"SchemeLowerCased", kBase, "JavaScript:void(0)", "javascript:void(0)"},
    {"DataKeptAsWritten", kBase, "data:text/html,<b>", "data:text/html,<b>"},
    {"QuotesAndBlanksInQuery", kBase, "p?a=b c&d=\"e\"",
     "http://example.com/dir/p?a=b%20c&d=%22e%22"},
    {"Ipv6Host", kBase, "http://[::1]:8080/x", "http://[::1]:8080/x"},
    {"UserInfo", kBase, "https://user:pw@h/", "https://user:pw@h/"},
    {"SameSchemeWithoutSlashesIsRelative", kBase, "http:page2.html",
     "http://example.com/dir/page2.html"},
    {"FileAddress", kBase, "file:///tmp/a b", "file:///tmp/a%20b"},
    {"FileBase", "file:///home/u/p.html", "x.html?q='a'", "file:///home/u/x.html?q=%27a%27"},
    {"MissingHostAsWritten", kBase, "http://", "http://"},
    {"BadPortAsWritten", kBase, "http://h:99999/", "http://h:99999/"},
    {"OpaqueBaseTakesOnlyFragments", "about:blank", "#f", "about:blank#f"},
    {"OpaqueBaseRelativeAsWritten", "about:blank", "x.html", "x.html"},
    {"NoBaseRelativeAsWritten", "", " x.html ", "x.html"},
    // The usual links, and references just beside them that need the
    // general way (escapes, dot segments, odd bytes, other bases).
    {"RootPathQueryFragment", kBase, "/item/7?ref=a&b=c#top",
     "http://example.com/item/7?ref=a&b=c#top"},
    {"RelativeFile", kBase, "page2.html", "http://example.com/dir/page2.html"},
    {"RelativeDeeper", kBase, "a/b:c/d", "http://example.com/dir/a/b:c/d"},
    {"QueryAndFragment", kBase, "?q#f", "http://example.com/dir/page.html?q#f"},
    {"BareQueryMark", kBase, "?", "http://example.com/dir/page.html?"},
    {"BareHash", kBase, "#", "http://example.com/dir/page.html?x=1#"},
    {"RootOnly", kBase, "/", "http://example.com/"},
    {"HostOnly", kBase, "//host", "http://host/"},
    {"DotSegmentInRootPath", kBase, "/a/./b/../c", "http://example.com/a/c"},
    {"DotDotRelative", kBase, "a/../../b", "http://example.com/b"},
    {"DotsInQueryKept", kBase, "/a?b/../c#d/./e", "http://example.com/a?b/../c#d/./e"},
    {"DotFileName", kBase, "/.well-known/x", "http://example.com/.well-known/x"},
    {"DotsInName", kBase, "..x", "http://example.com/dir/..x"},
    {"EscapedDotSegment", kBase, "%2e%2E/x", "http://example.com/x"},
    {"PercentKept", kBase, "/100%", "http://example.com/100%"},
    {"UpperCaseScheme", kBase, "HTTPS://Example.com/P", "https://example.com/P"},
    {"SchemeLikeRelative", kBase, "a:b", "a:b"},
    {"BackslashesAsSlashes", kBase, "\\\\host\\x", "http://host/x"},
    {"BlankInside", kBase, "/a b", "http://example.com/a%20b"},
    {"SecondHashKept", kBase, "/x#a#b", "http://example.com/x#a#b"},
    {"InternationalHost", kBase,
     "//b\xC3\xBC"
     "cher.de/x",
     "http://xn--bcher-kva.de/x"},
    {"PortKeptInRelative", "http://u:p@h:8080/d/p", "x", "http://u:p@h:8080/d/x"},
    {"BaseWithoutPath", "http://h", "x", "http://h/x"},
    {"BaseEscapesKept", "http://h/a%2eb/p", "q", "http://h/a%2eb/q"},
    {"OtherSchemeBase", "foo://h/dir/p", "q?r", "foo://h/dir/q?r"},
    {"OtherSchemeBaseWithoutAuthority", "foo:/dir/p", "/q", "foo:/q"},
    {"FileBaseRootPath", "file:///home/u/p.html", "/x", "file:///x"},
};

// Line breaks anywhere in a reference are dropped, and one in front sends it
// the general way: both ways must agree on every case.
TEST_P(ResolveUrlTest, AgreesWithTheGeneralWay) {
    const TResolveCase& c = GetParam();
    // Checks agreement only, not Expected, so a case whose expectation is wrong fails only in the
    // other test.
    EXPECT_EQ(ResolveURL(c.Base, std::string("\n") + c.Reference), ResolveURL(c.Base, c.Reference));
}
// The generator returns the case's Name, so a failure reports as
// Cases/ResolveUrlTest.<test>/BlankInPath and so on.
INSTANTIATE_TEST_SUITE_P(Cases, ResolveUrlTest, ::testing::ValuesIn(kResolveCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A link of a page in a legacy encoding has its query written in that
// encoding; path, fragment and addresses of other schemes stay UTF-8.
TEST(BrowserUrl, QueriesOfLegacyPagesUseThePageEncoding) {
    TUrlParts base;
    // All cases resolve against this one parsed base; ASSERT stops the test if parsing fails,
    // since every case below needs it.
    ASSERT_TRUE(ParseAbsoluteURL("http://h/dir/page.html", base));
    // References are given as UTF-8 bytes. Only the query of an http or https address is
    // re-encoded in the charset: in the second WINDOWS-1252 row the same letter is one byte %E4 in
    // the query but stays %C3%A4 in path and fragment. A character the charset lacks becomes an
    // escaped numeric character reference, and the foo:, UTF-8 and empty-charset rows stay UTF-8.
    const struct {
        const char* charset;
        const char* reference;
        const char* expected;
    } cases[] = {
        {"WINDOWS-1252", "?q=\xC3\xA4", "http://h/dir/page.html?q=%E4"},
        {"WINDOWS-1252", "s\xC3\xA4?q=\xC3\xA4#\xC3\xA4", "http://h/dir/s%C3%A4?q=%E4#%C3%A4"},
        {"WINDOWS-1252", "https://x/?q=\xE4\xB8\xAD", "https://x/?q=%26%2320013%3B"},
        {"GBK", "/find?q=\xE4\xB8\xAD", "http://h/find?q=%D6%D0"},
        {"ISO-8859-2", "?q=\xC5\x82", "http://h/dir/page.html?q=%B3"},
        {"WINDOWS-1252", "foo://x/?q=\xC3\xA4", "foo://x/?q=%C3%A4"},
        {"UTF-8", "?q=\xC3\xA4", "http://h/dir/page.html?q=%C3%A4"},
        {"", "?q=\xC3\xA4", "http://h/dir/page.html?q=%C3%A4"},
    };
    for (const auto& c : cases) {
        // The streamed charset and reference label which row failed.
        EXPECT_EQ(ResolveURL(&base, c.reference, c.charset), c.expected)
            << c.charset << " " << c.reference;
    }
    // Without a charset the same reference is UTF-8 again.
    EXPECT_EQ(ResolveURL(&base, "?q=\xC3\xA4"), "http://h/dir/page.html?q=%C3%A4");
}

TEST(BrowserUrl, NormalizeAndUserInput) {
    // Blanks are trimmed, the host lowered and an empty path made "/"; a reference without a
    // scheme is returned only trimmed.
    EXPECT_EQ(NormalizeURL(" http://Example.com "), "http://example.com/");
    EXPECT_EQ(NormalizeURL("page.html"), "page.html");
    // Input without a scheme is taken as an http address, including host:port forms.
    EXPECT_EQ(UrlFromUserInput(QStringLiteral("www.example.com/p")).toString(),
              QStringLiteral("http://www.example.com/p"));
    EXPECT_EQ(UrlFromUserInput(QStringLiteral("localhost:8080/x")).toString(),
              QStringLiteral("http://localhost:8080/x"));
    // An absolute file path becomes a file: address.
    EXPECT_EQ(UrlFromUserInput(QStringLiteral("/tmp/f.html")).toString(),
              QStringLiteral("file:///tmp/f.html"));
    // Blank input gives about:blank, while a typed about: address keeps its own case.
    EXPECT_EQ(UrlFromUserInput(QStringLiteral("  ")).toString(), QStringLiteral("about:blank"));
    EXPECT_EQ(UrlFromUserInput(QStringLiteral("about:Blank")).toString(),
              QStringLiteral("about:Blank"));
}

struct TCanonicalCase {
    const char* Name;
    const char* Url;
    const char* Expected;
};

class CanonicalUrlTest : public ::testing::TestWithParam<TCanonicalCase> {};

TEST_P(CanonicalUrlTest, VariantsOfOnePageAreOneAddress) {
    const TCanonicalCase& c = GetParam();
    // The drop list string has blanks around names, an empty entry and a trailing "*". The cases
    // expect trimmed names, ignored empty entries, "ref" and "sessionid" matched exactly (refs=5
    // stays), and "mc_*" as a prefix (mc_cid goes, mc=4 stays). The utm_, gclid and fbclid
    // parameters are dropped without being listed, whatever their case.
    EXPECT_EQ(CanonicalURL(c.Url, CanonicalDropList(" ref, sessionid ,,mc_*")), c.Expected);
}

// Each case is a raw address and its expected canonical form; only http and https addresses are
// rewritten, and a non-address is just trimmed.
const TCanonicalCase kCanonicalCases[] = {
    {"FragmentDropped", "https://a.example/x#top", "https://a.example/x"},
    {"HostLowerDefaultPortDropped", "HTTPS://A.Example:443/X", "https://a.example/X"},
    {"OtherPortKept", "http://a.example:8080/x#f", "http://a.example:8080/x"},
    {"TrackingGoneOthersKeepTheirOrder",
     "https://a.example/x?b=2&utm_source=y&a=1&gclid=g&UTM_Medium=m&fbclid=f&c",
     "https://a.example/x?b=2&a=1&c"},
    {"EmptyQueryLosesItsMark", "https://a.example/x?utm_source=y&utm_campaign=z#top",
     "https://a.example/x"},
    {"GivenNamesAndPrefixes", "http://a.example/?ref=1&sessionid=2&mc_cid=3&mc=4&refs=5",
     "http://a.example/?mc=4&refs=5"},
    {"NameWithoutValue", "http://a.example/p?utm_source&x", "http://a.example/p?x"},
    {"EmptyPairsDropped", "http://a.example/p?&&x=1&", "http://a.example/p?x=1"},
    {"ValueLikeANameStays", "http://a.example/p?q=utm_source", "http://a.example/p?q=utm_source"},
    {"EmptyPathIsSlash", "http://A.example", "http://a.example/"},
    {"OtherSchemesAsWritten", "mailto:a@b.example?utm_source=x", "mailto:a@b.example?utm_source=x"},
    {"NoAddress", " page.html ", "page.html"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CanonicalUrlTest, ::testing::ValuesIn(kCanonicalCases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace linkvane
