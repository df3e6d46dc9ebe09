// The names of the scroll modes.
#include "browser/ScrollMode.h"

#include "support/TextTrim.h"

namespace linkvane {

// Auto breaks out to the return after the switch, so any value outside the three modes is also
// named "auto".
const char* ScrollModeName(TScrollMode Mode) {
    switch (Mode) {
    case TScrollMode::Always:
        return "always";
    case TScrollMode::Never:
        return "never";
    case TScrollMode::Auto:
        break;
    }
    return "auto";
}

// Each mode's name is tried against the trimmed text, so " NEVER " gives Never.
std::optional<TScrollMode> ParseScrollMode(std::string_view Text) {
    const std::string_view name = TrimBlanksView(Text);
    for (const TScrollMode mode : {TScrollMode::Auto, TScrollMode::Always, TScrollMode::Never})
        if (SameTextAscii(name, ScrollModeName(mode)))
            return mode;
    return std::nullopt;
}

} // namespace linkvane
