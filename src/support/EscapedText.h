// Backslash escapes that keep a value on one TAB-separated line, and CSV records.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace linkvane {

/// Appends Text with backslash, TAB, CR and LF written as \\, \t, \r and \n,
/// so that a value never breaks a one-line, TAB-separated output.
void AppendEscaped(std::string& Out, std::string_view Text);

/// One CSV record (RFC 4180): a field holding a comma, a quote, CR or LF is
/// quoted, its quotes doubled. No line end.
std::string CsvRecord(const std::vector<std::string>& Fields);

} // namespace linkvane
