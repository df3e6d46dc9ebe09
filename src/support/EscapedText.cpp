#include "support/EscapedText.h"

namespace linkvane {

void AppendEscaped(std::string& Out, std::string_view Text) {
    // Runs without a character to escape are copied whole: a query writes a
    // million of these values, nearly all of them clean.
    size_t start = 0;
    for (size_t i = 0; i < Text.size(); ++i) {
        const char* escaped;
        switch (Text[i]) {
        case '\\':
            escaped = "\\\\";
            break;
        case '\t':
            escaped = "\\t";
            break;
        case '\r':
            escaped = "\\r";
            break;
        case '\n':
            escaped = "\\n";
            break;
        default:
            continue;
        }
        Out.append(Text.data() + start, i - start);
        Out.append(escaped, 2);
        start = i + 1;
    }
    Out.append(Text.data() + start, Text.size() - start);
}

} // namespace linkvane
