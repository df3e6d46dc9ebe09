// Reading a collected element's address, text and extra data as the link extraction takes them.
#include "query/LinkElement.h"

#include "support/TextTrim.h"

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
}

bool HasLinkAddress(const TNode& Element) {
    const std::string tag = Element.TagName();
    return tag == "A" || tag == "IMG" || tag == "EMBED";
}

std::string ReadExtraData(const TNode& Element) {
    return Element.IsTreeNode() ? TrimText(Element.InnerText()) : std::string();
}

} // namespace linkvane
