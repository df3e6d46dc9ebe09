// Reading a collected element's address, text and extra data as the link extraction takes them.
#include "query/LinkElement.h"

#include "support/TextTrim.h"
#include "support/Utf8.h"

namespace linkvane {

void ReadLinkElement(const TNode& Element, std::string& URL, std::string& Text) {
    const std::string tag = Element.TagName();
    if (tag == "A") {
        Element.HrefInto(URL);
        TrimTextInPlace(URL);
    } else if (tag == "IMG" || tag == "EMBED") {
        Element.SrcInto(URL);
        TrimTextInPlace(URL);
    } else {
        URL = Element.OuterHTML();
    }
    Text = Element.InnerText();
    TrimTextInPlace(Text);
    // Bytes of the page that are no valid UTF-8 read as U+FFFD, as a
    // browser shows them, so that every output is valid text.
    MakeValidUtf8(URL);
    MakeValidUtf8(Text);
}

bool HasLinkAddress(const TNode& Element) {
    const std::string tag = Element.TagName();
    return tag == "A" || tag == "IMG" || tag == "EMBED";
}

std::string ReadExtraData(const TNode& Element) {
    std::string extra = Element.IsTreeNode() ? TrimText(Element.InnerText()) : std::string();
    MakeValidUtf8(extra);
    return extra;
}

} // namespace linkvane
