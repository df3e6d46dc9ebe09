// The journal a run keeps of where it stands: begun or resumed with the run,
// written after each entry (or row) stored whole, cut back, dropped.
#include "runner/RunRecorder.h"

#include "db/TDBQuery.h"
#include "runner/EntryList.h"
#include "runner/LoadedTask.h"
#include "support/Exception.h"
#include "task/TaskFile.h"

#include <QCryptographicHash>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

namespace linkvane {

TRunRecorder::TRunRecorder(TLoadedTask& Task, TWarn Warn, TWaitTurn WaitTurn)
    : m_Task(Task), m_Warn(std::move(Warn)), m_WaitTurn(std::move(WaitTurn)) {}

TRunRecorder::~TRunRecorder() {
    Unlock();
}

namespace {

/// The lock file beside a journal. It is never removed: a run waiting for
/// it would otherwise lock a file that no longer counts.
std::string LockFileName(const std::string& Journal) {
    return Journal + ".lock";
}

/// What a run says when it leaves the interrupted run's bytes in a file
/// that changed since (Changed: what changed).
std::string LeftAsItIsWarning(const std::string& Changed) {
    return "Warning: " + Changed +
           ", so what the interrupted run wrote there is left as it is; this run appends after it";
}

/// The process number written in a lock file; 0 when there is none.
long ProcessInLockFile(int Fd) {
    char text[32] = {};
    const ssize_t n = ::pread(Fd, text, sizeof text - 1, 0);
    return n > 0 ? std::strtol(text, nullptr, 10) : 0;
}

} // namespace

long TRunRecorder::OtherRunHolding() const {
    const std::string journal = JournalFileName();
    if (journal.empty()) {
        return 0;
    }
    const int fd = ::open(LockFileName(journal).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    long holder = 0;
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        holder = std::max(1L, ProcessInLockFile(fd));
    }
    ::close(fd);
    return holder;
}

bool TRunRecorder::Lock(bool Raise) {
    Unlock();
    const std::string name = LockFileName(m_File);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(name).parent_path(), ec);
    m_LockFd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_LockFd < 0) {
        // Without a lock file the run goes on as before, unguarded.
        m_Warn("Warning: cannot lock the run's journal: " + CannotWriteMessage(name, errno));
        return true;
    }
    bool told = false;
    while (::flock(m_LockFd, LOCK_EX | LOCK_NB) != 0) {
        const long holder = ProcessInLockFile(m_LockFd);
        const std::string message = "Another run of " + m_Task.TaskFileName() +
                                    " is in progress (process " + std::to_string(holder) + ")";
        if (!m_Task.WaitsForOtherRun() || !Raise) {
            Unlock();
            if (!Raise) {
                return false;
            }
            throw Exception(message);
        }
        if (!told) {
            m_Warn(message + "; waiting for it to end");
            told = true;
        }
        if (!m_WaitTurn || !m_WaitTurn()) {
            Unlock();
            throw Exception(message);
        }
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(m_LockFd, 0) != 0 || ::pwrite(m_LockFd, pid.data(), pid.size(), 0) < 0) {
        // The process number only names the holder in a message.
    }
    return true;
}

void TRunRecorder::Unlock() noexcept {
    if (m_LockFd >= 0) {
        ::close(m_LockFd);
        m_LockFd = -1;
    }
}

std::string TRunRecorder::JournalFileName() const {
    const TTaskParams& params = m_Task.TaskParams();
    const bool textFiles = WritesTextFiles(params.OutputParam.OutputType);
    const bool listRun = IsListRun(params.InputParam.InputType);
    // A list run into a link table records the rows of the entry under way.
    const bool listIntoTable = listRun && !textFiles;
    if (m_Task.TaskFileName().empty() ||
        (!listIntoTable &&
         (!textFiles || m_Task.OutputFileName().empty() || m_Task.WritesStandardOutput()))) {
        return {};
    }
    // A link-table run has no list: its journal is the task's own.
    return RunJournalFileName(m_Task.TaskFileName(),
                              listRun ? m_Task.ExpandTaskPath(params.InputParam.URLMidListFileName)
                                      : std::string());
}

std::optional<TRunJournal> TRunRecorder::NewJournal(int EntryCount) const {
    const std::string name = JournalFileName();
    if (name.empty()) {
        return std::nullopt;
    }
    const TTaskParams& params = m_Task.TaskParams();
    TRunJournal journal;
    journal.TaskFile = m_Task.TaskFileName();
    // The settings that shape what is written: going on with others would
    // give files of two kinds.
    std::string settings;
    for (const TTaskKey& key : TaskKeys()) {
        if (std::string(key.Section) != "Options") {
            settings += key.QualifiedName() + "=" + TaskKeyValueText(key, params) + "\n";
        }
    }
    journal.TaskDigest =
        QCryptographicHash::hash(QByteArray::fromStdString(settings), QCryptographicHash::Sha1)
            .toHex()
            .toStdString();
    if (IsListRun(params.InputParam.InputType)) {
        journal.ListFile = m_Task.ExpandTaskPath(params.InputParam.URLMidListFileName);
        journal.ListDigest = FileDigest(journal.ListFile);
    }
    journal.EntryCount = EntryCount;
    if (WritesTextFiles(params.OutputParam.OutputType)) {
        journal.Files.push_back(TRunJournal::TFile::At(m_Task.OutputFileName(), 0));
        if (HasSecondFile(params.OutputParam.LayoutType)) {
            journal.Files.push_back(TRunJournal::TFile::At(m_Task.URLFileName(), 0));
        }
    }
    for (const std::string& list :
         {params.RunOptions.FailedListFileName, params.RunOptions.CutListFileName}) {
        if (!list.empty()) {
            journal.Files.push_back(TRunJournal::TFile::At(m_Task.ExpandTaskPath(list), 0));
        }
    }
    return journal;
}

std::optional<TInterruptedRun> TRunRecorder::InterruptedRun() const {
    const TURLInputParam& input = m_Task.InputParam();
    // A link-table run goes on by its rows' marks by itself.
    const std::string name = IsListRun(input.InputType) ? JournalFileName() : std::string();
    // The journal of a run that is alive is not an interrupted one.
    if (name.empty() || OtherRunHolding() != 0) {
        return std::nullopt;
    }
    const std::optional<TRunJournal> journal = ReadRunJournal(name);
    if (!journal) {
        return std::nullopt;
    }
    // Only a run that could go on is offered: one whose list, task or
    // files changed would be refused.
    try {
        const std::string list = m_Task.ExpandTaskPath(input.URLMidListFileName);
        const int count = static_cast<int>(
            ReadEntryListFile(list, input.URLMidIsUnicode, nullptr, m_Task.ListCommentsSkipped())
                .size());
        const std::optional<TRunJournal> now = NewJournal(count);
        if (!now || !ResumeRefusal(*journal, now->TaskDigest, now->ListDigest, count).empty()) {
            return std::nullopt;
        }
    } catch (const std::exception&) {
        return std::nullopt; // a list that cannot be read now
    }
    return TInterruptedRun{journal->EntriesDone + 1, journal->EntryCount};
}

std::string TRunRecorder::GoingOnRefusal(const TRunJournal& Recorded, const TRunJournal& Now) {
    std::string refusal = ResumeRefusal(Recorded, Now.TaskDigest, Now.ListDigest, Now.EntryCount);
    if (refusal.empty() && Recorded.Files.size() != Now.Files.size()) {
        refusal = "the task writes other files than the interrupted run";
    }
    for (size_t i = 0; refusal.empty() && i < Now.Files.size(); ++i) {
        if (Recorded.Files[i].Name != Now.Files[i].Name) {
            refusal = "the task writes other files than the interrupted run";
        }
    }
    return refusal;
}

int TRunRecorder::ResumeFromJournal() {
    const std::optional<TRunJournal> recorded = ReadRunJournal(m_File);
    if (!recorded) {
        throw Exception("Nothing to resume: no interrupted run of '" + m_Task.TaskFileName() +
                        "' is recorded");
    }
    const std::string refusal = GoingOnRefusal(*recorded, *m_Journal);
    if (!refusal.empty()) {
        throw Exception("Cannot resume the interrupted run: " + refusal);
    }
    TakeOutRecordedPages(m_Task.OutputQuery(), *recorded);
    CutBackToJournal(*recorded);
    return recorded->EntriesDone + 1;
}

void TRunRecorder::TakeOverInterruptedRun() {
    const std::optional<TRunJournal> recorded = ReadRunJournal(m_File);
    if (!recorded) {
        return;
    }
    const TRunJournal& now = *m_Journal;
    if (TaskOrListChange(*recorded, now.TaskDigest, now.ListDigest, now.EntryCount).empty()) {
        // Same task and list: what the interrupted run wrote after its last
        // record (a page a kill cut short) is taken out, as a resume would;
        // every page is written again anyway. Only while every file still
        // ends as that run left it: nothing another run wrote is removed.
        if (const std::string changed = ChangedFileReason(*recorded); !changed.empty()) {
            m_Warn(LeftAsItIsWarning(changed));
        } else {
            try {
                CutBackToJournal(*recorded);
            } catch (const std::exception& e) {
                m_Warn(std::string("Warning: ") + e.what());
            }
        }
    }
    // The interrupted run is taken over: a run that fails before it writes
    // anything leaves no journal a later run would take for it.
    RemoveRunJournal(m_File);
}

int TRunRecorder::BeginList(int EntryCount, bool FromListFile, bool Resume) {
    m_Journal = FromListFile ? NewJournal(EntryCount) : std::nullopt;
    m_File = m_Journal ? JournalFileName() : std::string();
    m_OnDisk = false;
    int first = 1;
    try {
        if (!m_File.empty()) {
            Lock(true);
        }
        if (Resume) {
            if (!m_Journal) {
                throw Exception("Nothing to resume: only a run over a URL list file can be "
                                "resumed");
            }
            first = ResumeFromJournal();
        } else if (m_Journal) {
            TakeOverInterruptedRun();
        }
    } catch (...) {
        m_File.clear();
        Unlock();
        throw;
    }
    if (m_Journal) {
        StartFilesHere();
        Record(first - 1, false);
    }
    m_Resumed = Resume;
    m_Progress = false;
    return first;
}

void TRunRecorder::StartFilesHere() {
    m_LastStart.assign(m_Journal->Files.size(), -1);
    m_Unsynced.assign(m_Journal->Files.size(), false);
    for (TRunJournal::TFile& file : m_Journal->Files) {
        file.End = FileLength(file.Name);
        file.EndTail = FileTailDigest(file.Name, file.End);
        file.Length = file.End;
        file.NextStart = -1;
        file.Mixed = false;
    }
}

TRunJournal::TFile* TRunRecorder::JournalFile(const std::string& File) {
    if (m_File.empty() || !m_Journal) {
        return nullptr;
    }
    for (TRunJournal::TFile& file : m_Journal->Files) {
        if (file.Name == File) {
            return &file;
        }
    }
    return nullptr;
}

void TRunRecorder::BeforeAppend(const std::string& File, int64_t Start, std::string_view Bytes) {
    TRunJournal::TFile* file = JournalFile(File);
    if (!file) {
        return;
    }
    const size_t index = static_cast<size_t>(file - m_Journal->Files.data());
    if (Start != file->LeftAt()) {
        // Another run appended since this one's last page.
        if (file->LeftAt() == file->Length && !file->Mixed) {
            // Nothing of this run lies after the cut-back point: it moves
            // past the other run's bytes.
            if (index < m_RowBefore.size() && m_RowBefore[index] == file->Length) {
                m_RowBefore[index] = Start;
            }
            file->Length = Start;
            file->End = Start;
            file->EndTail = FileTailDigest(File, Start);
        } else {
            file->Mixed = true;
        }
    }
    if (index < m_LastStart.size()) {
        m_LastStart[index] = Start;
    }
    file->NextStart = Start;
    file->NextLength = static_cast<int64_t>(Bytes.size());
    file->NextDigest = BytesDigest(Bytes);
    file->NextBlocks = AppendBlockDigests(Start, Bytes);
    // Before the bytes go in: whatever a kill leaves, the journal knows
    // them. A line added to the journal costs no sync.
    if (!m_OnDisk) {
        Write();
        return;
    }
    try {
        AppendRunJournal(m_File, FileStateText(index, *file));
    } catch (const std::exception& e) {
        Drop(e.what());
    }
}

bool TRunRecorder::SyncsLater(const std::string& File) {
    return JournalFile(File) != nullptr;
}

void TRunRecorder::SyncAppendedFiles() {
    for (size_t i = 0; i < m_Unsynced.size() && m_Journal && i < m_Journal->Files.size(); ++i) {
        if (!m_Unsynced[i]) {
            continue;
        }
        const std::string& name = m_Journal->Files[i].Name;
        const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        const bool synced = fd >= 0 && ::fsync(fd) == 0;
        const int code = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        if (!synced) {
            throw Exception(CannotWriteMessage(name, code));
        }
        m_Unsynced[i] = false;
    }
}

void TRunRecorder::AfterAppend(const std::string& File, int64_t End, bool Written) {
    TRunJournal::TFile* file = JournalFile(File);
    if (!file) {
        return;
    }
    const size_t index = static_cast<size_t>(file - m_Journal->Files.data());
    const int64_t start = index < m_LastStart.size() ? m_LastStart[index] : -1;
    m_Progress = m_Progress || Written;
    if (Written && index < m_Unsynced.size()) {
        m_Unsynced[index] = true;
    }
    if (!Written && End != start) {
        // Bytes of this run stuck before another writer's.
        file->Mixed = true;
    }
    file->End = End;
    file->EndTail = FileTailDigest(File, End);
    file->NextStart = -1;
    file->NextLength = 0;
    file->NextDigest.clear();
    file->NextBlocks.clear();
    // Written with the next record or page; until then the append's record
    // (NextStart) tells a later run the bytes are this run's.
    m_Pending = true;
}

void TRunRecorder::RecordFinishedEntry(int EntryNo) {
    // Into a link table the record goes with the next page's rows (the
    // entries after it stored no rows).
    m_Progress = true;
    Record(EntryNo, !WritesTextFiles(m_Task.TaskParams().OutputParam.OutputType));
}

bool TRunRecorder::RecordsPageRows() const {
    return m_Journal && !m_File.empty() &&
           !WritesTextFiles(m_Task.TaskParams().OutputParam.OutputType);
}

void TRunRecorder::RecordPageRows(const std::vector<std::pair<int64_t, std::string>>& Rows,
                                  bool IDsKnown) {
    if (m_File.empty()) {
        return;
    }
    if (!IDsKnown) {
        Drop("the link table's query gives no ID field back");
        return;
    }
    // With the entries done since the last record, if any.
    m_Journal->Pages.push_back(PageRowsOf(Rows));
    Write();
}

void TRunRecorder::SyncAtEnd() noexcept {
    // What a run stored is on disk when it ends, however it ends.
    try {
        SyncAppendedFiles();
    } catch (const std::exception& e) {
        m_Warn(std::string("Warning: ") + e.what());
    }
}

void TRunRecorder::WritePending() {
    SyncAtEnd();
    if (!m_File.empty() && !m_Progress && !m_Resumed) {
        // A run that failed before it stored anything leaves no journal that
        // a later run would take for an interrupted one.
        RemoveRunJournal(m_File);
        m_File.clear();
    } else if (m_Journal && m_Pending) {
        Write();
    }
    Unlock();
}

void TRunRecorder::EndList(bool Stopped) {
    if (Stopped) {
        WritePending();
    }
    SyncAtEnd();
    // A run that ended by itself leaves nothing to resume.
    if (!m_File.empty() && !Stopped) {
        RemoveRunJournal(m_File);
    }
    m_File.clear();
    m_Pending = false;
    Unlock();
}

void TRunRecorder::BeginLinkTable() {
    m_Journal = NewJournal(0);
    m_File = m_Journal ? JournalFileName() : std::string();
    m_OnDisk = false;
    m_Resumed = false;
    m_Progress = false;
    // Workers of one queue may share a task: a second one on this machine
    // goes on, but keeps no journal (the first one's stays whole).
    if (!m_File.empty() && !Lock(false)) {
        m_Warn("Warning: another run of " + m_Task.TaskFileName() + " keeps its journal (process " +
               std::to_string(OtherRunHolding()) +
               "); this run keeps none, so a crash of it may leave a row's lines twice");
        m_File.clear();
        m_Journal.reset();
    }
    if (m_Journal) {
        StartFilesHere();
    }
}

void TRunRecorder::CutBackToCommittedRow(TDBQuery& Input) {
    if (!m_Journal) {
        return;
    }
    const std::optional<TRunJournal> recorded = ReadRunJournal(m_File);
    // Files other than the task's now were not recorded: nothing to cut.
    if (!recorded || recorded->RowID.empty() || recorded->Files.size() != m_Journal->Files.size()) {
        return;
    }
    for (size_t i = 0; i < m_Journal->Files.size(); ++i) {
        if (recorded->Files[i].Name != m_Journal->Files[i].Name) {
            return;
        }
    }
    // The row's mark is committed when the query of rows to visit no longer
    // returns it.
    bool committed = true;
    for (Input.First(); !Input.Eof() && committed; Input.Next()) {
        committed = Input.FieldByName("ID").Value().AsString() != recorded->RowID;
    }
    Input.First();
    if (const std::string changed = CutBackToRow(*recorded, committed); !changed.empty()) {
        m_Warn(LeftAsItIsWarning(changed));
    }
    // The files start here, cut back or not.
    StartFilesHere();
}

std::vector<int64_t> TRunRecorder::FileLengths() {
    m_RowBefore.clear();
    if (m_Journal) {
        for (const TRunJournal::TFile& file : m_Journal->Files) {
            m_RowBefore.push_back(file.LeftAt());
        }
    }
    return m_RowBefore;
}

void TRunRecorder::RecordRow(const std::string& RowID, std::vector<int64_t> LengthsBefore) {
    if (!m_Journal) {
        return;
    }
    // Where another run's bytes came first, the row's pages start after them.
    if (m_RowBefore.size() == LengthsBefore.size()) {
        LengthsBefore = m_RowBefore;
    }
    for (size_t i = 0; i < LengthsBefore.size() && i < m_Journal->Files.size(); ++i) {
        // Pages mixed with another run's bytes cannot be taken out again.
        if (m_Journal->Files[i].Mixed) {
            LengthsBefore[i] = m_Journal->Files[i].LeftAt();
        }
    }
    m_Journal->RowID = RowID;
    m_Journal->LengthsBefore = std::move(LengthsBefore);
    Record(0, false);
}

void TRunRecorder::EndLinkTable() {
    SyncAtEnd();
    if (!m_File.empty()) {
        RemoveRunJournal(m_File);
        m_File.clear();
    }
    Unlock();
}

void TRunRecorder::Record(int Done, bool Defer) {
    if (m_File.empty()) {
        return;
    }
    m_Journal->EntriesDone = Done;
    // The entries up to Done are stored whole: no page of them is taken out.
    m_Journal->Pages.clear();
    for (TRunJournal::TFile& file : m_Journal->Files) {
        // Where this run left the file, whoever appended since.
        file.Length = file.LeftAt();
        file.Mixed = false;
    }
    m_Pending = Defer;
    if (!Defer) {
        AddRecord();
    }
}

void TRunRecorder::AddRecord() {
    // Rewritten whole now and then, so that reading it stays quick.
    constexpr int WholeEvery = 1000;
    if (!m_OnDisk || m_AddedRecords >= WholeEvery || !m_Journal->RowID.empty()) {
        Write();
        return;
    }
    try {
        SyncAppendedFiles();
        std::string text = "Done=" + std::to_string(m_Journal->EntriesDone) + "\n";
        for (size_t i = 0; i < m_Journal->Files.size(); ++i) {
            text += FileStateText(i, m_Journal->Files[i]);
        }
        AppendRunJournal(m_File, text);
        ++m_AddedRecords;
        m_Pending = false;
    } catch (const std::exception& e) {
        Drop(e.what());
    }
}

void TRunRecorder::Write() {
    if (m_File.empty()) {
        return;
    }
    try {
        SyncAppendedFiles();
        WriteRunJournal(m_File, *m_Journal);
        m_Pending = false;
        m_OnDisk = true;
        m_AddedRecords = 0;
    } catch (const std::exception& e) {
        Drop(e.what());
    }
}

void TRunRecorder::Drop(const std::string& Reason) {
    // The files go on synced by each append: what came before is synced now.
    SyncAtEnd();
    m_Warn("Warning: the run cannot record where it stands, so it cannot be resumed: " + Reason);
    if (!WritesTextFiles(m_Task.TaskParams().OutputParam.OutputType)) {
        // Rows the table keeps are not cut back as file lengths are: an old
        // record would let a resumed run store later pages twice.
        RemoveRunJournal(m_File);
    }
    m_File.clear();
    m_Pending = false;
}

} // namespace linkvane
