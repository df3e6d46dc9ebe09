// Reading a URL list file into entries.
#include "runner/EntryList.h"

#include "support/Exception.h"
#include "support/PathTools.h"
#include "support/StopRequests.h"

#include <QScopeGuard>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string_view>
#include <unistd.h>
#include <vector>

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

[[noreturn]] void CannotOpen(const std::string& FileName, int Code) {
    throw Exception(FormatMessage("Cannot open file \"%s\". %s", {FileName, std::strerror(Code)}));
}

/// The descriptor of the list: the file's, or the standard input's for "-".
int OpenList(const std::string& FileName) {
    if (IsStandardStream(FileName))
        return STDIN_FILENO;
    std::error_code ec;
    if (std::filesystem::is_directory(FileName, ec))
        CannotOpen(FileName, EISDIR);
    const int fd = FileName.empty() ? -1 : ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        CannotOpen(FileName, FileName.empty() ? ENOENT : errno);
    return fd;
}

/// Checks the lines of a list as its bytes come: none longer than
/// MaxListLineBytes, and a line end within the first MaxListLineBytes.
class TListLines {
public:
    TListLines(const std::string& FileName, bool IsUnicode)
        : m_name(FileName), m_unit(IsUnicode ? 2 : 1) {}

    /// Looks at the units of Bytes not seen yet; raises for a line too long.
    void Scan(const std::string& Bytes) {
        for (; !m_ended && m_at + m_unit <= Bytes.size(); m_at += m_unit) {
            const auto lo = static_cast<unsigned char>(Bytes[m_at]);
            const unsigned hi = m_unit == 2 ? static_cast<unsigned char>(Bytes[m_at + 1]) : 0;
            const unsigned unit = lo | (hi << 8);
            if (unit == 0) {
                m_ended = true; // a NUL ends the text (the caller warns)
                break;
            }
            const bool lineEnd = unit == '\r' || unit == '\n';
            if (lineEnd) {
                m_sawLineEnd = true;
                if (!(unit == '\n' && m_afterCR))
                    ++m_line;
                m_lineStart = m_at + m_unit;
            } else if (m_at + m_unit - m_lineStart > MaxListLineBytes) {
                TooLong();
            }
            m_afterCR = unit == '\r';
        }
        // Past a NUL the text has ended; the bytes still tell whether the
        // file is a list at all.
        if (m_ended && !m_sawLineEnd && Bytes.size() >= MaxListLineBytes &&
            std::string_view(Bytes).substr(0, MaxListLineBytes).find_first_of("\r\n") ==
                std::string_view::npos)
            NotAList();
    }
    /// Whether the rest of the bytes can make no difference.
    bool Done(size_t Read) const { return m_ended && (m_sawLineEnd || Read >= MaxListLineBytes); }

private:
    [[noreturn]] void TooLong() const {
        if (!m_sawLineEnd)
            NotAList();
        throw Exception(FormatMessage("Line %s of the URL list \"%s\" is longer than 64 KB",
                                      {std::to_string(m_line), m_name}));
    }
    [[noreturn]] void NotAList() const {
        throw Exception(
            FormatMessage("\"%s\" is not a URL list: its first 64 KB hold no line end", {m_name}));
    }

    const std::string& m_name;
    const size_t m_unit;
    size_t m_at = 0;
    size_t m_lineStart = 0;
    int m_line = 1;
    bool m_afterCR = false;
    bool m_sawLineEnd = false;
    bool m_ended = false;
};

/// Waits until Fd can be read; a stop the user asks for meanwhile ends
/// the wait (a list on a pipe that nobody writes would hold the run).
void WaitReadable(int Fd, const std::string& FileName, int StopsBefore) {
    for (;;) {
        pollfd p{Fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 100);
        if (StopRequests() != StopsBefore)
            throw Exception(FormatMessage("Reading the URL list \"%s\" was stopped", {FileName}));
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return; // readable, at its end, or an error the read will tell
    }
}

/// The bytes of the list, up to a NUL (and as far past it as its checks need).
std::string ReadListBytes(const std::string& FileName, bool IsUnicode) {
    const int fd = OpenList(FileName);
    const auto close = qScopeGuard([fd] {
        if (fd != STDIN_FILENO)
            ::close(fd);
    });
    const int stopsBefore = StopRequests();
    TListLines lines(FileName, IsUnicode);
    std::string bytes;
    std::vector<char> block(64 * 1024);
    while (!lines.Done(bytes.size())) {
        WaitReadable(fd, FileName, stopsBefore);
        const ssize_t n = ::read(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            CannotOpen(FileName, errno);
        if (n == 0)
            break;
        bytes.append(block.data(), static_cast<size_t>(n));
        lines.Scan(bytes);
    }
    return bytes;
}

} // namespace

QStringList ReadEntryListFile(const std::string& FileName, bool IsUnicode, int* NulLine,
                              bool SkipComments) {
    if (NulLine) {
        *NulLine = 0;
    }
    std::string bytes = ReadListBytes(FileName, IsUnicode);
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
    QStringList lines = SplitEntryLines(text);
    if (SkipComments) {
        lines.removeIf([](const QString& Line) {
            const QString t = Line.trimmed();
            return t.isEmpty() || t.startsWith(u'#');
        });
    }
    return lines;
}

} // namespace linkvane
