// Reading 32-bit integers from text (decimal with a sign, or hexadecimal), and writing counts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace linkvane {

/// Whether blanks may follow the digits of an integer text.
enum class TTrailingBlanks : uint8_t { Allowed, Refused };

/// The 32-bit integer that Text holds, or nothing when it holds none. Blanks
/// and tabs may come before the number (and after it, unless Trailing refuses
/// them; any other character there refuses the text). The number is decimal
/// with an optional sign, or hexadecimal after "0x", "0X" or "$", which covers
/// all 32 bits ("$FFFFFFFF" is -1). A value out of range is no number.
/// INI values read with blanks allowed after them; NodePath numbers refuse
/// them.
std::optional<int32_t> ParseInteger(std::string_view Text,
                                    TTrailingBlanks Trailing = TTrailingBlanks::Allowed);

/// A count as the user reads it, its digits in groups of three: "1,234,567".
std::string GroupedNumber(int64_t Value);
/// A count with its noun: "1 address", "1,234 addresses".
std::string CountedText(int64_t Count, const char* One, const char* Many);

} // namespace linkvane
