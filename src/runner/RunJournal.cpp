// The run journal's file: where an interrupted run stood, written by replace-and-rename.
#include "runner/RunJournal.h"

#include "db/TDBQuery.h"
#include "runner/OutputFiles.h"
#include "support/Exception.h"
#include "support/SystemTools.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>

#include <algorithm>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace linkvane {
namespace {

// FromText refuses any text whose first line is not exactly this.
constexpr const char* FirstLine = "Linkvane run journal 1";

// The hex form is lowercase and 40 characters long.
std::string Sha1Hex(const QByteArray& Bytes) {
    return QCryptographicHash::hash(Bytes, QCryptographicHash::Sha1).toHex().toStdString();
}

// Takes only a non-negative integer that fills the whole text. "12x", "-3" and "" give nothing,
// and so does a number too large for long long, because stoll throws.
std::optional<int64_t> NumberOf(const std::string& Text) {
    try {
        size_t used = 0;
        const long long n = std::stoll(Text, &used);
        if (used != Text.size() || n < 0) {
            return std::nullopt;
        }
        return n;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

/// "digest TAB from:to,from:to...": IDs may be negative, hence ":".
std::optional<TRunJournal::TPageRows> PageRowsFromText(const std::string& Text) {
    // A tab at position 0 means an empty digest, which is refused.
    const size_t tab = Text.find('\t');
    if (tab == std::string::npos || tab == 0) {
        return std::nullopt;
    }
    TRunJournal::TPageRows page;
    page.Digest = Text.substr(0, tab);
    const std::string list = Text.substr(tab + 1);
    // A trailing comma is refused here because getline would otherwise drop the empty last range
    // without a word.
    if (list.empty() || list.back() == ',') {
        return std::nullopt;
    }
    std::istringstream ranges(list);
    std::string range;
    while (std::getline(ranges, range, ',')) {
        // Each range is "from:to", and either side may be negative, e.g. "-5:-3". A range without
        // a colon leaves `last` empty, so stoll throws and the whole text is refused, as it is
        // when from > to.
        const size_t colon = range.find(':');
        try {
            size_t used1 = 0;
            size_t used2 = 0;
            const std::string first = range.substr(0, colon);
            const std::string last = colon == std::string::npos ? "" : range.substr(colon + 1);
            const long long from = std::stoll(first, &used1);
            const long long to = std::stoll(last, &used2);
            if (used1 != first.size() || used2 != last.size() || from > to) {
                return std::nullopt;
            }
            page.Ranges.emplace_back(from, to);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    if (page.Ranges.empty()) {
        return std::nullopt;
    }
    return page;
}

/// The lines about a file after its File line (or its At line).
std::string FileDetailText(const TRunJournal::TFile& File) {
    // An End or NextStart below 0 means that line is absent. Example: NextStart 100, NextLength 50
    // and blocks b1, b2 give "FileNext=100:50\t<digest>\tb1,b2".
    std::string text;
    if (File.End >= 0) {
        text += "FileEnd=" + std::to_string(File.End) + "\t" + File.EndTail + "\n";
    }
    if (File.NextStart >= 0) {
        text += "FileNext=" + std::to_string(File.NextStart) + ":" +
                std::to_string(File.NextLength) + "\t" + File.NextDigest + "\t";
        for (size_t i = 0; i < File.NextBlocks.size(); ++i) {
            text += (i ? "," : "") + File.NextBlocks[i];
        }
        text += "\n";
    }
    if (File.Mixed) {
        text += "FileMixed=1\n";
    }
    return text;
}

/// One of the lines about the file before it (FileLength, FileEnd,
/// FileNext, FileMixed).
bool ReadFileDetail(const std::string& Key, const std::string& Value, TRunJournal::TFile& File) {
    // FileMixed accepts only "1" or "0".
    if (Key == "FileMixed") {
        File.Mixed = Value == "1";
        return Value == "1" || Value == "0";
    }
    if (Key == "FileLength") {
        const std::optional<int64_t> length = NumberOf(Value);
        // On failure Length is set to 0, but the false return makes FromText refuse the whole
        // journal.
        File.Length = length.value_or(0);
        return length.has_value();
    }
    const size_t tab = Value.find('\t');
    if (tab == std::string::npos) {
        return false;
    }
    const std::string numbers = Value.substr(0, tab);
    const std::string digest = Value.substr(tab + 1);
    if (Key == "FileEnd") {
        const std::optional<int64_t> end = NumberOf(numbers);
        File.End = end.value_or(-1);
        File.EndTail = digest;
        return end.has_value();
    }
    // The FileNext value is "start:length\tdigest", optionally followed by "\tblock,block,...".
    // Without a colon, or with a number that does not parse, the line is broken.
    const size_t colon = numbers.find(':');
    const std::optional<int64_t> start =
        colon == std::string::npos ? std::nullopt : NumberOf(numbers.substr(0, colon));
    const std::optional<int64_t> length =
        colon == std::string::npos ? std::nullopt : NumberOf(numbers.substr(colon + 1));
    if (!start || !length) {
        return false;
    }
    const size_t blocksAt = digest.find('\t');
    File.NextStart = *start;
    File.NextLength = *length;
    File.NextDigest = digest.substr(0, blocksAt);
    File.NextBlocks.clear();
    if (blocksAt != std::string::npos) {
        std::istringstream blocks(digest.substr(blocksAt + 1));
        for (std::string block; std::getline(blocks, block, ',');) {
            File.NextBlocks.push_back(block);
        }
    }
    return true;
}

/// The text field a key names (Task, TaskDigest, List, ListDigest); null
/// for any other key.
std::string TRunJournal::*TextField(const std::string& Key) {
    // A pointer to member lets FromText set any of the four text fields with one assignment.
    if (Key == "Task") {
        return &TRunJournal::TaskFile;
    }
    if (Key == "TaskDigest") {
        return &TRunJournal::TaskDigest;
    }
    if (Key == "List") {
        return &TRunJournal::ListFile;
    }
    return Key == "ListDigest" ? &TRunJournal::ListDigest : nullptr;
}

/// A line about the result files (File, At and the detail lines): true
/// when read, false when broken, nothing when it is about something else.
/// At: the file the detail lines are about (SIZE_MAX: the last File line's).
std::optional<bool> ReadFileLine(const std::string& Key, const std::string& Value,
                                 TRunJournal& Journal, size_t& At) {
    std::vector<TRunJournal::TFile>& files = Journal.Files;
    if (Key == "File") {
        const size_t tab = Value.find('\t');
        const std::optional<int64_t> n =
            tab == std::string::npos ? std::nullopt : NumberOf(Value.substr(0, tab));
        if (n) {
            // Resetting `at` makes the detail lines that follow apply to this newly added file.
            files.push_back(TRunJournal::TFile::At(Value.substr(tab + 1), *n));
            At = SIZE_MAX;
        }
        return n.has_value();
    }
    if (Key == "At") {
        const std::optional<int64_t> n = NumberOf(Value);
        // An At line must name a file that an earlier File line added.
        if (!n || static_cast<size_t>(*n) >= files.size()) {
            return false;
        }
        At = static_cast<size_t>(*n);
        // What the At lines say replaces what was known of the file.
        files[At] = TRunJournal::TFile::At(files[At].Name, files[At].Length);
        return true;
    }
    if (Key == "FileEnd" || Key == "FileNext" || Key == "FileMixed" || Key == "FileLength") {
        // A detail line before any File line is broken. When `At` is out of range (SIZE_MAX), the
        // last file takes the detail.
        return !files.empty() &&
               ReadFileDetail(Key, Value, files[At < files.size() ? At : files.size() - 1]);
    }
    return std::nullopt;
}

} // namespace

// Each file's detail lines come right after its File line, so the reader attaches them to that
// file.
std::string TRunJournal::Text() const {
    std::string text = std::string(FirstLine) + "\n";
    text += "Task=" + TaskFile + "\n";
    text += "TaskDigest=" + TaskDigest + "\n";
    text += "List=" + ListFile + "\n";
    text += "ListDigest=" + ListDigest + "\n";
    text += "Entries=" + std::to_string(EntryCount) + "\n";
    text += "Done=" + std::to_string(EntriesDone) + "\n";
    // The length first: a file name may hold any character but a line break.
    for (const TFile& file : Files) {
        // The file name goes after the tab and runs to the end of the line.
        text += "File=" + std::to_string(file.Length) + "\t" + file.Name + "\n";
        text += FileDetailText(file);
    }
    // Row is written only when it is set; FromText leaves RowID empty when the line is missing.
    if (!RowID.empty()) {
        text += "Row=" + RowID + "\n";
    }
    for (const int64_t length : LengthsBefore) {
        text += "Before=" + std::to_string(length) + "\n";
    }
    for (const TPageRows& page : Pages) {
        text += "Page=" + page.Digest + "\t";
        for (size_t i = 0; i < page.Ranges.size(); ++i) {
            text += (i ? "," : "") + std::to_string(page.Ranges[i].first) + ":" +
                    std::to_string(page.Ranges[i].second);
        }
        text += "\n";
    }
    return text;
}

// Refuses the whole text for a bad first line, a line without "=", or any number, range or file
// line that does not parse. Keys it does not know are passed over.
std::optional<TRunJournal> TRunJournal::FromText(const std::string& Text) {
    std::istringstream in(Text);
    std::string line;
    if (!std::getline(in, line) || line != FirstLine) {
        return std::nullopt;
    }
    TRunJournal journal;
    bool hasDone = false;
    // The file the detail lines are about: the last File line's, or the
    // one an At line names.
    size_t at = SIZE_MAX;
    while (std::getline(in, line)) {
        // After getline, eof means the last line had no closing newline. That line is dropped, so
        // "…\nBefore=12" without a final '\n' reads as if Before=12 were absent.
        if (in.eof() && !Text.empty() && Text.back() != '\n') {
            break; // a line a kill cut short: appended state not yet whole
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            return std::nullopt;
        }
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (std::string TRunJournal::*text = TextField(key)) {
            journal.*text = value;
        } else if (key == "Entries" || key == "Done") {
            const std::optional<int64_t> n = NumberOf(value);
            // The cap keeps the value within the int it is stored in.
            if (!n || *n > INT32_MAX) {
                return std::nullopt;
            }
            (key == "Done" ? journal.EntriesDone : journal.EntryCount) = static_cast<int>(*n);
            hasDone = hasDone || key == "Done";
        } else if (const std::optional<bool> read = ReadFileLine(key, value, journal, at)) {
            if (!*read) {
                return std::nullopt;
            }
        } else if (key == "Row") {
            journal.RowID = value;
        } else if (key == "Before") {
            const std::optional<int64_t> n = NumberOf(value);
            if (!n) {
                return std::nullopt;
            }
            journal.LengthsBefore.push_back(*n);
        } else if (key == "Page") {
            const std::optional<TPageRows> page = PageRowsFromText(value);
            if (!page) {
                return std::nullopt;
            }
            journal.Pages.push_back(*page);
        }
    }
    // A journal is taken only with a Done line, a task name and Done ≤ Entries. Before lines must
    // be either absent or exactly one per File line.
    if (!hasDone || journal.TaskFile.empty() || journal.EntriesDone > journal.EntryCount ||
        (!journal.LengthsBefore.empty() && journal.LengthsBefore.size() != journal.Files.size())) {
        return std::nullopt;
    }
    return journal;
}

// The key hashes the task and list names joined by a newline, so the same task run with a
// different list gets its own journal. Example: task "/x/crawl.task" gives "journals/crawl-<16
// hex>.journal" under ProgramStateDir().
std::string RunJournalFileName(const std::string& TaskFile, const std::string& ListFile) {
    const std::string stem = std::filesystem::path(TaskFile).stem().string();
    const std::string key = Sha1Hex(QByteArray::fromStdString(TaskFile + "\n" + ListFile));
    return ProgramStateDir() + "journals/" + stem + "-" + key.substr(0, 16) + ".journal";
}

// A missing or unreadable file gives nothing, just as a broken one does.
std::optional<TRunJournal> ReadRunJournal(const std::string& FileName) {
    std::ifstream in(FileName, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return TRunJournal::FromText(text.str());
}

void WriteRunJournal(const std::string& FileName, const TRunJournal& Journal) {
    std::error_code ec;
    // A failure to create the directory is not reported here; it shows up when ReplaceFileContents
    // fails.
    std::filesystem::create_directories(std::filesystem::path(FileName).parent_path(), ec);
    if (!ReplaceFileContents(FileName, Journal.Text())) {
        // EIO stands in when the failure left no errno.
        throw Exception(CannotWriteMessage(FileName, errno != 0 ? errno : EIO));
    }
}

// An update about file Index, to append to the journal. Its At line makes the reader drop what it
// knew of that file and take FileLength and the detail lines that follow.
std::string FileStateText(size_t Index, const TRunJournal::TFile& File) {
    return "At=" + std::to_string(Index) + "\nFileLength=" + std::to_string(File.Length) + "\n" +
           FileDetailText(File);
}

// The journal must already exist, because there is no O_CREAT. A write interrupted by a signal is
// retried, and a short write is reported as ENOSPC.
void AppendRunJournal(const std::string& FileName, const std::string& Text) {
    const int fd = ::open(FileName.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ssize_t written = fd < 0 ? -1 : 0;
    // One write: a kill leaves all of it or a last line without its end,
    // which a reader leaves out.
    while (fd >= 0 && (written = ::write(fd, Text.data(), Text.size())) < 0 && errno == EINTR) {
    }
    // errno is saved before close, which could change it.
    const int code = errno;
    if (fd >= 0) {
        ::close(fd);
    }
    if (written != static_cast<ssize_t>(Text.size())) {
        throw Exception(CannotWriteMessage(FileName, written < 0 ? code : ENOSPC));
    }
}

void RemoveRunJournal(const std::string& FileName) noexcept {
    std::error_code ec;
    std::filesystem::remove(FileName, ec);
}

// Gives an empty string when the file cannot be opened.
std::string FileDigest(const std::string& FileName) {
    QFile file(QString::fromStdString(FileName));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(&file);
    return hash.result().toHex().toStdString();
}

// Gives 0 for a missing file or any error, the same as for an empty file.
int64_t FileLength(const std::string& FileName) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(FileName, ec);
    return ec ? 0 : static_cast<int64_t>(size);
}

std::string BytesDigest(std::string_view Bytes) {
    return Sha1Hex(QByteArray(Bytes.data(), static_cast<qsizetype>(Bytes.size())));
}

namespace {

/// The digest of the file's bytes From to To; empty when they cannot all be read.
std::string RangeDigest(const std::string& FileName, int64_t From, int64_t To) {
    // The bytes are read only if all To - From of them are there; a file that ends early gives an
    // empty digest.
    QFile file(QString::fromStdString(FileName));
    if (From < 0 || To < From || !file.open(QIODevice::ReadOnly) || !file.seek(From)) {
        return {};
    }
    const QByteArray bytes = file.read(To - From);
    return bytes.size() == To - From ? Sha1Hex(bytes) : std::string();
}

} // namespace

// Splits the appended bytes at multiples of TailBytes, keeping the first 16 hex characters of each
// piece's digest. Example, if TailBytes were 100: Start 150 and 220 bytes give the pieces 150–200,
// 200–300 and 300–370.
std::vector<std::string> AppendBlockDigests(int64_t Start, std::string_view Bytes) {
    std::vector<std::string> blocks;
    int64_t at = Start;
    const int64_t end = Start + static_cast<int64_t>(Bytes.size());
    while (at < end) {
        const int64_t next = std::min(end, (at / TailBytes + 1) * TailBytes);
        blocks.push_back(BytesDigest(Bytes.substr(static_cast<size_t>(at - Start),
                                                  static_cast<size_t>(next - at)))
                             .substr(0, 16));
        at = next;
    }
    return blocks;
}

namespace {

/// Whether the file's bytes from the append's start up to Now are the
/// first blocks of that append, cut at a block boundary: what a kill in the
/// middle of a long write leaves.
bool IsTornAppend(const TRunJournal::TFile& File, int64_t Now) {
    // A torn append must end strictly inside the append, and exactly on a block boundary.
    if (Now <= File.NextStart || Now >= File.NextStart + File.NextLength || Now % TailBytes != 0) {
        return false;
    }
    int64_t at = File.NextStart;
    for (const std::string& block : File.NextBlocks) {
        const int64_t next = (at / TailBytes + 1) * TailBytes;
        // The first block starts at NextStart rather than at a boundary, just as
        // AppendBlockDigests cut it.
        if (RangeDigest(File.Name, at, next).substr(0, 16) != block) {
            return false;
        }
        if (next == Now) {
            return true;
        }
        at = next;
    }
    return false;
}

} // namespace

// The last TailBytes bytes before End, or every byte from 0 when End is smaller than that.
std::string FileTailDigest(const std::string& FileName, int64_t End) {
    return RangeDigest(FileName, std::max<int64_t>(0, End - TailBytes), End);
}

// An empty result means the file is as the interrupted run left it. A missing file counts as
// unchanged only when LeftAt() is 0 or less.
std::string FileChangeSinceRecord(const TRunJournal::TFile& File) {
    std::error_code ec;
    if (!std::filesystem::exists(File.Name, ec)) {
        return File.LeftAt() > 0 ? "is gone" : std::string();
    }
    const int64_t now = FileLength(File.Name);
    const int64_t left = File.LeftAt();
    // The bytes before where the run left the file are still those it saw
    // (an older journal recorded no digest: its length alone counts).
    const auto endsAsLeft = [&](int64_t End) {
        return File.EndTail.empty() || FileTailDigest(File.Name, End) == File.EndTail;
    };
    bool asLeft = false;
    // The file is longer than where the run left it and longer than the append's start. It counts
    // as left as-is only when the append's bytes match: the whole append by its digest, or a
    // kill-cut prefix by its blocks.
    if (File.NextStart >= 0 && now > left && now > File.NextStart) {
        // The append under way went in, whole or cut by a kill, and nothing
        // came after it.
        asLeft = (File.NextStart != left || endsAsLeft(left)) &&
                 (now == File.NextStart + File.NextLength
                      ? RangeDigest(File.Name, File.NextStart, now) == File.NextDigest
                      : IsTornAppend(File, now));
    } else if (now == left) {
        asLeft = endsAsLeft(left);
    }
    if (asLeft) {
        return File.Mixed ? "holds another writer's lines between the interrupted run's pages"
                          : std::string();
    }
    // Reached only when the bytes did not match what the run left, so the length decides which
    // reason is given.
    if (now < left) {
        return "is shorter (" + std::to_string(now) + " bytes) than the interrupted run left it (" +
               std::to_string(left) + " bytes)";
    }
    // The old bytes are intact, but there are extra bytes that no recorded append accounts for.
    if (now > left && endsAsLeft(left)) {
        return "grew by " + std::to_string(now - left) +
               " bytes that the interrupted run did not write";
    }
    return "was changed since the interrupted run wrote to it";
}

// Gives the reason for the first changed file, in the journal's order, or an empty string when
// none changed.
std::string ChangedFileReason(const TRunJournal& Journal) {
    for (const TRunJournal::TFile& file : Journal.Files) {
        if (const std::string change = FileChangeSinceRecord(file); !change.empty()) {
            return "the file '" + file.Name + "' " + change;
        }
    }
    return {};
}

// A changed entry count is reported as a change of the list, and the list is checked before the
// task.
std::string TaskOrListChange(const TRunJournal& Journal, const std::string& TaskDigest,
                             const std::string& ListDigest, int EntryCount) {
    if (Journal.ListDigest != ListDigest || Journal.EntryCount != EntryCount) {
        return "the list file '" + Journal.ListFile + "' changed since the run was interrupted";
    }
    if (Journal.TaskDigest != TaskDigest) {
        return "the task '" + Journal.TaskFile + "' changed since the run was interrupted";
    }
    return {};
}

// A change of the task or list is reported before any change of the files.
std::string ResumeRefusal(const TRunJournal& Journal, const std::string& TaskDigest,
                          const std::string& ListDigest, int EntryCount) {
    std::string refusal = TaskOrListChange(Journal, TaskDigest, ListDigest, EntryCount);
    return refusal.empty() ? ChangedFileReason(Journal) : refusal;
}

namespace {

// Raises with the errno that truncate left.
void CutFile(const std::string& Name, int64_t Length) {
    if (::truncate(Name.c_str(), Length) != 0) {
        throw Exception(CannotWriteMessage(Name, errno));
    }
}

} // namespace

// Only files longer than the recorded length are cut; a shorter file is left as it is.
void CutBackToJournal(const TRunJournal& Journal) {
    for (const TRunJournal::TFile& file : Journal.Files) {
        if (FileLength(file.Name) > file.Length) {
            CutFile(file.Name, file.Length);
        }
    }
}

// Cuts nothing and gives the reason when any file changed. If the row was not committed, each file
// goes back to its length before the row; a file without a Before entry goes back to its recorded
// length.
std::string CutBackToRow(const TRunJournal& Journal, bool RowCommitted) {
    if (std::string changed = ChangedFileReason(Journal); !changed.empty()) {
        return changed;
    }
    for (size_t i = 0; i < Journal.Files.size(); ++i) {
        const TRunJournal::TFile& file = Journal.Files[i];
        const int64_t length = RowCommitted || i >= Journal.LengthsBefore.size()
                                   ? file.Length
                                   : Journal.LengthsBefore[i];
        if (FileLength(file.Name) > length) {
            CutFile(file.Name, length);
        }
    }
    return {};
}

// Each URL is followed by a newline, so ["ab","c"] and ["a","bc"] give different digests.
std::string LinkURLsDigest(const std::vector<std::string>& LinkURLs) {
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const std::string& url : LinkURLs) {
        hash.addData(QByteArray::fromStdString(url));
        hash.addData(QByteArrayView("\n"));
    }
    return hash.result().toHex().toStdString();
}

// Rows are sorted by ID, then by URL, and consecutive IDs are merged. Example: IDs 5, 6, 7, 9 give
// the ranges 5:7 and 9:9. The digest covers the URLs in that sorted order.
TRunJournal::TPageRows PageRowsOf(std::vector<std::pair<int64_t, std::string>> Rows) {
    std::sort(Rows.begin(), Rows.end());
    TRunJournal::TPageRows page;
    std::vector<std::string> urls;
    for (const auto& [id, url] : Rows) {
        if (!page.Ranges.empty() && page.Ranges.back().second + 1 == id) {
            page.Ranges.back().second = id;
        } else {
            page.Ranges.emplace_back(id, id);
        }
        urls.push_back(url);
    }
    page.Digest = LinkURLsDigest(urls);
    return page;
}

// Removes from the link table the rows of pages the interrupted run committed, so the resumed
// entry can store them again.
void TakeOutRecordedPages(TDBQuery& Output, const TRunJournal& Journal) {
    if (Journal.Pages.empty()) {
        return;
    }
    const bool opened = !Output.Active();
    if (opened) {
        Output.Open();
    }
    // Every page is looked at before anything is deleted.
    std::vector<const TRunJournal::TPageRows*> committed;
    std::string refusal;
    for (size_t p = 0; p < Journal.Pages.size(); ++p) {
        const TRunJournal::TPageRows& page = Journal.Pages[p];
        size_t expected = 0;
        std::vector<std::string> urls;
        for (const auto& [from, to] : page.Ranges) {
            // Example: a range 5:7 expects three rows.
            expected += static_cast<size_t>(to - from + 1);
            for (const auto& [id, url] : Output.RowsInRange(from, to, "LinkURL")) {
                urls.push_back(url.AsString());
            }
        }
        // A page with no rows in any of its ranges is taken as never committed and is left alone.
        if (urls.empty()) {
            continue; // never committed
        }
        // Some rows present but not all of them, or rows whose URLs differ, means the table
        // changed. Every page is checked before anything is deleted.
        if (urls.size() != expected || LinkURLsDigest(urls) != page.Digest) {
            refusal = "Cannot resume the interrupted run: the link table changed since it was "
                      "interrupted (the rows of page " +
                      std::to_string(p + 1) + " of entry " +
                      std::to_string(Journal.EntriesDone + 1) + " are not as the run stored them)";
            break;
        }
        committed.push_back(&page);
    }
    if (!refusal.empty()) {
        // Nothing is left open for a run that does not take place (reading
        // through a server's writer connection began a transaction).
        Output.Commit();
        if (opened) {
            Output.Close();
        }
        throw Exception(refusal);
    }
    // All committed pages are deleted in one transaction, and any failure rolls all of them back.
    try {
        for (const TRunJournal::TPageRows* page : committed) {
            for (const auto& [from, to] : page->Ranges) {
                Output.DeleteRange(from, to);
            }
        }
        Output.Commit();
    } catch (...) {
        Output.Rollback();
        throw;
    }
}

} // namespace linkvane
