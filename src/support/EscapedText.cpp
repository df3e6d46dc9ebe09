#include "support/EscapedText.h"

namespace linkvane {

void AppendEscaped(std::string& Out, std::string_view Text) {
    for (const char c : Text) {
        switch (c) {
        case '\\':
            Out += "\\\\";
            break;
        case '\t':
            Out += "\\t";
            break;
        case '\r':
            Out += "\\r";
            break;
        case '\n':
            Out += "\\n";
            break;
        default:
            Out += c;
        }
    }
}

} // namespace linkvane
