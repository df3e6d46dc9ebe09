// Trimming, lines and ASCII case of texts.
#include "support/TextTrim.h"

namespace linkvane {
namespace {

// The unsigned cast keeps UTF-8 bytes 0x80 and above, negative as signed char, from counting as
// control characters.
bool AtOrBelowSpace(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

bool IsBlankOrTab(char c) {
    return c == ' ' || c == '\t';
}

// b stops at e, so a text of only trimmed characters gives an empty view; the view points into
// Text and lives only as long as it.
template <typename TIsTrimmed>
std::string_view TrimViewBy(std::string_view Text, TIsTrimmed IsTrimmed) {
    size_t b = 0;
    size_t e = Text.size();
    while (b < e && IsTrimmed(Text[b]))
        ++b;
    while (e > b && IsTrimmed(Text[e - 1]))
        --e;
    return Text.substr(b, e - b);
}

} // namespace

std::string_view TrimTextView(std::string_view Text) {
    return TrimViewBy(Text, AtOrBelowSpace);
}

std::string TrimText(std::string_view Text) {
    return std::string(TrimTextView(Text));
}

// The end is cut first so the erase at the front moves only the bytes that stay.
void TrimTextInPlace(std::string& Text) {
    size_t e = Text.size();
    while (e > 0 && AtOrBelowSpace(Text[e - 1]))
        --e;
    Text.resize(e);
    size_t b = 0;
    while (b < e && AtOrBelowSpace(Text[b]))
        ++b;
    Text.erase(0, b);
}

std::string_view TrimBlanksView(std::string_view Text) {
    return TrimViewBy(Text, IsBlankOrTab);
}

// "a\r\nb\n" gives {"a","b"}, "a\n\nb" gives {"a","","b"}, and an empty text gives no line.
std::vector<std::string> SplitTextLines(std::string_view Text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < Text.size()) {
        const size_t eol = Text.find_first_of("\r\n", pos);
        if (eol == std::string_view::npos) {
            lines.emplace_back(Text.substr(pos));
            break;
        }
        lines.emplace_back(Text.substr(pos, eol - pos));
        pos = eol + 1;
        // A CR directly followed by LF is one break, not two, so no empty line appears between
        // them.
        if (Text[eol] == '\r' && pos < Text.size() && Text[pos] == '\n') {
            ++pos;
        }
    }
    return lines;
}

std::string UpperAscii(std::string_view Text) {
    std::string r(Text);
    for (char& c : r)
        c = UpperAsciiChar(c);
    return r;
}

std::string LowerAscii(std::string_view Text) {
    std::string r(Text);
    for (char& c : r)
        c = LowerAsciiChar(c);
    return r;
}

std::vector<std::string> SplitWords(std::string_view Text, bool (*IsSeparator)(char)) {
    std::vector<std::string> words;
    size_t start = 0;
    // The loop runs one past the end so the last word is flushed; with a comma as separator,
    // ",a,,b" gives {"a","b"}.
    for (size_t i = 0; i <= Text.size(); ++i) {
        if (i == Text.size() || IsSeparator(Text[i])) {
            if (i > start)
                words.emplace_back(Text.substr(start, i - start));
            start = i + 1;
        }
    }
    return words;
}

} // namespace linkvane
