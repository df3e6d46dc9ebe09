// The link filter without pages: which test drops a link, and which address
// a page stores.
#include "runner/LinkFilter.h"
#include "support/Exception.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace linkvane {
namespace {

// One row of the parameterized table: Name becomes the test's name through the lambda that closes
// the instantiation, and Expected is the verdict that Check must return for URL and Text.
struct FilterCase {
    const char* Name;
    TURLExtractParam Extract;
    std::string URL;
    std::string Text;
    TLinkVerdict Expected;
};

// The defaults switch every test off: an empty mask and empty keyword lists, and text length
// bounds of 0 to 100. Arguments are positional, so a case that sets only the bounds passes {} for
// all five strings.
TURLExtractParam Params(std::string Mask = {}, std::string URLInclude = {},
                        std::string URLExclude = {}, std::string TextInclude = {},
                        std::string TextExclude = {}, int32_t Min = 0, int32_t Max = 100) {
    TURLExtractParam p;
    p.LinkURL_Pattern = std::move(Mask);
    p.LinkURL_Keywords_Include = std::move(URLInclude);
    p.LinkURL_Keywords_Exclude = std::move(URLExclude);
    p.LinkText_Keywords_Include = std::move(TextInclude);
    p.LinkText_Keywords_Exclude = std::move(TextExclude);
    p.LinkText_Length_Min = Min;
    p.LinkText_Length_Max = Max;
    return p;
}

class LinkFilterCheck : public testing::TestWithParam<FilterCase> {};

TEST_P(LinkFilterCheck, AnswersTheFirstTestThatFails) {
    const FilterCase& c = GetParam();
    // The empty second argument is the data pattern; with it empty, Admit leaves the address as it
    // is.
    const TLinkFilter filter(c.Extract, "");
    EXPECT_EQ(filter.Check(c.URL, c.Text), c.Expected);
}

const std::string A = "http://a.example/x.pdf";

// Several cases fix the order of the tests. An empty address is reported before a failing mask or
// impossible bounds are looked at, and a failing URL keyword is reported before a failing text
// keyword.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkFilterCheck,
    testing::Values(
        FilterCase{"NoFiltersAcceptAnyAddress", Params(), A, "", TLinkVerdict::Accepted},
        FilterCase{"EmptyAddressComesFirst", Params("*.zip", "x", "", "", "", 5, 1), "", "t",
                   TLinkVerdict::NoAddress},
        FilterCase{"TextShorterThanMin", Params({}, {}, {}, {}, {}, 2, 9), A, "a",
                   TLinkVerdict::TextLength},
        FilterCase{"TextLongerThanMax", Params({}, {}, {}, {}, {}, 0, 3), A, "abcd",
                   TLinkVerdict::TextLength},
        FilterCase{"BoundsInclusive", Params({}, {}, {}, {}, {}, 4, 4), A, "abcd",
                   TLinkVerdict::Accepted},
        FilterCase{"LengthCountsCharactersNotBytes", Params({}, {}, {}, {}, {}, 0, 3), A,
                   "\xC3\xA9t\xC3\xA9", TLinkVerdict::Accepted},
        FilterCase{"MinAboveMaxRejectsAll", Params({}, {}, {}, {}, {}, 5, 4), A, "abcd",
                   TLinkVerdict::TextLength},
        FilterCase{"MaskIgnoresCase", Params("*.PDF"), A, "", TLinkVerdict::Accepted},
        FilterCase{"MaskMustMatchTheWholeAddress", Params("*.pd"), A, "", TLinkVerdict::URLMask},
        FilterCase{"URLIncludeIsCaseSensitive", Params({}, "PDF"), A, "", TLinkVerdict::URLInclude},
        FilterCase{"URLIncludeAnyOfTheList", Params({}, "zip;pdf"), A, "", TLinkVerdict::Accepted},
        FilterCase{"OnlyEmptyKeywordsRejectAll", Params({}, ";"), A, "", TLinkVerdict::URLInclude},
        FilterCase{"URLExclude", Params({}, {}, "a.example"), A, "", TLinkVerdict::URLExclude},
        FilterCase{"TextInclude", Params({}, {}, {}, "Next"), A, "next page",
                   TLinkVerdict::TextInclude},
        FilterCase{"TextExclude", Params({}, {}, {}, {}, "page"), A, "next page",
                   TLinkVerdict::TextExclude},
        FilterCase{"URLTestsBeforeTextTests", Params({}, "zip", {}, "none"), A, "t",
                   TLinkVerdict::URLInclude}),
    [](const testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.Name); });

TEST(LinkFilterTest, AnInvalidMaskIsRefusedWhenTheFilterIsMade) {
    // A malformed mask throws from the constructor, so an invalid filter is never built.
    EXPECT_ANY_THROW(TLinkFilter(Params("[a-"), ""));
}

TEST(LinkFilterTest, APageStoresAnAddressOnceInTheFormMetFirst) {
    TLinkFilter filter(Params(), "");
    filter.BeginPage();
    std::vector<std::string> stored;
    for (std::string url : {"http://a/X", "http://a/x", "http://a/y", "HTTP://A/Y"}) {
        if (filter.Admit(url) == TLinkVerdict::Accepted) {
            stored.push_back(url);
        }
    }
    EXPECT_EQ(stored, (std::vector<std::string>{"http://a/X", "http://a/y"}));
    std::string again = "http://a/x";
    EXPECT_EQ(filter.Admit(again), TLinkVerdict::Duplicate);
    // The next page starts afresh; a checked link is not remembered.
    filter.BeginPage();
    // Check only judges a link; only Admit remembers it for the page, and BeginPage forgets every
    // remembered address.
    EXPECT_EQ(filter.Check(again, ""), TLinkVerdict::Accepted);
    EXPECT_EQ(filter.Admit(again), TLinkVerdict::Accepted);
}

// The pattern matches without regard to case, so "ID=7&" yields "7" and Admit rewrites the address
// to it. An address with no match becomes empty, and that empty value is stored once per page, so
// a second one is a Duplicate.
TEST(LinkFilterTest, TheDataPatternCutsTheAddressEvenToNothingOncePerPage) {
    TLinkFilter filter(Params(), "id=*&");
    filter.BeginPage();
    std::string url = "http://a/p?ID=7&x=1";
    EXPECT_EQ(filter.Admit(url), TLinkVerdict::Accepted);
    EXPECT_EQ(url, "7");
    std::string none = "http://a/q";
    EXPECT_EQ(filter.Admit(none), TLinkVerdict::Accepted);
    EXPECT_EQ(none, "");
    std::string noneAgain = "http://a/r";
    EXPECT_EQ(filter.Admit(noneAgain), TLinkVerdict::Duplicate);
}

} // namespace
} // namespace linkvane
