// The journal a run keeps of where it stands: begun or resumed with the run,
// written after each entry (or row) stored whole, cut back, dropped.
#include "runner/RunRecorder.h"

#include "db/TDBQuery.h"
#include "runner/EntryList.h"
#include "runner/LoadedTask.h"
#include "support/Exception.h"
#include "task/TaskFile.h"

#include <QCryptographicHash>

namespace linkvane {

TRunRecorder::TRunRecorder(TLoadedTask& Task, TWarn Warn) : m_Task(Task), m_Warn(std::move(Warn)) {}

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
        journal.Files.push_back({m_Task.OutputFileName(), 0});
        if (HasSecondFile(params.OutputParam.LayoutType)) {
            journal.Files.push_back({m_Task.URLFileName(), 0});
        }
    }
    if (!params.RunOptions.FailedListFileName.empty()) {
        journal.Files.push_back({m_Task.ExpandTaskPath(params.RunOptions.FailedListFileName), 0});
    }
    return journal;
}

std::optional<TInterruptedRun> TRunRecorder::InterruptedRun() const {
    const TURLInputParam& input = m_Task.InputParam();
    // A link-table run goes on by its rows' marks by itself.
    const std::string name = IsListRun(input.InputType) ? JournalFileName() : std::string();
    if (name.empty()) {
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
        const int count = static_cast<int>(ReadEntryListFile(list, input.URLMidIsUnicode).size());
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

void TRunRecorder::CutBackInterruptedRun() {
    try {
        if (const auto recorded = ReadRunJournal(m_File);
            recorded && GoingOnRefusal(*recorded, *m_Journal).empty()) {
            CutBackToJournal(*recorded);
        }
    } catch (const std::exception& e) {
        m_Warn(std::string("Warning: ") + e.what());
    }
}

int TRunRecorder::BeginList(int EntryCount, bool FromListFile, bool Resume) {
    m_Journal = FromListFile ? NewJournal(EntryCount) : std::nullopt;
    m_File = m_Journal ? JournalFileName() : std::string();
    int first = 1;
    if (Resume) {
        try {
            if (!m_Journal) {
                throw Exception("Nothing to resume: only a run over a URL list file can be "
                                "resumed");
            }
            first = ResumeFromJournal();
        } catch (...) {
            m_File.clear();
            throw;
        }
    } else if (m_Journal) {
        CutBackInterruptedRun();
    }
    if (m_Journal) {
        Record(first - 1, false);
    }
    return first;
}

void TRunRecorder::RecordFinishedEntry(int EntryNo) {
    // Into a link table the record goes with the next page's rows: a record
    // an entry behind is still exact (the entries after it stored no rows),
    // and a page then costs one sync, not two.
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

void TRunRecorder::WritePending() {
    if (m_Journal && m_Pending) {
        Write();
    }
}

void TRunRecorder::EndList(bool Stopped) {
    if (Stopped) {
        WritePending();
    }
    // A run that ended by itself leaves nothing to resume.
    if (!m_File.empty() && !Stopped) {
        RemoveRunJournal(m_File);
    }
    m_File.clear();
    m_Pending = false;
}

void TRunRecorder::BeginLinkTable() {
    m_Journal = NewJournal(0);
    m_File = m_Journal ? JournalFileName() : std::string();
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
    CutBackToRow(*recorded, committed);
}

std::vector<int64_t> TRunRecorder::FileLengths() const {
    std::vector<int64_t> lengths;
    if (m_Journal) {
        for (const TRunJournal::TFile& file : m_Journal->Files) {
            lengths.push_back(FileLength(file.Name));
        }
    }
    return lengths;
}

void TRunRecorder::RecordRow(const std::string& RowID, std::vector<int64_t> LengthsBefore) {
    if (!m_Journal) {
        return;
    }
    m_Journal->RowID = RowID;
    m_Journal->LengthsBefore = std::move(LengthsBefore);
    Record(0, false);
}

void TRunRecorder::EndLinkTable() {
    if (!m_File.empty()) {
        RemoveRunJournal(m_File);
        m_File.clear();
    }
}

void TRunRecorder::Record(int Done, bool Defer) {
    if (m_File.empty()) {
        return;
    }
    m_Journal->EntriesDone = Done;
    // The entries up to Done are stored whole: no page of them is taken out.
    m_Journal->Pages.clear();
    for (TRunJournal::TFile& file : m_Journal->Files) {
        file.Length = FileLength(file.Name);
    }
    m_Pending = Defer;
    if (!Defer) {
        Write();
    }
}

void TRunRecorder::Write() {
    if (m_File.empty()) {
        return;
    }
    try {
        WriteRunJournal(m_File, *m_Journal);
        m_Pending = false;
    } catch (const std::exception& e) {
        Drop(e.what());
    }
}

void TRunRecorder::Drop(const std::string& Reason) {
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
