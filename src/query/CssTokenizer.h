// The CSS tokenizer (CSS Syntax Level 3): a selector's text as a list of tokens.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace linkvane {

enum class TCssTokenType : uint8_t {
    Ident,
    Function, ///< an identifier followed by "(": Value is the name
    AtKeyword,
    Hash, ///< Value without "#"; HashIsId when it would be a valid identifier
    String,
    BadString,
    Url,
    BadUrl,
    Delim, ///< one character, in Value
    Number,
    Percentage,
    Dimension, ///< Number with a unit, in Value
    Whitespace,
    CDO,
    CDC,
    Colon,
    Semicolon,
    Comma,
    LeftBracket,
    RightBracket,
    LeftParen,
    RightParen,
    LeftBrace,
    RightBrace,
    End, ///< the last token of every list
};

struct TCssToken {
    TCssTokenType Type = TCssTokenType::End;
    /// Escapes resolved, in UTF-8: the name, the string's content, the
    /// unit, the hash's name, the delimiter.
    std::string Value;
    double Number = 0;
    /// The number as written holds no "." and no exponent.
    bool IsInteger = false;
    /// The number as written began with "+" or "-" (An+B reads this).
    bool HasSign = false;
    bool HashIsId = false;
    /// Where the token begins in the text, in bytes.
    uint32_t Offset = 0;
};

/// Splits Text into tokens; comments are dropped. Never fails: every text
/// is a list of tokens, ended by an End token at the text's end.
std::vector<TCssToken> TokenizeCss(std::string_view Text);

} // namespace linkvane
