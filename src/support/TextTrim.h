// Trimming, lines and ASCII case of texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace linkvane {

/// Text without the characters at or below the space (blanks, tabs, line
/// breaks, other control characters) at both ends.
std::string TrimText(std::string_view Text);
/// TrimText as a view of Text itself.
std::string_view TrimTextView(std::string_view Text);
/// TrimText in place.
void TrimTextInPlace(std::string& Text);
/// Text without blanks and tabs (only these) at both ends, as a view of Text:
/// the rule of INI lines and of the numbers in them.
std::string_view TrimBlanksView(std::string_view Text);

/// The lines of a text: they end at CR LF, CR or LF, and a break at the very
/// end adds no line.
std::vector<std::string> SplitTextLines(std::string_view Text);

/// The words of a text: the runs of characters between those IsSeparator
/// answers true for; empty words are left out.
std::vector<std::string> SplitWords(std::string_view Text, bool (*IsSeparator)(char));

/// One character with an ASCII letter in upper (lower) case; other bytes,
/// UTF-8 included, stay as they are. Inline: the document model calls these
/// for every name it compares.
constexpr char UpperAsciiChar(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c;
}
constexpr char LowerAsciiChar(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

/// Text with the ASCII letters in upper case; other bytes (UTF-8 included)
/// stay as they are.
std::string UpperAscii(std::string_view Text);
/// Text with the ASCII letters in lower case.
std::string LowerAscii(std::string_view Text);

/// Equal when compared without regard to the case of ASCII letters.
inline bool SameTextAscii(std::string_view A, std::string_view B) {
    if (A.size() != B.size())
        return false;
    for (size_t i = 0; i < A.size(); ++i)
        if (UpperAsciiChar(A[i]) != UpperAsciiChar(B[i]))
            return false;
    return true;
}

/// Text ends with Suffix, without regard to the case of ASCII letters.
inline bool EndsWithNoCaseAscii(std::string_view Text, std::string_view Suffix) {
    return Text.size() >= Suffix.size() &&
           SameTextAscii(Text.substr(Text.size() - Suffix.size()), Suffix);
}

} // namespace linkvane
