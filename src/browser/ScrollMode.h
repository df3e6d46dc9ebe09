// Whether the browser engine scrolls a loaded page before it counts as settled.
#pragma once

#include <optional>
#include <string_view>

namespace linkvane {

/// Whether a loaded page is scrolled so that content loaded on scrolling or
/// on visibility arrives before the page counts as settled.
enum class TScrollMode {
    /// Only a page that can react to scrolling (it listens to it, watches
    /// elements below the window, or a script changed it).
    Auto,
    /// Every page taller than its window, a screen at a time.
    Always,
    /// No page.
    Never
};

/// "auto", "always" or "never".
const char* ScrollModeName(TScrollMode Mode);
/// The mode named by Text (any case, blanks around it ignored); none for
/// any other text.
std::optional<TScrollMode> ParseScrollMode(std::string_view Text);

} // namespace linkvane
