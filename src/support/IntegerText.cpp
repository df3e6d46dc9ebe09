// Reading 32-bit integers from text: decimal with a sign, or hexadecimal.
#include "support/IntegerText.h"

#include "support/TextTrim.h"

namespace linkvane {

// With Refused, a blank or tab at the very end fails the text here, before TrimBlanksView can
// remove it.
std::optional<int32_t> ParseInteger(std::string_view Text, TTrailingBlanks Trailing) {
    if (Trailing == TTrailingBlanks::Refused && !Text.empty() &&
        (Text.back() == ' ' || Text.back() == '\t')) {
        return std::nullopt;
    }
    const std::string_view t = TrimBlanksView(Text);
    if (t.empty()) {
        return std::nullopt;
    }
    size_t i = 0;
    int base = 10;
    bool negative = false;
    // A prefix picks the base and is skipped. Hexadecimal takes no sign, so "-0x1" fails at the
    // "x" and "$-1" fails at the "-".
    if (t.starts_with("0x") || t.starts_with("0X")) {
        base = 16;
        i = 2;
    } else if (t[0] == '$') {
        base = 16;
        i = 1;
    } else if (t[0] == '+' || t[0] == '-') {
        negative = t[0] == '-';
        i = 1;
    }
    // A prefix or sign with no digits after it, such as "$" or "-", is no number.
    if (i >= t.size()) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        // Checking after every digit keeps value far from 64-bit overflow and limits each base to
        // 32 bits.
        if (value > 0xFFFFFFFFull) {
            return std::nullopt;
        }
    }
    if (base == 16) {
        // Hexadecimal fills all 32 bits: "$FFFFFFFF" gives 0xFFFFFFFF, which reads as -1.
        return static_cast<int32_t>(static_cast<uint32_t>(value));
    }
    if (negative) {
        // A negative decimal may reach 2147483648, so "-2147483648" gives INT32_MIN, while
        // "2147483648" fails below.
        if (value > 0x80000000ull) {
            return std::nullopt;
        }
        return static_cast<int32_t>(-static_cast<int64_t>(value));
    }
    if (value > 0x7FFFFFFFull) {
        return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

std::string GroupedNumber(int64_t Value) {
    // -(Value + 1) + 1 gets the size of a negative number without negating INT64_MIN. For Value =
    // -5 this gives 4 + 1 = 5.
    const std::string digits =
        std::to_string(Value < 0 ? -(Value + 1) + uint64_t(1) : uint64_t(Value));
    std::string out = Value < 0 ? "-" : "";
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit that has a multiple of three digits after it. For
        // "1234567" that is at i = 1 and i = 4, which gives "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

std::string CountedText(int64_t Count, const char* One, const char* Many) {
    // Only exactly 1 takes One; 0 and -1 take Many.
    return GroupedNumber(Count) + " " + (Count == 1 ? One : Many);
}

} // namespace linkvane
