// Reading a URL list file into entries.
#pragma once

#include <QStringList>

#include <cstddef>
#include <string>

namespace linkvane {

/// The longest line of a URL list, in bytes.
inline constexpr size_t MaxListLineBytes = 64 * 1024;

/// The entries of a URL list file: UTF-16 little-endian text when IsUnicode,
/// otherwise 8-bit (UTF-8) text. Lines end at CR LF, CR or LF; a break at the
/// very end adds no line; empty lines count; nothing is trimmed; a byte-order
/// mark stays part of the first entry; a character with the code 0 ends the
/// text (NulLine, when given, gets the 1-based line it stands in, or 0). A
/// file that cannot be read raises "Cannot open file "%s". %s". "-" reads the
/// standard input. A line longer than MaxListLineBytes raises "Line N of the
/// URL list "%s" is longer than 64 KB"; a file whose first MaxListLineBytes
/// hold no line end raises ""%s" is not a URL list: its first 64 KB hold no
/// line end". A stop the user asks for (StopRequests) while the list is
/// awaited raises "Reading the URL list "%s" was stopped". With
/// SkipComments, lines that are blank or whose first character past the
/// blanks is "#" are left out.
QStringList ReadEntryListFile(const std::string& FileName, bool IsUnicode, int* NulLine = nullptr,
                              bool SkipComments = false);

/// Splits a text into lines by the rules above.
QStringList SplitEntryLines(const QString& Text);

} // namespace linkvane
