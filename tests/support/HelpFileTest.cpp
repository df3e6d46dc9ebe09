// The user's manual, data/Help/Linkvane.htm: every link to a place in the
// manual lands on an anchor, anchors are unique, the table of contents
// reaches every section and subsection, and every picture it shows is there.
#include "testlib/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace linkvane {
namespace {

/// One start tag of the manual: its lower-case name and its attributes
/// (names in lower case, values as written, character references left as
/// they are; an anchor name holds none).
struct TTag {
    std::string Name;
    std::map<std::string, std::string> Attributes;
    /// Offset of the "<" in the text without comments.
    size_t Offset = 0;
};

std::string Lower(std::string Text) {
    std::transform(Text.begin(), Text.end(), Text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return Text;
}

bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':';
}

/// The text with every "<!-- ... -->" comment replaced by blanks of the same
/// length, so offsets stay valid and a commented-out tag does not count.
std::string WithoutComments(std::string Text) {
    size_t start = 0;
    while ((start = Text.find("<!--", start)) != std::string::npos) {
        const size_t end = Text.find("-->", start + 4);
        const size_t stop = end == std::string::npos ? Text.size() : end + 3;
        std::fill(Text.begin() + static_cast<std::ptrdiff_t>(start),
                  Text.begin() + static_cast<std::ptrdiff_t>(stop), ' ');
        start = stop;
    }
    return Text;
}

/// The start tags of an HTML text in document order. Text outside tags is
/// skipped, so an example such as id="x" in the running text is not an anchor
/// (a literal "<" in text must be written "&lt;" anyway).
std::vector<TTag> StartTags(const std::string& Html) {
    std::vector<TTag> tags;
    size_t p = 0;
    while ((p = Html.find('<', p)) != std::string::npos) {
        const size_t open = p++;
        if (p >= Html.size() || !std::isalpha(static_cast<unsigned char>(Html[p])))
            continue; // an end tag, a doctype or a stray "<"
        TTag tag;
        tag.Offset = open;
        while (p < Html.size() && IsNameChar(Html[p]))
            tag.Name += Html[p++];
        tag.Name = Lower(tag.Name);
        while (p < Html.size() && Html[p] != '>') {
            if (std::isspace(static_cast<unsigned char>(Html[p])) || Html[p] == '/') {
                ++p;
                continue;
            }
            std::string name;
            while (p < Html.size() && IsNameChar(Html[p]))
                name += Html[p++];
            if (name.empty()) {
                ++p; // a character that starts no attribute
                continue;
            }
            while (p < Html.size() && std::isspace(static_cast<unsigned char>(Html[p])))
                ++p;
            std::string value;
            if (p < Html.size() && Html[p] == '=') {
                ++p;
                while (p < Html.size() && std::isspace(static_cast<unsigned char>(Html[p])))
                    ++p;
                if (p < Html.size() && (Html[p] == '"' || Html[p] == '\'')) {
                    const char quote = Html[p++];
                    const size_t end = Html.find(quote, p);
                    value = Html.substr(p, end == std::string::npos ? std::string::npos : end - p);
                    p = end == std::string::npos ? Html.size() : end + 1;
                } else {
                    while (p < Html.size() && !std::isspace(static_cast<unsigned char>(Html[p])) &&
                           Html[p] != '>')
                        value += Html[p++];
                }
            }
            tag.Attributes[Lower(name)] = value;
        }
        tags.push_back(std::move(tag));
    }
    return tags;
}

std::string Attribute(const TTag& Tag, const std::string& Name) {
    const auto it = Tag.Attributes.find(Name);
    return it == Tag.Attributes.end() ? std::string() : it->second;
}

bool HasAttribute(const TTag& Tag, const std::string& Name) {
    return Tag.Attributes.count(Name) != 0;
}

class HelpFile : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string html = test::ReadFileBytes(test::SourceDir() + "/data/Help/Linkvane.htm");
        ASSERT_FALSE(html.empty()) << "the manual data/Help/Linkvane.htm is missing or empty";
        Text = WithoutComments(html);
        Tags = StartTags(Text);
        ASSERT_FALSE(Tags.empty());
    }

    std::string Text;
    std::vector<TTag> Tags;
};

TEST_F(HelpFile, EveryLinkWithinTheManualLandsOnOneAnchor) {
    std::multiset<std::string> ids;
    for (const TTag& tag : Tags) {
        if (HasAttribute(tag, "id")) {
            const std::string id = Attribute(tag, "id");
            EXPECT_FALSE(id.empty()) << "an empty id on a <" << tag.Name << "> element";
            EXPECT_EQ(id.find_first_of(" \t\r\n"), std::string::npos)
                << "the id '" << id << "' holds a blank";
            ids.insert(id);
        }
    }
    for (const std::string& id : std::set<std::string>(ids.begin(), ids.end()))
        EXPECT_EQ(ids.count(id), 1u) << "the id '" << id << "' is given more than once";

    size_t internalLinks = 0;
    for (const TTag& tag : Tags) {
        if (!HasAttribute(tag, "href"))
            continue;
        const std::string href = Attribute(tag, "href");
        if (href.empty() || href.front() != '#')
            continue;
        ++internalLinks;
        const std::string target = href.substr(1);
        EXPECT_FALSE(target.empty()) << "a link to \"#\" leads nowhere";
        EXPECT_EQ(ids.count(target), 1u)
            << "the link href=\"" << href << "\" has no id=\"" << target << "\" to land on";
    }
    EXPECT_GT(internalLinks, 0u) << "the manual has no links to its own sections";
}

TEST_F(HelpFile, TableOfContentsLinksEverySectionAndSubsection) {
    // The table of contents is the element with id="toc"; its links are those
    // up to the element's end tag.
    const auto toc = std::find_if(Tags.begin(), Tags.end(),
                                  [](const TTag& t) { return Attribute(t, "id") == "toc"; });
    ASSERT_NE(toc, Tags.end()) << "no element with id=\"toc\"";
    const size_t tocEnd = Text.find("</" + toc->Name, toc->Offset);
    ASSERT_NE(tocEnd, std::string::npos) << "the table of contents is not closed";

    std::set<std::string> listed;
    for (const TTag& tag : Tags) {
        if (tag.Offset > toc->Offset && tag.Offset < tocEnd && tag.Name == "a") {
            const std::string href = Attribute(tag, "href");
            if (!href.empty() && href.front() == '#')
                listed.insert(href.substr(1));
        }
    }

    // Numbered throughout: a bulleted list among the numbers reads as a slip.
    for (const TTag& tag : Tags)
        EXPECT_FALSE(tag.Offset > toc->Offset && tag.Offset < tocEnd && tag.Name == "ul")
            << "a bulleted list in the numbered table of contents";

    size_t sections = 0;
    for (const TTag& tag : Tags) {
        if (tag.Name != "h2" && tag.Name != "h3")
            continue;
        ++sections;
        const std::string id = Attribute(tag, "id");
        EXPECT_FALSE(id.empty()) << "a section heading (" << tag.Name
                                 << ") without an id cannot be linked";
        if (!id.empty()) {
            EXPECT_TRUE(listed.count(id)) << "the table of contents has no link to #" << id;
            EXPECT_GT(tag.Offset, tocEnd)
                << "the section #" << id << " comes before the table of contents";
        }
    }
    EXPECT_GE(sections, 2u) << "the manual has hardly any sections";
}

TEST_F(HelpFile, EveryPictureIsThereSmallAndDescribed) {
    const std::string helpDir = test::SourceDir() + "/data/Help/";
    size_t pictures = 0;
    for (const TTag& tag : Tags) {
        if (tag.Name != "img")
            continue;
        ++pictures;
        const std::string src = Attribute(tag, "src");
        EXPECT_FALSE(Attribute(tag, "alt").empty()) << src << " has no alt text";
        const std::string bytes = test::ReadFileBytes(helpDir + src);
        EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << src << " is no PNG";
        // Made by scripts/manual-shots.sh: 256 colours, optimised.
        EXPECT_LT(bytes.size(), 150u * 1024) << src << " is too large";
    }
    EXPECT_GE(pictures, 1u) << "the manual shows no window";
}

} // namespace
} // namespace linkvane
