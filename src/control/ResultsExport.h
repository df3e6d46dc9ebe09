// The results list's rows written to JSON Lines or CSV.
#pragma once

#include <QString>

#include <string>
#include <vector>

namespace linkvane {

/// One row of the window's results list.
struct TResultRow {
    /// The task that stored it, in a batch; empty otherwise.
    QString Task;
    int EntryNo = 0;
    QString Page;
    QString Address;
    QString Text;
    QString Extra;
};

enum class TResultsExportFormat { Csv, JsonLines };

/// The format a file name asks for: JSON Lines for ".jsonl" and ".json"
/// (letter case ignored), CSV otherwise.
TResultsExportFormat ResultsExportFormatFor(const std::string& FileName);

/// Rows as a file's text: CSV (RFC 4180, CR LF, a header line) or JSON
/// Lines (one compact object a row, LF). The fields are those of the
/// result record files ("url", "text", "extra", "source") with the entry's
/// number, and "task" first when WithTask is set.
std::string ResultsExportText(const std::vector<TResultRow>& Rows, TResultsExportFormat Format,
                              bool WithTask);

/// Writes Rows into FileName, replacing it whole or leaving it as it was:
/// raises "Cannot write '%s': %s" with the system's reason.
void ExportResultRows(const std::string& FileName, const std::vector<TResultRow>& Rows,
                      bool WithTask);

} // namespace linkvane
