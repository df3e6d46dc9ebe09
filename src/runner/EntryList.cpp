// Reading a URL list file into entries.
#include "runner/EntryList.h"

#include "support/Exception.h"
#include "support/PathTools.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace linkvane {

QStringList SplitEntryLines(const QString& Text) {
    QStringList lines;
    const qsizetype n = Text.size();
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < n) {
        const QChar c = Text.at(i);
        if (c == u'\r' || c == u'\n') {
            lines.append(Text.mid(start, i - start));
            if (c == u'\r' && i + 1 < n && Text.at(i + 1) == u'\n') {
                ++i;
            }
            start = ++i;
            continue;
        }
        ++i;
    }
    if (start < n) {
        lines.append(Text.mid(start));
    }
    return lines;
}

namespace {

/// The bytes of the list: the file's, or the standard input's for "-".
std::string ReadListBytes(const std::string& FileName) {
    std::istream* source = &std::cin;
    std::ifstream file;
    if (!IsStandardStream(FileName)) {
        std::error_code ec;
        if (std::filesystem::is_directory(FileName, ec)) {
            throw Exception(
                FormatMessage("Cannot open file \"%s\". %s", {FileName, std::strerror(EISDIR)}));
        }
        file.open(FileName, std::ios::binary);
        if (FileName.empty() || !file) {
            const int code = FileName.empty() ? ENOENT : errno;
            throw Exception(
                FormatMessage("Cannot open file \"%s\". %s", {FileName, std::strerror(code)}));
        }
        source = &file;
    }
    std::ostringstream buffer;
    buffer << source->rdbuf();
    if (source->bad()) {
        throw Exception(
            FormatMessage("Cannot open file \"%s\". %s", {FileName, std::strerror(EIO)}));
    }
    return buffer.str();
}

} // namespace

QStringList ReadEntryListFile(const std::string& FileName, bool IsUnicode, int* NulLine) {
    if (NulLine) {
        *NulLine = 0;
    }
    std::string bytes = ReadListBytes(FileName);
    QString text;
    if (IsUnicode) {
        const qsizetype units = static_cast<qsizetype>(bytes.size() / 2);
        text.reserve(units);
        for (qsizetype k = 0; k < units; ++k) {
            const auto lo = static_cast<unsigned char>(bytes[static_cast<size_t>(2 * k)]);
            const auto hi = static_cast<unsigned char>(bytes[static_cast<size_t>(2 * k + 1)]);
            const char16_t unit = static_cast<char16_t>(lo | (hi << 8));
            if (unit == 0) {
                if (NulLine) {
                    *NulLine = static_cast<int>(SplitEntryLines(text + u'x').size());
                }
                break;
            }
            text.append(QChar(unit));
        }
    } else {
        const auto nul = bytes.find('\0');
        if (nul != std::string::npos) {
            bytes.resize(nul);
            if (NulLine) {
                // The line the NUL stands in: the lines before it, plus its own.
                *NulLine =
                    static_cast<int>(SplitEntryLines(QString::fromUtf8(bytes) + u'x').size());
            }
        }
        text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
    return SplitEntryLines(text);
}

} // namespace linkvane
