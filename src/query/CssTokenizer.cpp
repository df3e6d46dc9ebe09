// The CSS tokenizer: code points to tokens as CSS Syntax Level 3 reads them.
#include "query/CssTokenizer.h"

#include <charconv>
#include <cmath>
#include <utility>

namespace linkvane {
namespace {

// Stands for NUL bytes, for a backslash at the very end of the text and for escaped values that
// are zero, surrogates or above U+10FFFF; AppendUtf8 writes it as the three bytes 0xEF 0xBF 0xBD.
constexpr char32_t Replacement = 0xFFFD;

// The three line breaks CSS knows; a CR LF pair counts as one break only where ConsumeNewline
// reads it.
bool IsNewline(char c) {
    return c == '\n' || c == '\r' || c == '\f';
}
bool IsWhitespace(char c) {
    return c == ' ' || c == '\t' || IsNewline(c);
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsHex(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The caller has already checked IsHex; for letters, OR-ing 0x20 folds upper case into lower, so
// 'B' and 'b' both give 'b' - 'a' + 10 = 11.
char32_t HexValue(char c) {
    return IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}
bool IsNameStart(char c) {
    // Every byte of a non-ASCII character counts: they all are name code
    // points, and NUL stands for U+FFFD.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80 || c == '\0';
}
// Digits and "-" may continue a name but not start one, so "x1" is a name while "1x" begins a
// number.
bool IsName(char c) {
    return IsNameStart(c) || IsDigit(c) || c == '-';
}

// Encodes C in one to four bytes by its range; callers keep C at or below U+10FFFF because
// ConsumeEscape replaces anything larger. Example: 0xE9 is below 0x800, so it becomes 0xC3 0xA9.
void AppendUtf8(std::string& Out, char32_t C) {
    if (C < 0x80) {
        Out += static_cast<char>(C);
    } else if (C < 0x800) {
        Out += static_cast<char>(0xC0 | (C >> 6));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
        Out += static_cast<char>(0xE0 | (C >> 12));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (C >> 18));
        Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    }
}

/// The marks that are tokens of their own.
constexpr std::pair<char, TCssTokenType> Single[] = {
    {'(', TCssTokenType::LeftParen},   {')', TCssTokenType::RightParen},
    {'[', TCssTokenType::LeftBracket}, {']', TCssTokenType::RightBracket},
    {'{', TCssTokenType::LeftBrace},   {'}', TCssTokenType::RightBrace},
    {',', TCssTokenType::Comma},       {':', TCssTokenType::Colon},
    {';', TCssTokenType::Semicolon},
};

// Walks m_text byte by byte with m_pos as its only state; each Consume method starts at m_pos and
// leaves it just past what it read, so each token begins where the previous one ended.
class TTokenizer {
public:
    explicit TTokenizer(std::string_view Text) : m_text(Text) {}

    // Comments are skipped before every token, so none reach the list; the loop ends by pushing
    // the End token, whose Offset equals the text's size.
    std::vector<TCssToken> Run() {
        std::vector<TCssToken> tokens;
        for (;;) {
            SkipComments();
            TCssToken token;
            token.Offset = static_cast<uint32_t>(m_pos);
            if (m_pos >= m_text.size()) {
                tokens.push_back(std::move(token));
                return tokens;
            }
            ConsumeToken(token);
            tokens.push_back(std::move(token));
        }
    }

private:
    // Past the end this yields '\0', which a real NUL byte also gives, so checks that must tell
    // the two apart pair it with AtEnd.
    char At(size_t Ahead = 0) const {
        return m_pos + Ahead < m_text.size() ? m_text[m_pos + Ahead] : '\0';
    }
    bool AtEnd(size_t Ahead = 0) const { return m_pos + Ahead >= m_text.size(); }

    // An unclosed comment runs to the end of the text; comments written back to back are all
    // skipped.
    void SkipComments() {
        while (At() == '/' && At(1) == '*' && !AtEnd(1)) {
            const size_t end = m_text.find("*/", m_pos + 2);
            m_pos = end == std::string_view::npos ? m_text.size() : end + 2;
        }
    }
    /// A backslash at Ahead that begins an escape (not one before a newline).
    bool ValidEscape(size_t Ahead = 0) const {
        // !AtEnd(Ahead) makes sure the backslash is really there; a backslash as the last byte
        // still counts as an escape, and ConsumeEscape turns it into U+FFFD.
        return At(Ahead) == '\\' && !AtEnd(Ahead) && !IsNewline(At(Ahead + 1));
    }
    // A name begins with a name-start byte, an escape, or "-" followed by either of these or by a
    // second "-", so "--x" and "-\31" begin identifiers while "-1" does not.
    bool StartsIdent(size_t Ahead = 0) const {
        const char c = At(Ahead);
        if (AtEnd(Ahead))
            return false;
        if (c == '-')
            return (!AtEnd(Ahead + 1) && (IsNameStart(At(Ahead + 1)) || At(Ahead + 1) == '-')) ||
                   ValidEscape(Ahead + 1);
        return IsNameStart(c) || ValidEscape(Ahead);
    }
    // Looks up to three bytes ahead without moving: "+5", "-.5" and ".5" begin numbers, while "+",
    // "-." and "." alone do not.
    bool StartsNumber() const {
        const char c = At();
        if (c == '+' || c == '-')
            return IsDigit(At(1)) || (At(1) == '.' && IsDigit(At(2)));
        if (c == '.')
            return IsDigit(At(1));
        return IsDigit(c);
    }
    // Reads CR LF as one newline so a continuation inside a string swallows both bytes.
    void ConsumeNewline() {
        if (At() == '\r' && At(1) == '\n')
            ++m_pos;
        ++m_pos;
    }
    /// After the backslash.
    void ConsumeEscape(std::string& Out) {
        // A backslash at the end of the text gives U+FFFD.
        if (AtEnd()) {
            AppendUtf8(Out, Replacement);
            return;
        }
        // Reads at most six hex digits, then one white-space character that ends the escape (a CR
        // LF pair counts as one), so "\41 B" yields "AB"; zero, surrogates and values beyond
        // U+10FFFF become U+FFFD.
        if (IsHex(At())) {
            char32_t value = 0;
            for (int n = 0; n < 6 && IsHex(At()); ++n, ++m_pos)
                value = value * 16 + HexValue(At());
            if (IsWhitespace(At()))
                ConsumeNewlineOrSpace();
            if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
                value = Replacement;
            AppendUtf8(Out, value);
            return;
        }
        // Any other byte stands for itself; the remaining bytes of a multi-byte character are
        // picked up by the caller's loop.
        ConsumeCodePoint(Out);
    }
    void ConsumeNewlineOrSpace() {
        if (IsNewline(At()))
            ConsumeNewline();
        else
            ++m_pos;
    }
    void ConsumeCodePoint(std::string& Out) {
        // A real NUL byte is written as U+FFFD.
        if (At() == '\0') {
            AppendUtf8(Out, Replacement);
            ++m_pos;
            return;
        }
        Out += At();
        ++m_pos;
    }
    // Gathers name bytes and escapes until anything else appears; the result may be empty, so
    // callers check StartsIdent first where a name is required.
    std::string ConsumeName() {
        std::string name;
        for (;;) {
            if (!AtEnd() && IsName(At())) {
                ConsumeCodePoint(name);
            } else if (ValidEscape()) {
                ++m_pos;
                ConsumeEscape(name);
            } else {
                return name;
            }
        }
    }
    void ConsumeNumber(TCssToken& Token) {
        const size_t start = m_pos;
        // The sign is recorded for An+B; the number's full text, sign included, is read again
        // below.
        Token.HasSign = At() == '+' || At() == '-';
        if (Token.HasSign)
            ++m_pos;
        while (IsDigit(At()))
            ++m_pos;
        // IsInteger starts true and turns false on a fraction or an exponent.
        Token.IsInteger = true;
        if (At() == '.' && IsDigit(At(1))) {
            Token.IsInteger = false;
            m_pos += 1;
            while (IsDigit(At()))
                ++m_pos;
        }
        // An exponent needs a digit, optionally after a sign, so in "1e" or "1e+" the "e" is left
        // to begin a unit; m_pos += 2 passes the "e" and either the sign or the first digit.
        if ((At() == 'e' || At() == 'E') &&
            (IsDigit(At(1)) || ((At(1) == '+' || At(1) == '-') && IsDigit(At(2))))) {
            Token.IsInteger = false;
            m_pos += 2;
            while (IsDigit(At()))
                ++m_pos;
        }
        std::string_view text = m_text.substr(start, m_pos - start);
        // from_chars takes no leading "+", so it is stripped while "-" stays; "1.5e3" gives 1500
        // with IsInteger false.
        if (!text.empty() && text.front() == '+')
            text.remove_prefix(1);
        double value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // When from_chars reports the value out of range, an infinity with the text's sign is
        // stored.
        if (error == std::errc::result_out_of_range)
            value = text.front() == '-' ? -HUGE_VAL : HUGE_VAL;
        (void)end;
        Token.Number = value;
    }
    void ConsumeNumeric(TCssToken& Token) {
        ConsumeNumber(Token);
        // A unit directly after the number makes a Dimension: "10px" has Value "px"; "50%" is a
        // Percentage and "7" a Number.
        if (StartsIdent()) {
            Token.Type = TCssTokenType::Dimension;
            Token.Value = ConsumeName();
        } else if (At() == '%' && !AtEnd()) {
            ++m_pos;
            Token.Type = TCssTokenType::Percentage;
        } else {
            Token.Type = TCssTokenType::Number;
        }
    }
    void ConsumeString(TCssToken& Token, char Quote) {
        Token.Type = TCssTokenType::String;
        for (;;) {
            if (AtEnd())
                return; // a parse error, but the string stands
            const char c = At();
            if (c == Quote) {
                ++m_pos;
                return;
            }
            if (IsNewline(c)) {
                Token.Type = TCssTokenType::BadString;
                return; // the newline is left for the next token
            }
            if (c == '\\') {
                // A backslash just before the end is dropped; one before a newline continues the
                // string and adds nothing to Value.
                if (AtEnd(1)) {
                    ++m_pos;
                } else if (IsNewline(At(1))) {
                    ++m_pos;
                    ConsumeNewline();
                } else {
                    ++m_pos;
                    ConsumeEscape(Token.Value);
                }
                continue;
            }
            ConsumeCodePoint(Token.Value);
        }
    }
    // Skips to the next ")" or the end; escapes are read and thrown away so that "\)" does not
    // close the URL.
    void ConsumeBadUrlRest() {
        while (!AtEnd() && At() != ')') {
            if (ValidEscape()) {
                ++m_pos;
                std::string ignored;
                ConsumeEscape(ignored);
            } else {
                ++m_pos;
            }
        }
        if (!AtEnd())
            ++m_pos;
    }
    void ConsumeUrl(TCssToken& Token) {
        Token.Type = TCssTokenType::Url;
        // White space is allowed around an unquoted URL; white space in its middle makes the token
        // a BadUrl.
        while (IsWhitespace(At()) && !AtEnd())
            ++m_pos;
        for (;;) {
            if (AtEnd())
                return;
            const char c = At();
            if (c == ')') {
                ++m_pos;
                return;
            }
            if (IsWhitespace(c)) {
                while (IsWhitespace(At()) && !AtEnd())
                    ++m_pos;
                if (AtEnd() || At() == ')') {
                    if (!AtEnd())
                        ++m_pos;
                    return;
                }
                Token.Type = TCssTokenType::BadUrl;
                ConsumeBadUrlRest();
                return;
            }
            // NUL is left out because ConsumeCodePoint turns it into U+FFFD; tab, LF, FF and CR
            // were already handled as white space above.
            const bool nonPrintable =
                (static_cast<unsigned char>(c) <= 0x08 && c != '\0') || c == 0x0B ||
                (static_cast<unsigned char>(c) >= 0x0E && static_cast<unsigned char>(c) <= 0x1F) ||
                c == 0x7F;
            if (c == '"' || c == '\'' || c == '(' || nonPrintable) {
                Token.Type = TCssTokenType::BadUrl;
                ConsumeBadUrlRest();
                return;
            }
            if (c == '\\') {
                // A backslash before a newline is no escape, and inside a URL that makes the token
                // bad.
                if (!ValidEscape()) {
                    Token.Type = TCssTokenType::BadUrl;
                    ConsumeBadUrlRest();
                    return;
                }
                ++m_pos;
                ConsumeEscape(Token.Value);
                continue;
            }
            ConsumeCodePoint(Token.Value);
        }
    }
    void ConsumeIdentLike(TCssToken& Token) {
        Token.Value = ConsumeName();
        // An identifier not directly followed by "(" is a plain Ident; a "(" after white space
        // does not make it a function.
        if (At() != '(' || AtEnd()) {
            Token.Type = TCssTokenType::Ident;
            return;
        }
        ++m_pos;
        // Matches "url" in any ASCII case by folding each byte with 0x20.
        const bool isUrl = Token.Value.size() == 3 && (Token.Value[0] | 0x20) == 'u' &&
                           (Token.Value[1] | 0x20) == 'r' && (Token.Value[2] | 0x20) == 'l';
        if (!isUrl) {
            Token.Type = TCssTokenType::Function;
            return;
        }
        // Looks past white space without consuming it, so in url( "a") the white space becomes its
        // own token after the Function token.
        size_t ahead = 0;
        while (IsWhitespace(At(ahead)) && !AtEnd(ahead))
            ++ahead;
        if (At(ahead) == '"' || At(ahead) == '\'') {
            // url("...") is a function with a string argument.
            Token.Type = TCssTokenType::Function;
            return;
        }
        // The name "url" is not part of the URL token's value.
        Token.Value.clear();
        ConsumeUrl(Token);
    }
    void Simple(TCssToken& Token, TCssTokenType Type) {
        Token.Type = Type;
        ++m_pos;
    }
    // A Delim holds one character; a NUL byte is stored as U+FFFD.
    void Delim(TCssToken& Token) {
        Token.Type = TCssTokenType::Delim;
        ConsumeCodePoint(Token.Value);
        // The rest of a multi-byte character belongs to the delimiter.
        while (!AtEnd() && (static_cast<unsigned char>(At()) & 0xC0) == 0x80)
            Token.Value += m_text[m_pos++];
    }

    void ConsumeToken(TCssToken& Token);
    /// The tokens that a mark begins ("#", "(", "+", "<!--" and the like);
    /// false when c begins none.
    bool ConsumeMark(TCssToken& Token, char c);

    std::string_view m_text;
    size_t m_pos = 0;
};

// Order matters: white space first, then marks that may begin strings, numbers, hashes or
// identifiers, then digits, then names; anything else becomes a Delim.
void TTokenizer::ConsumeToken(TCssToken& Token) {
    const char c = At();
    // A run of white space of any length is one token.
    if (IsWhitespace(c)) {
        Token.Type = TCssTokenType::Whitespace;
        while (!AtEnd() && IsWhitespace(At()))
            ++m_pos;
        return;
    }
    if (ConsumeMark(Token, c))
        return;
    if (IsDigit(c))
        return ConsumeNumeric(Token);
    if (IsNameStart(c))
        return ConsumeIdentLike(Token);
    Delim(Token);
}

bool TTokenizer::ConsumeMark(TCssToken& Token, char c) {
    // The one-character tokens are tried before the switch; none of them appears among its cases.
    for (const auto& [mark, type] : Single)
        if (c == mark) {
            Simple(Token, type);
            return true;
        }
    // For marks whose whole text is fixed: sets the type, passes Length bytes and reports that a
    // token was made.
    const auto kind = [&](TCssTokenType Type, size_t Length) {
        Token.Type = Type;
        m_pos += Length;
        return true;
    };
    switch (c) {
    case '"':
    case '\'':
        ++m_pos;
        ConsumeString(Token, c);
        return true;
    case '#':
        if (AtEnd(1) || !(IsName(At(1)) || ValidEscape(1)))
            break;
        kind(TCssTokenType::Hash, 1);
        // Tested once "#" is passed: "#a" is an id, "#1a" is a hash but not an id.
        Token.HashIsId = StartsIdent();
        Token.Value = ConsumeName();
        return true;
    case '+':
    case '.':
    case '-':
        // A number is tried first, so "-1" is a number; "-->" is checked before "-" can begin an
        // identifier.
        if (StartsNumber()) {
            ConsumeNumeric(Token);
            return true;
        }
        if (c == '-' && At(1) == '-' && At(2) == '>' && !AtEnd(2))
            return kind(TCssTokenType::CDC, 3);
        if (c == '-' && StartsIdent()) {
            ConsumeIdentLike(Token);
            return true;
        }
        break;
    case '<':
        if (m_text.substr(m_pos, 4) == "<!--")
            return kind(TCssTokenType::CDO, 4);
        break;
    case '@':
        // "@" makes an at-keyword only when an identifier follows it; otherwise it is a Delim.
        if (!StartsIdent(1))
            break;
        kind(TCssTokenType::AtKeyword, 1);
        Token.Value = ConsumeName();
        return true;
    case '\\':
        if (!ValidEscape())
            break;
        ConsumeIdentLike(Token);
        return true;
    // Other bytes begin no mark; ConsumeToken goes on to digits, names and delimiters.
    default:
        return false;
    }
    // A mark that began none of its tokens is a one-character Delim.
    Delim(Token);
    return true;
}

} // namespace

// Each call uses a fresh tokenizer, so calls share no state.
std::vector<TCssToken> TokenizeCss(std::string_view Text) {
    return TTokenizer(Text).Run();
}

} // namespace linkvane
