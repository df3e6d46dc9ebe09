// The journal a run keeps of where it stands, and when it keeps, resumes,
// cuts back and drops it (RunJournal.h holds the file format).
#pragma once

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
class TRunRecorder {
public:
    using TWarn = std::function<void(const std::string& Message)>;

    /// Task: the task the runs are of; Warn hears why a journal is not kept.
    TRunRecorder(TLoadedTask& Task, TWarn Warn);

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
    /// is written.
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
    /// The result files' lengths now (before a row's pages); none without
    /// a journal.
    std::vector<int64_t> FileLengths() const;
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
    /// Starting over: what the interrupted run wrote after its last record
    /// (a page a kill cut in the middle of its write) is taken out, as a
    /// resume would; every page is written again anyway.
    void CutBackInterruptedRun();
    /// Records that the entries up to Done are stored whole, with the
    /// files' lengths now; with Defer only in memory, for the next write.
    void Record(int Done, bool Defer);
    /// Writes the journal as it is.
    void Write();
    /// Reports why the run keeps no journal further, and removes a journal
    /// that would no longer be exact.
    void Drop(const std::string& Reason);

    TLoadedTask& m_Task;
    TWarn m_Warn;
    /// The journal of the run under way (or the last one).
    std::optional<TRunJournal> m_Journal;
    /// Where the run under way records its journal; empty when it keeps none.
    std::string m_File;
    /// The journal in memory is ahead of the file (see Record).
    bool m_Pending = false;
};

} // namespace linkvane
