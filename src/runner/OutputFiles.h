// Result text files written a page at a time, locked, whole or not at all.
#pragma once

#include "task/TaskTypes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>

namespace linkvane {

/// Hears every append to a result file while the file's lock is held: the
/// bytes about to go in (and where), then where the file ends after them,
/// or that they were taken out again. A run's journal uses it to know
/// which bytes of a shared file are its own.
class TAppendWatch {
public:
    virtual ~TAppendWatch() = default;
    /// Bytes are about to be appended to File, starting at Start.
    virtual void BeforeAppend(const std::string& File, int64_t Start, std::string_view Bytes) = 0;
    /// The append ended: File ends at End with the bytes in (Written), or
    /// they were taken out again (not Written; End is then the file's end,
    /// which is Start unless they could not be taken out).
    virtual void AfterAppend(const std::string& File, int64_t End, bool Written) = 0;
    /// The watch syncs File itself before it records what was appended
    /// (once for many appends), so an append need not.
    virtual bool SyncsLater(const std::string& /*File*/) { return false; }
};

/// A result text file opened for appending for the length of one page. The
/// file must exist. The page's lines are kept until Flush (or Close), which
/// locks the file against other processes appending to it (until Close),
/// appends the lines with the file's line ends, CR LF unless told otherwise
/// (after a line break, when the file does not end with one) and syncs the
/// file, so a page is in the file whole or not at all. When not all of them
/// can be written, the bytes this object appended are taken out again, as
/// long as the file still ends with them (checked under the lock).
/// Errors raise "File not found" or "Cannot write '<file>': <the system's
/// reason>". The name "-" writes to the standard output, which is never cut
/// back: a page goes there in one piece when it is done.
class TOutputTextFile {
public:
    explicit TOutputTextFile(std::string LineEnd = "\r\n", TAppendWatch* Watch = nullptr)
        : m_LineEnd(std::move(LineEnd)), m_Watch(Watch) {}
    /// Closes without writing the lines kept.
    ~TOutputTextFile();
    TOutputTextFile(const TOutputTextFile&) = delete;
    TOutputTextFile& operator=(const TOutputTextFile&) = delete;

    void OpenForAppend(const std::string& fileName);
    bool IsOpen() const { return m_Fd >= 0; }
    /// A line that goes before the page's lines when the file is empty at
    /// the time they are written (for the standard output: when this
    /// process has written nothing to it yet).
    void SetHeaderLine(const std::string& line);
    /// Keeps the line for the next Flush.
    void WriteLine(const std::string& line);
    /// Appends the lines kept and syncs the file; raises, with the file as
    /// it was before, when they cannot all be written.
    void Flush();
    /// Takes back everything this file object has written, while it still
    /// holds the file's lock.
    void CutBack() noexcept;
    /// Flush, then close.
    void Close();

private:
    [[noreturn]] void RaiseWriteError(int code);
    /// Takes the file's lock and reads what it ends with.
    void LockForWriting();
    /// Writes Bytes at the file's end; raises as Flush.
    void WriteAll(const std::string& Bytes);

    std::string m_LineEnd;
    TAppendWatch* m_Watch = nullptr;
    std::string m_FileName;
    int m_Fd = -1;
    /// The file's length when this object took its lock.
    off_t m_StartSize = 0;
    /// Where the file ends after what this object wrote (under its lock).
    off_t m_EndSize = 0;
    bool m_Locked = false;
    bool m_Readable = true;
    bool m_IsStream = false;
    std::string m_Header;
    /// What the file ends with, so the first line written starts a line.
    std::string m_LineBreak;
    std::string m_Pending;
};

/// The result files of one page: the main file and, in the two-file layout,
/// the second file, which must keep the same number of lines. Close writes
/// the second file, then the main file; when either cannot be written
/// whole, both are cut back and the error raised.
class TResultPage {
public:
    explicit TResultPage(TAppendWatch* Watch = nullptr)
        : m_Main("\r\n", Watch), m_Second("\r\n", Watch) {}
    /// SecondFile: empty outside the two-file layout; created (with its
    /// folder) when missing.
    void Open(const std::string& MainFile, const std::string& SecondFile);
    void WriteLine(const std::string& MainLine) { m_Main.WriteLine(MainLine); }
    void WriteSecondLine(const std::string& Line) { m_Second.WriteLine(Line); }
    void Close();

private:
    TOutputTextFile m_Main;
    TOutputTextFile m_Second;
};

/// "Cannot write '<file>': <the system's reason for code>".
std::string CannotWriteMessage(const std::string& fileName, int code);

/// Creates the file's folder with all missing parents and the file itself,
/// empty, when it does not exist. Raises "Cannot write ..." when that fails.
void CreateFileIfMissing(const std::string& fileName);

/// Before a run's first page: the file can be opened for appending (when
/// it exists), or could be created (when it does not: its nearest folder
/// that exists is writable). Raises "Cannot write '<file>': <reason>"
/// otherwise, so that a run that could not store its results does not
/// start.
void CheckAppendable(const std::string& fileName);

/// Appends one line and CR LF to the file (created with its folder when
/// missing), then syncs and closes it.
void AppendLineToFile(const std::string& fileName, const std::string& line,
                      TAppendWatch* Watch = nullptr);

/// The value as one line of a result file: each run of line breaks (CR, LF)
/// becomes one blank, so every stored link stays exactly one line.
std::string OneLine(const std::string& value);

/// The main-file line of a layout (the two-file layout writes LinkText here,
/// the address goes to the second file); a layout beyond the six writes an
/// empty line. A non-empty ExtraData is appended after a TAB.
std::string BuildLinkLine(TLayoutType LayoutType, const std::string& LinkURL,
                          const std::string& LinkText, const std::string& ExtraData,
                          const std::string& SourceURL);

} // namespace linkvane
