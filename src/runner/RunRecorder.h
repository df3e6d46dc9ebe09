// The journal a run keeps of where it stands, and when it keeps, resumes,
// cuts back and drops it (RunJournal.h holds the file format).
#pragma once

#include "runner/OutputFiles.h"
#include "runner/RunJournal.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace linkvane {

class TDBQuery;
class TLoadedTask;

/// Where the recorded interrupted run of a task stopped: the first entry not
/// stored (1-based) of EntryCount.
struct TInterruptedRun {
    int NextEntry = 0;
    int EntryCount = 0;
};

/// The journal of the run under way. A run over the list file records,
/// after each entry it stored whole, the result files' lengths, so that a
/// later run can go on from there with every page written exactly once; a
/// list run into a link table also records each page's rows before they
/// are committed. A link-table run records the row whose mark is about to
/// be committed. A journal that cannot be written is reported once and not
/// kept further (the run goes on).
///
/// Other runs may append to the same result files: every append is heard
/// (TAppendWatch) and recorded before its bytes go in, so the journal
/// always knows which bytes at a file's end are this run's, and a later
/// run cuts back only those. A run that keeps a journal holds the
/// journal's lock for its whole life: a second run of the same task is
/// refused (or waits) while the first lives.
class TRunRecorder final : public TAppendWatch {
public:
    using TWarn = std::function<void(const std::string& Message)>;
    /// Waits a little while another run holds the journal; false when the
    /// waiting is to end (the run was stopped).
    using TWaitTurn = std::function<bool()>;

    /// Task: the task the runs are of; Warn hears why a journal is not
    /// kept; WaitTurn waits for another run of the task to end.
    TRunRecorder(TLoadedTask& Task, TWarn Warn, TWaitTurn WaitTurn);
    ~TRunRecorder() override;
    TRunRecorder(const TRunRecorder&) = delete;
    TRunRecorder& operator=(const TRunRecorder&) = delete;

    // TAppendWatch: the result files' appends, under their locks.
    void BeforeAppend(const std::string& File, int64_t Start, std::string_view Bytes) override;
    void AfterAppend(const std::string& File, int64_t End, bool Written) override;
    bool SyncsLater(const std::string& File) override;

    /// The recorded interrupted run of the task; nothing when there is none
    /// or going on from it would be refused.
    std::optional<TInterruptedRun> InterruptedRun() const;

    // --- a list run -------------------------------------------------------------
    /// A list run of EntryCount entries begins: one over the list file
    /// (FromListFile) keeps a journal, when its results allow one. Resume:
    /// it goes on where the interrupted run stopped (its result files cut
    /// back to what it recorded, the rows of the entry it was in taken out
    /// of the link table), raising when there is nothing to resume or going
    /// on is not safe. Otherwise what the interrupted run wrote after its
    /// last record is cut off. Answers the first entry to visit.
    int BeginList(int EntryCount, bool FromListFile, bool Resume);
    /// Entry EntryNo is stored whole, as are those before it.
    void RecordFinishedEntry(int EntryNo);
    /// Whether the run records each page's rows (RecordPageRows): a list run
    /// into a link table that keeps a journal.
    bool RecordsPageRows() const;
    /// Records a page's rows (see TLinkTableSink::BeforeCommit) before they
    /// are committed. A page whose rows cannot be recorded ends the journal,
    /// with a warning.
    void RecordPageRows(const std::vector<std::pair<int64_t, std::string>>& Rows, bool IDsKnown);
    /// On the way out of a failed run: a record held back for the next page
    /// is written (a run that wrote nothing leaves no journal), and the
    /// journal's lock is let go.
    void WritePending();
    /// The list run ended: a stopped run's journal is kept (with what was
    /// held back), that of a run that ended by itself is removed.
    void EndList(bool Stopped);

    // --- a link-table run ---------------------------------------------------------
    /// A link-table run begins: its result text files get a journal, so that
    /// the lines of a row whose mark was not committed are written once.
    void BeginLinkTable();
    /// With the input query open: cuts the result files back to the end of
    /// the last row whose mark was committed, as the run before recorded it.
    void CutBackToCommittedRow(TDBQuery& Input);
    /// Where this run left the result files (before a row's pages); none
    /// without a journal.
    std::vector<int64_t> FileLengths();
    /// The row RowID is stored, its pages written after LengthsBefore:
    /// recorded before its mark, so whichever of the two a crash leaves, the
    /// next run finds the files to match.
    void RecordRow(const std::string& RowID, std::vector<int64_t> LengthsBefore);
    /// The link-table run ended by itself: every row visited is marked, so
    /// the journal goes.
    void EndLinkTable();

private:
    /// The journal's file name for the task; empty when a run keeps none.
    std::string JournalFileName() const;
    /// Takes the journal's lock for the run (waiting while another run
    /// holds it, when asked to); raises "Another run of TASK is in
    /// progress (process N)" otherwise. Raise: false answers false instead
    /// (a link-table worker goes on without a journal).
    bool Lock(bool Raise);
    /// Lets the journal's lock go.
    void Unlock() noexcept;
    /// The process that holds the journal's lock; 0 when none does.
    long OtherRunHolding() const;
    /// The journal's record of File; null when the run keeps none of it.
    TRunJournal::TFile* JournalFile(const std::string& File);
    /// Every file's record starts where the file ends now.
    void StartFilesHere();
    /// Before a run starts over: cuts back what the interrupted run wrote
    /// after its record, unless a file changed since (warned).
    void TakeOverInterruptedRun();
    /// The journal a run keeps (nothing when it keeps none), made now: the
    /// files it appends to, the task and the list.
    std::optional<TRunJournal> NewJournal(int EntryCount) const;
    /// Why the run recorded in Recorded cannot go on as the run Now (empty
    /// when it can): the task, the list or the result files changed.
    static std::string GoingOnRefusal(const TRunJournal& Recorded, const TRunJournal& Now);
    /// Checks the recorded journal against the one made now, cuts the
    /// result files back to it and takes the rows of the entry it was in
    /// out of the link table; answers the first entry to visit. Raises when
    /// there is nothing to resume or going on is not safe.
    int ResumeFromJournal();
    /// Records that the entries up to Done are stored whole, with the
    /// files' lengths now; with Defer only in memory, for the next write.
    void Record(int Done, bool Defer);
    /// Writes the journal as it is.
    void Write();
    /// Syncs the files appended to since the last sync: a record never
    /// says more is stored than the disk holds. Raises "Cannot write ...".
    void SyncAppendedFiles();
    /// SyncAppendedFiles as a run ends, warning instead of raising.
    void SyncAtEnd() noexcept;
    /// Adds the record just made to the journal's end (Write when the
    /// journal has grown long, or is not there yet).
    void AddRecord();
    /// Reports why the run keeps no journal further, and removes a journal
    /// that would no longer be exact.
    void Drop(const std::string& Reason);

    TLoadedTask& m_Task;
    TWarn m_Warn;
    TWaitTurn m_WaitTurn;
    /// The journal's lock file, held for the run's life (-1: none).
    int m_LockFd = -1;
    /// The journal file holds this run's record (an append's state can be
    /// added to it).
    bool m_OnDisk = false;
    /// The run went on from an interrupted one.
    bool m_Resumed = false;
    /// The run appended to a file or finished an entry.
    bool m_Progress = false;
    /// The files' ends before the pages of the row under way.
    std::vector<int64_t> m_RowBefore;
    /// Where the last append to each file started (for one taken out again).
    std::vector<int64_t> m_LastStart;
    /// The files appended to since they were last synced.
    std::vector<bool> m_Unsynced;
    /// Records added to the journal's end since it was last written whole.
    int m_AddedRecords = 0;
    /// The journal of the run under way (or the last one).
    std::optional<TRunJournal> m_Journal;
    /// Where the run under way records its journal; empty when it keeps none.
    std::string m_File;
    /// The journal in memory is ahead of the file (see Record).
    bool m_Pending = false;
};

} // namespace linkvane
