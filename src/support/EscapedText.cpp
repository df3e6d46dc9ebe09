// Backslash escapes that keep a value on one TAB-separated line, and CSV records.
#include "support/EscapedText.h"

#include <array>
#include <cstdint>
#include <cstring>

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
    // Eight bytes at a time while none of them is a control or a backslash.
    constexpr uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
    while (end - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        const uint64_t backslashes = word ^ (ones * '\\');
        const uint64_t controls = (word - ones * 0x20) & ~word;
        if ((controls | ((backslashes - ones) & ~backslashes)) & highs)
            break;
        p += 8;
    }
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

std::string CsvRecord(const std::vector<std::string>& Fields) {
    std::string record;
    for (size_t i = 0; i < Fields.size(); ++i) {
        if (i > 0) {
            record += ',';
        }
        const std::string& field = Fields[i];
        if (field.find_first_of(",\"\r\n") == std::string::npos) {
            record += field;
            continue;
        }
        record += '"';
        for (const char c : field) {
            if (c == '"') {
                record += '"';
            }
            record += c;
        }
        record += '"';
    }
    return record;
}

} // namespace linkvane
