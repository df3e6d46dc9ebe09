// The run journal's file: where an interrupted run stood, written by replace-and-rename.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace linkvane {

class TDBQuery;

/// Where an interrupted run stood: what a run records after each entry it
/// stored whole, so that a later run can go on from there with every page
/// written exactly once.
struct TRunJournal {
    /// One file the run appends to. Other processes may append to the same
    /// file: the record says which bytes at its end are this run's own, so
    /// that a later run only ever takes out what this one wrote.
    struct TFile {
        std::string Name;
        /// Where a resumed run goes on: the end of the last entry stored
        /// whole (the cut-back point).
        int64_t Length = 0;
        /// Where this run left the file after its last append; -1: at
        /// Length (a journal of an older version).
        int64_t End = -1;
        /// The digest of the (up to TailBytes) bytes before End.
        std::string EndTail;
        /// An append under way: it starts at NextStart (-1: none), and its
        /// bytes have NextLength and NextDigest.
        int64_t NextStart = -1;
        int64_t NextLength = 0;
        std::string NextDigest;
        /// The digests of its bytes between the file's block boundaries
        /// (multiples of TailBytes; see AppendBlockDigests): a kill in the
        /// middle of the write leaves the bytes up to one of them.
        std::vector<std::string> NextBlocks;
        /// Another writer's bytes lie between Length and End: cutting back
        /// to Length would take them out too.
        bool Mixed = false;
        bool operator==(const TFile&) const = default;
        /// A file recorded at Length (nothing else known yet).
        static TFile At(std::string Name, int64_t Length) {
            TFile file;
            file.Name = std::move(Name);
            file.Length = Length;
            return file;
        }
        /// Where this run left the file (End, or Length when not recorded).
        int64_t LeftAt() const { return End < 0 ? Length : End; }
    };

    std::string TaskFile;   ///< the task file's full name
    std::string TaskDigest; ///< of the task's settings that shape the results
    std::string ListFile;   ///< the list file's full name
    std::string ListDigest; ///< of the list file's bytes
    int EntryCount = 0;     ///< the entries of the list
    int EntriesDone = 0;    ///< the entries stored whole, from the first on
    std::vector<TFile> Files;
    /// A link-table run: the row whose pages end at the files' lengths
    /// (its mark was about to be committed), and the files' lengths before
    /// its pages. Empty in a list run.
    std::string RowID;
    std::vector<int64_t> LengthsBefore;
    /// A list run into a link table: the rows of the entry under way, a
    /// page at a time, recorded before each page is committed.
    struct TPageRows {
        std::string Digest; ///< of the rows' LinkURLs in the order of ID
        std::vector<std::pair<int64_t, int64_t>> Ranges; ///< of IDs, first to last
        bool operator==(const TPageRows&) const = default;
    };
    std::vector<TPageRows> Pages;

    bool operator==(const TRunJournal&) const = default;

    /// The journal's text (one "Key=value" a line).
    std::string Text() const;
    /// Reads a journal's text; nothing when it is not one.
    static std::optional<TRunJournal> FromText(const std::string& Text);
};

/// The journal of a task's list run: in the folder "journals" of the
/// program's state folder, named after the task file and its list file.
std::string RunJournalFileName(const std::string& TaskFile, const std::string& ListFile);

/// Reads the journal; nothing when there is none or it cannot be read.
std::optional<TRunJournal> ReadRunJournal(const std::string& FileName);
/// Writes the journal by replace-and-rename (so a crash leaves the old one
/// or the new one whole), creating its folder. Raises "Cannot write ..."
/// when that fails.
void WriteRunJournal(const std::string& FileName, const TRunJournal& Journal);
/// The lines that give file Index of a journal its state now (the
/// cut-back point, where the run left it, the append under way), for
/// AppendRunJournal.
std::string FileStateText(size_t Index, const TRunJournal::TFile& File);
/// Appends Text to the journal in one write, not synced: an append's
/// record must outlive a kill of the process, which a write does. (A power
/// loss may lose it while the append survives; its bytes then count as
/// another writer's, which costs a page written twice, never a page lost.)
/// Raises "Cannot write ...".
void AppendRunJournal(const std::string& FileName, const std::string& Text);
/// Removes the journal; a journal that is not there is fine.
void RemoveRunJournal(const std::string& FileName) noexcept;

/// The hex SHA-1 digest of a file's bytes; empty when it cannot be read.
std::string FileDigest(const std::string& FileName);
/// The length of a file; 0 when it does not exist.
int64_t FileLength(const std::string& FileName);

/// The bytes at a file's end whose digest the journal keeps (EndTail).
constexpr int64_t TailBytes = 4096;
/// The digest of the (up to TailBytes) bytes of the file before End; empty
/// when they cannot be read.
std::string FileTailDigest(const std::string& FileName, int64_t End);
/// The digest of bytes, as NextDigest records them.
std::string BytesDigest(std::string_view Bytes);
/// The short digests of Bytes, to be appended at Start, cut at the file's
/// block boundaries (multiples of TailBytes), as NextBlocks records them.
std::vector<std::string> AppendBlockDigests(int64_t Start, std::string_view Bytes);

/// What has become of a file since the run recorded it: empty when the
/// file still ends exactly where that run left it (its last append in or
/// not) and only that run wrote since the cut-back point, so cutting back
/// takes out nothing but its own bytes; otherwise what changed.
std::string FileChangeSinceRecord(const TRunJournal::TFile& File);

/// Why the run Journal records was of another task or list than the one
/// now (whose digests and entry count are given); empty when it was not.
std::string TaskOrListChange(const TRunJournal& Journal, const std::string& TaskDigest,
                             const std::string& ListDigest, int EntryCount);
/// Why resuming from Journal is not safe, or empty when it is: the list
/// file or the task changed, or a result file does not end as the run left
/// it (FileChangeSinceRecord). Digests: those of the task and list as they
/// are now.
std::string ResumeRefusal(const TRunJournal& Journal, const std::string& TaskDigest,
                          const std::string& ListDigest, int EntryCount);
/// The first file of the journal that changed since the record, with what
/// changed ("the file '...' ..."); empty when every file is as the run
/// left it.
std::string ChangedFileReason(const TRunJournal& Journal);
/// Cuts every file of the journal back to its recorded length (what was
/// written after the record is written again by the resumed run), when
/// every file is as the run left it (ChangedFileReason empty; the caller
/// checks). Raises "Cannot write ..." when a file cannot be cut.
void CutBackToJournal(const TRunJournal& Journal);
/// For a link-table run: cuts every file of the journal back to the end of
/// its row's pages when the row's mark was committed (RowCommitted), or to
/// the lengths before them otherwise, so the pages of a row that is
/// visited again are written once. Never lengthens a file, and cuts
/// nothing when a file changed since (answering what changed); raises as
/// CutBackToJournal.
std::string CutBackToRow(const TRunJournal& Journal, bool RowCommitted);

/// A page's rows as the journal records them: IDs in ranges, and the digest
/// of the LinkURLs in the order of ID.
TRunJournal::TPageRows PageRowsOf(std::vector<std::pair<int64_t, std::string>> Rows);
/// The digest of LinkURLs (in the order of ID) that PageRowsOf records.
std::string LinkURLsDigest(const std::vector<std::string>& LinkURLs);

/// Before a list run into a link table goes on with the entry it was in:
/// the recorded pages of that entry whose rows are all in the table (those
/// committed) are deleted, and the deletion committed, so that the entry is
/// stored again from its first page; a page none of whose rows is there was
/// never committed. Refuses (raises, changing nothing) when only some rows
/// of a page are there or they hold other addresses: the table was changed
/// since. Output: the run's output query (opened when closed).
void TakeOutRecordedPages(TDBQuery& Output, const TRunJournal& Journal);

} // namespace linkvane
