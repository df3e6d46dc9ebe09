// Backslash escapes that keep a value on one TAB-separated line.
#pragma once

#include <string>
#include <string_view>

namespace linkvane {

/// Appends Text with backslash, TAB, CR and LF written as \\, \t, \r and \n,
/// so that a value never breaks a one-line, TAB-separated output.
void AppendEscaped(std::string& Out, std::string_view Text);

} // namespace linkvane
