// The results list's rows written to JSON Lines or CSV.
#include "control/ResultsExport.h"

#include "runner/RecordFileSink.h"
#include "support/Exception.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace linkvane {

TResultsExportFormat ResultsExportFormatFor(const std::string& FileName) {
    // The suffix after the last dot, lowered: "out.JSON" gives JSON Lines, "out" or "out.txt"
    // gives CSV.
    const QString suffix = QFileInfo(QString::fromStdString(FileName)).suffix().toLower();
    return suffix == QLatin1String("jsonl") || suffix == QLatin1String("json")
               ? TResultsExportFormat::JsonLines
               : TResultsExportFormat::Csv;
}

std::string ResultsExportText(const std::vector<TResultRow>& Rows, TResultsExportFormat Format,
                              bool WithTask) {
    std::string text;
    if (Format == TResultsExportFormat::JsonLines) {
        for (const TResultRow& row : Rows) {
            // QJsonObject keeps its keys sorted, so each line lists them alphabetically whatever
            // the order written here.
            QJsonObject record{{"url", row.Address},
                               {"text", row.Text},
                               {"extra", row.Extra},
                               {"source", row.Page},
                               {"entry_no", row.EntryNo}};
            if (WithTask)
                record.insert("task", row.Task);
            // A compact document has no line end; each record gets one LF.
            text += QJsonDocument(record).toJson(QJsonDocument::Compact).toStdString();
            text += '\n';
        }
        return text;
    }
    std::vector<std::string> names{"url", "text", "extra", "source", "entry_no"};
    // The header's names and each row's fields are built in the same order, "task" first when
    // asked for.
    if (WithTask)
        names.insert(names.begin(), "task");
    // Every record, the last one too, ends with CR LF.
    text = CsvRecord(names) + "\r\n";
    for (const TResultRow& row : Rows) {
        std::vector<std::string> fields{row.Address.toStdString(), row.Text.toStdString(),
                                        row.Extra.toStdString(), row.Page.toStdString(),
                                        std::to_string(row.EntryNo)};
        if (WithTask)
            fields.insert(fields.begin(), row.Task.toStdString());
        text += CsvRecord(fields) + "\r\n";
    }
    return text;
}

void ExportResultRows(const std::string& FileName, const std::vector<TResultRow>& Rows,
                      bool WithTask) {
    // The whole text is made before the file is opened.
    const std::string text = ResultsExportText(Rows, ResultsExportFormatFor(FileName), WithTask);
    // QSaveFile writes aside and replaces the file only on commit, so a failed open, a short write
    // or a failed commit leaves the old file as it was.
    QSaveFile file(QString::fromStdString(FileName));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size()) ||
        !file.commit())
        throw Exception("Cannot write '" + FileName + "': " + file.errorString().toStdString());
}

} // namespace linkvane
