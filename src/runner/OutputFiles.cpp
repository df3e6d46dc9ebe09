// Result text files written a page at a time, locked, whole or not at all.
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
    if (m_Fd >= 0) {
        ::close(m_Fd);
    }
}

void TOutputTextFile::OpenForAppend(const std::string& fileName) {
    if (m_Fd >= 0) {
        Close();
    }
    m_FileName = fileName;
    m_Pending.clear();
    m_LineBreak.clear();
    m_Header.clear();
    m_Locked = false;
    m_StartSize = 0;
    m_EndSize = 0;
    m_IsStream = IsStandardStream(fileName);
    if (m_IsStream) {
        m_Fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (m_Fd < 0) {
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
    m_Readable = true;
    m_Fd = ::open(fileName.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (m_Fd < 0 && errno == EACCES) {
        m_Readable = false;
        m_Fd = ::open(fileName.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    }
    if (m_Fd < 0) {
        RaiseWriteError(errno);
    }
}

void TOutputTextFile::WriteLine(const std::string& line) {
    if (m_Fd < 0) {
        throw Exception("The result file is not open");
    }
    m_Pending += line;
    m_Pending += m_LineEnd;
}

void TOutputTextFile::SetHeaderLine(const std::string& line) {
    m_Header = line + m_LineEnd;
}

void TOutputTextFile::LockForWriting() {
    // Another process may append pages to the same file: each page goes in
    // under an exclusive lock, held until the file is closed, so pages never
    // interleave and a cut back only takes what this process wrote.
    while (::flock(m_Fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            RaiseWriteError(errno);
        }
    }
    m_Locked = true;
    struct stat st {};
    if (::fstat(m_Fd, &st) != 0) {
        RaiseWriteError(errno);
    }
    m_StartSize = st.st_size;
    m_EndSize = m_StartSize;
    char last = '\n';
    if (m_Readable && m_StartSize > 0 && ::pread(m_Fd, &last, 1, m_StartSize - 1) != 1) {
        last = '\n';
    }
    // A file cut short in the middle of a line (or edited by hand) gets the
    // end of that line first, so the first line of the page stands alone.
    if (last == '\r') {
        m_LineBreak = "\n";
    } else if (last != '\n') {
        m_LineBreak = m_LineEnd;
    }
    if (m_StartSize > 0) {
        m_Header.clear();
    }
}

void TOutputTextFile::Flush() {
    if (m_Fd < 0 || (m_Pending.empty() && m_Header.empty())) {
        return;
    }
    if (m_IsStream) {
        if (g_wroteStandardOutput.load()) {
            m_Header.clear();
        }
    } else if (!m_Locked) {
        LockForWriting();
    }
    if (m_Pending.empty() && m_Header.empty()) {
        return; // only a header, which the file has
    }
    const std::string bytes = m_LineBreak + m_Header + m_Pending;
    TAppendWatch* watch = m_IsStream ? nullptr : m_Watch;
    if (watch) {
        watch->BeforeAppend(m_FileName, m_EndSize, bytes);
    }
    WriteAll(bytes);
    // A pipe or a terminal cannot be synced (EINVAL).
    if (!(watch && watch->SyncsLater(m_FileName)) && ::fsync(m_Fd) != 0 && errno != EINVAL) {
        RaiseWriteError(errno);
    }
    if (watch) {
        watch->AfterAppend(m_FileName, m_EndSize, true);
    }
    m_Pending.clear();
    m_LineBreak.clear();
    m_Header.clear();
}

void TOutputTextFile::WriteAll(const std::string& Bytes) {
    size_t written = 0;
    while (written < Bytes.size()) {
        const ssize_t n = ::write(m_Fd, Bytes.data() + written, Bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            RaiseWriteError(errno);
        }
        written += static_cast<size_t>(n);
        m_EndSize += n;
        if (m_IsStream) {
            g_wroteStandardOutput = true;
        }
    }
}

void TOutputTextFile::CutBack() noexcept {
    // The standard output may be a file another program owns: it is never
    // cut. Without the lock this process has written nothing to the file.
    if (m_Fd < 0 || m_IsStream || !m_Locked) {
        return;
    }
    // Only while the file still ends with this object's bytes: whatever a
    // writer that ignores the lock put after them stays.
    struct stat st {};
    const bool ours = ::fstat(m_Fd, &st) == 0 && st.st_size == m_EndSize;
    if (ours && m_EndSize != m_StartSize && ::ftruncate(m_Fd, m_StartSize) == 0) {
        ::fsync(m_Fd);
        m_EndSize = m_StartSize;
    }
    if (m_Watch) {
        m_Watch->AfterAppend(m_FileName, ours ? m_EndSize : static_cast<int64_t>(st.st_size),
                             false);
    }
}

void TOutputTextFile::RaiseWriteError(int code) {
    const std::string message = CannotWriteMessage(m_FileName, code);
    CutBack();
    if (m_Fd >= 0) {
        ::close(m_Fd);
        m_Fd = -1;
    }
    m_Pending.clear();
    throw Exception(message);
}

void TOutputTextFile::Close() {
    if (m_Fd < 0) {
        return;
    }
    Flush();
    const int fd = m_Fd;
    m_Fd = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        throw Exception(CannotWriteMessage(m_FileName, errno));
    }
}

void TResultPage::Open(const std::string& MainFile, const std::string& SecondFile) {
    m_Main.OpenForAppend(MainFile);
    if (!SecondFile.empty()) {
        CreateFileIfMissing(SecondFile);
        m_Second.OpenForAppend(SecondFile);
    }
}

void TResultPage::Close() {
    m_Second.Flush();
    try {
        m_Main.Flush();
    } catch (...) {
        m_Second.CutBack();
        throw;
    }
    m_Second.Close();
    m_Main.Close();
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

void CheckAppendable(const std::string& fileName) {
    namespace fs = std::filesystem;
    if (fileName.empty() || IsStandardStream(fileName)) {
        return;
    }
    std::error_code ec;
    if (fs::exists(fileName, ec)) {
        if (fs::is_directory(fileName, ec)) {
            throw Exception(CannotWriteMessage(fileName, EISDIR));
        }
        const int fd = ::open(fileName.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0) {
            throw Exception(CannotWriteMessage(fileName, errno));
        }
        ::close(fd);
        return;
    }
    fs::path folder = fs::absolute(fileName, ec).parent_path();
    while (!folder.empty() && !fs::exists(folder, ec) && folder != folder.parent_path()) {
        folder = folder.parent_path();
    }
    if (!fs::is_directory(folder, ec)) {
        throw Exception(CannotWriteMessage(fileName, ENOTDIR));
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        throw Exception(CannotWriteMessage(fileName, errno));
    }
}

void AppendLineToFile(const std::string& fileName, const std::string& line, TAppendWatch* Watch) {
    CreateFileIfMissing(fileName);
    TOutputTextFile file("\r\n", Watch);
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
