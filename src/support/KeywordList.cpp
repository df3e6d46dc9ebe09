// Keyword lists and their text form (";"-separated, quoted where needed).
#include "support/KeywordList.h"

namespace linkvane {
namespace {

// The cast to unsigned char makes UTF-8 bytes above 0x7F ordinary characters. Every byte up to the
// space, control characters included, counts as a blank.
bool AtOrBelowSpace(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

bool NeedsQuotes(const std::string& item) {
    for (char c : item) {
        if (AtOrBelowSpace(c) || c == ';' || c == '"') {
            return true;
        }
    }
    return false;
}

} // namespace

std::string KeywordListToText(const std::vector<std::string>& items) {
    // A single empty item is written as two quotes, because an empty text would read back as no
    // items at all.
    if (items.size() == 1 && items[0].empty()) {
        return "\"\"";
    }
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            out += ';';
        }
        const std::string& item = items[i];
        if (!NeedsQuotes(item)) {
            out += item;
            continue;
        }
        out += '"';
        for (char c : item) {
            // An inner quote is doubled, so a"b is written as "a""b".
            if (c == '"') {
                out += '"';
            }
            out += c;
        }
        out += '"';
    }
    return out;
}

std::vector<std::string> KeywordTextToList(const std::string& text) {
    std::vector<std::string> items;
    const size_t n = text.size();
    size_t p = 0;
    // A text of nothing but blanks gives no items.
    while (p < n && AtOrBelowSpace(text[p])) {
        ++p;
    }
    if (p >= n) {
        return items;
    }
    while (true) {
        std::string item;
        if (p < n && text[p] == '"') {
            ++p;
            while (p < n) {
                if (text[p] == '"') {
                    // A doubled quote stands for one quote, and a single quote closes the item.
                    // With no closing quote, the item takes the rest of the text.
                    if (p + 1 < n && text[p + 1] == '"') {
                        item += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += text[p++];
            }
        } else {
            // An unquoted item stops at ";" or a blank and may be empty, so ";a" gives an empty
            // item and then "a".
            while (p < n && text[p] != ';' && !AtOrBelowSpace(text[p])) {
                item += text[p++];
            }
        }
        items.push_back(item);
        while (p < n && AtOrBelowSpace(text[p])) {
            ++p;
        }
        if (p >= n) {
            break;
        }
        // When neither ";" nor the end follows, nothing is consumed and the next item starts here,
        // so "a b" and "\"a\"b" each give two items.
        if (text[p] == ';') {
            ++p;
            while (p < n && AtOrBelowSpace(text[p])) {
                ++p;
            }
            if (p >= n) {
                items.emplace_back(); // a trailing ";" adds one empty item
                break;
            }
        }
    }
    return items;
}

} // namespace linkvane
