#include "support/EscapedText.h"

#include <array>

namespace linkvane {

void AppendEscaped(std::string& Out, std::string_view Text) {
    // Runs without a character to escape are copied whole: a query writes a
    // million of these values, nearly all of them clean.
    static constexpr auto escaped = [] {
        std::array<bool, 256> table{};
        for (const unsigned char c : {'\\', '\t', '\r', '\n'})
            table[c] = true;
        return table;
    }();
    const char* p = Text.data();
    const char* const end = p + Text.size();
    const char* run = p;
    for (; p != end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (!escaped[c])
            continue;
        Out.append(run, static_cast<size_t>(p - run));
        Out += '\\';
        Out += c == '\\' ? '\\' : c == '\t' ? 't' : c == '\r' ? 'r' : 'n';
        run = p + 1;
    }
    Out.append(run, static_cast<size_t>(end - run));
}

} // namespace linkvane
