#include "runner/OutputFiles.h"

#include "support/Exception.h"

#include "support/PathTools.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace linkvane {
namespace {

/// Whether a result has gone to the standard output in this process.
std::atomic<bool> g_wroteStandardOutput{false};

} // namespace

std::string CannotWriteMessage(const std::string& fileName, int code) {
    return FormatMessage("Cannot write '%s': %s", {fileName, std::strerror(code)});
}

TOutputTextFile::~TOutputTextFile() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

void TOutputTextFile::OpenForAppend(const std::string& fileName) {
    if (m_fd >= 0) {
        Close();
    }
    m_fileName = fileName;
    m_pending.clear();
    m_lineBreak.clear();
    m_header.clear();
    m_locked = false;
    m_startSize = 0;
    m_isStream = IsStandardStream(fileName);
    if (m_isStream) {
        m_fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (m_fd < 0) {
            RaiseWriteError(errno);
        }
        return;
    }
    std::error_code ec;
    if (fileName.empty() || !std::filesystem::exists(fileName, ec)) {
        throw Exception("File not found");
    }
    // Read access tells what the file ends with; a file that may only be
    // written to is taken as ending with a line break.
    m_readable = true;
    m_fd = ::open(fileName.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (m_fd < 0 && errno == EACCES) {
        m_readable = false;
        m_fd = ::open(fileName.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    }
    if (m_fd < 0) {
        RaiseWriteError(errno);
    }
}

void TOutputTextFile::WriteLine(const std::string& line) {
    if (m_fd < 0) {
        throw Exception("The result file is not open");
    }
    m_pending += line;
    m_pending += m_lineEnd;
}

void TOutputTextFile::SetHeaderLine(const std::string& line) {
    m_header = line + m_lineEnd;
}

void TOutputTextFile::LockForWriting() {
    // Another process may append pages to the same file: each page goes in
    // under an exclusive lock, held until the file is closed, so pages never
    // interleave and a cut back only takes what this process wrote.
    while (::flock(m_fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            RaiseWriteError(errno);
        }
    }
    m_locked = true;
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        RaiseWriteError(errno);
    }
    m_startSize = st.st_size;
    char last = '\n';
    if (m_readable && m_startSize > 0 && ::pread(m_fd, &last, 1, m_startSize - 1) != 1) {
        last = '\n';
    }
    // A file cut short in the middle of a line (or edited by hand) gets the
    // end of that line first, so the first line of the page stands alone.
    if (last == '\r') {
        m_lineBreak = "\n";
    } else if (last != '\n') {
        m_lineBreak = m_lineEnd;
    }
    if (m_startSize > 0) {
        m_header.clear();
    }
}

void TOutputTextFile::Flush() {
    if (m_fd < 0 || (m_pending.empty() && m_header.empty())) {
        return;
    }
    if (m_isStream) {
        if (g_wroteStandardOutput.load()) {
            m_header.clear();
        }
    } else if (!m_locked) {
        LockForWriting();
    }
    if (m_pending.empty() && m_header.empty()) {
        return; // only a header, which the file has
    }
    const std::string bytes = m_lineBreak + m_header + m_pending;
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            RaiseWriteError(errno);
        }
        written += static_cast<size_t>(n);
        if (m_isStream) {
            g_wroteStandardOutput = true;
        }
    }
    // A pipe or a terminal cannot be synced (EINVAL).
    if (::fsync(m_fd) != 0 && errno != EINVAL) {
        RaiseWriteError(errno);
    }
    m_pending.clear();
    m_lineBreak.clear();
    m_header.clear();
}

void TOutputTextFile::CutBack() noexcept {
    // The standard output may be a file another program owns: it is never
    // cut. Without the lock this process has written nothing to the file.
    if (m_fd >= 0 && !m_isStream && m_locked && ::ftruncate(m_fd, m_startSize) == 0) {
        ::fsync(m_fd);
    }
}

void TOutputTextFile::RaiseWriteError(int code) {
    const std::string message = CannotWriteMessage(m_fileName, code);
    CutBack();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_pending.clear();
    throw Exception(message);
}

void TOutputTextFile::Close() {
    if (m_fd < 0) {
        return;
    }
    Flush();
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        throw Exception(CannotWriteMessage(m_fileName, errno));
    }
}

void TResultPage::Open(const std::string& MainFile, const std::string& SecondFile) {
    m_main.OpenForAppend(MainFile);
    if (!SecondFile.empty()) {
        CreateFileIfMissing(SecondFile);
        m_second.OpenForAppend(SecondFile);
    }
}

void TResultPage::Close() {
    m_second.Flush();
    try {
        m_main.Flush();
    } catch (...) {
        m_second.CutBack();
        throw;
    }
    m_second.Close();
    m_main.Close();
}

void CreateFileIfMissing(const std::string& fileName) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fileName.empty()) {
        throw Exception("File not found");
    }
    if (IsStandardStream(fileName) || fs::exists(fileName, ec)) {
        return;
    }
    const fs::path parent = fs::path(fileName).parent_path();
    if (!parent.empty()) {
        fs::create_directories(parent, ec);
        if (ec) {
            throw Exception(CannotWriteMessage(fileName, ec.value()));
        }
    }
    const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw Exception(CannotWriteMessage(fileName, errno));
    }
    ::close(fd);
}

void AppendLineToFile(const std::string& fileName, const std::string& line) {
    CreateFileIfMissing(fileName);
    TOutputTextFile file;
    file.OpenForAppend(fileName);
    file.WriteLine(line);
    file.Close();
}

std::string OneLine(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    bool inBreak = false;
    for (const char c : value) {
        const bool isBreak = c == '\r' || c == '\n';
        if (!isBreak) {
            out += c;
        } else if (!inBreak) {
            out += ' ';
        }
        inBreak = isBreak;
    }
    return out;
}

std::string BuildLinkLine(TLayoutType LayoutType, const std::string& LinkURL,
                          const std::string& LinkText, const std::string& ExtraData,
                          const std::string& SourceURL) {
    const std::string url = OneLine(LinkURL);
    const std::string text = OneLine(LinkText);
    std::string line;
    switch (LayoutType) {
    case TLayoutType::LinkURL:
        line = url;
        break;
    case TLayoutType::LinkText:
    case TLayoutType::TwoFiles:
        line = text;
        break;
    case TLayoutType::URLTabText:
        line = url + "\t" + text;
        break;
    case TLayoutType::TextTabURL:
        line = text + "\t" + url;
        break;
    case TLayoutType::SourceTabURL:
        line = OneLine(SourceURL) + "\t" + url;
        break;
    default:
        break;
    }
    if (!ExtraData.empty()) {
        line += "\t" + OneLine(ExtraData);
    }
    return line;
}

} // namespace linkvane
