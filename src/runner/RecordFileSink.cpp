// The record layouts of the result file (JSON Lines, CSV) as a sink.
#include "runner/RecordFileSink.h"

#include "runner/OutputFiles.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <utility>

namespace linkvane {

// The names follow the order Store writes the CSV fields in: `level` and `parent` come after
// `status` and before `time`. That gives ten names for a link-table run and eight otherwise.
std::vector<std::string> RecordFieldNames(bool LinkTableRun) {
    if (LinkTableRun) {
        return {"url",  "text",   "extra", "source", "entry",
                "page", "status", "level", "parent", "time"};
    }
    return {"url", "text", "extra", "source", "entry", "page", "status", "time"};
}

// A page of the result file. The origin is asked for once, when the page is made, and that one
// origin is shared by every link the page stores. Store writes each link to m_File, and Finish
// closes it.
class TRecordFileSink::TFilePage final : public TLinkSink::TPage {
public:
    // CSV records end in CR LF and JSON Lines in LF. Without an origin callback, a default
    // TPageOrigin is used: page 1, status 0 and empty texts.
    TFilePage(const TRecordFileSink& Sink, int PageLevel, int64_t ParentID)
        : m_Sink(Sink), m_File(Sink.m_Layout == TLayoutType::Csv ? "\r\n" : "\n", Sink.m_Watch),
          m_Origin(Sink.m_Origin ? Sink.m_Origin() : TPageOrigin{}), m_Level(PageLevel),
          m_Parent(ParentID) {
        m_File.OpenForAppend(Sink.m_FileName);
        if (Sink.m_Layout == TLayoutType::Csv) {
            // The header is built from the same RecordFieldNames as the records, so its columns
            // match the fields Store writes.
            m_File.SetHeaderLine(CsvRecord(RecordFieldNames(Sink.m_LinkTableRun)));
        }
    }

    bool Store(const TLinkToStore& Link) override {
        // Each link gets its own UTC timestamp with milliseconds, taken when it is stored.
        const std::string time =
            QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
        if (m_Sink.m_Layout == TLayoutType::JsonLines) {
            m_File.WriteLine(JsonLine(Link, time));
            return true;
        }
        // Status 0 (no HTTP answer) becomes an empty field rather than "0".
        std::vector<std::string> fields = {Link.URL,
                                           Link.Text,
                                           Link.ExtraData,
                                           m_Origin.Source,
                                           m_Origin.Entry,
                                           std::to_string(m_Origin.Page),
                                           m_Origin.Status ? std::to_string(m_Origin.Status)
                                                           : std::string()};
        // Added only in link-table runs, after status and before time, as RecordFieldNames lists
        // them.
        if (m_Sink.m_LinkTableRun) {
            fields.push_back(std::to_string(m_Level));
            fields.push_back(std::to_string(m_Parent));
        }
        fields.push_back(time);
        m_File.WriteLine(CsvRecord(fields));
        return true;
    }

    void Finish() override { m_File.Close(); }

private:
    std::string JsonLine(const TLinkToStore& Link, const std::string& Time) const {
        // Status 0 becomes JSON null, just as it becomes an empty field in CSV.
        QJsonObject record{
            {"url", QString::fromStdString(Link.URL)},
            {"text", QString::fromStdString(Link.Text)},
            {"extra", QString::fromStdString(Link.ExtraData)},
            {"source", QString::fromStdString(m_Origin.Source)},
            {"entry", QString::fromStdString(m_Origin.Entry)},
            {"page", m_Origin.Page},
            {"status", m_Origin.Status ? QJsonValue(m_Origin.Status) : QJsonValue()},
            {"time", QString::fromStdString(Time)},
        };
        if (m_Sink.m_LinkTableRun) {
            record.insert("level", m_Level);
            // The cast makes QJsonValue take the 64-bit ID through its qint64 overload.
            record.insert("parent", static_cast<qint64>(m_Parent));
        }
        // The compact form has no line breaks, so each link is exactly one line of the file.
        return QJsonDocument(record).toJson(QJsonDocument::Compact).toStdString();
    }

    // A reference: a page must not outlive the sink that began it.
    const TRecordFileSink& m_Sink;
    TOutputTextFile m_File;
    TPageOrigin m_Origin;
    int m_Level;
    int64_t m_Parent;
};

TRecordFileSink::TRecordFileSink(std::string FileName, TLayoutType LayoutType, bool LinkTableRun,
                                 std::function<TPageOrigin()> Origin, TAppendWatch* Watch)
    : m_FileName(std::move(FileName)), m_Layout(LayoutType), m_LinkTableRun(LinkTableRun),
      m_Origin(std::move(Origin)), m_Watch(Watch) {}

std::unique_ptr<TLinkSink::TPage> TRecordFileSink::BeginPage(int PageLevel, int64_t ParentID) {
    // Each page gets its own TFilePage, with its own handle on the file and its own origin.
    return std::make_unique<TFilePage>(*this, PageLevel, ParentID);
}

} // namespace linkvane
