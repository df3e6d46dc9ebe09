#include "runner/RecordFileSink.h"

#include "runner/OutputFiles.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <utility>

namespace linkvane {

std::vector<std::string> RecordFieldNames(bool LinkTableRun) {
    if (LinkTableRun) {
        return {"url", "text", "extra", "source", "entry", "page", "level", "parent", "time"};
    }
    return {"url", "text", "extra", "source", "entry", "page", "time"};
}

std::string CsvRecord(const std::vector<std::string>& Fields) {
    std::string record;
    for (size_t i = 0; i < Fields.size(); ++i) {
        if (i > 0) {
            record += ',';
        }
        const std::string& field = Fields[i];
        if (field.find_first_of(",\"\r\n") == std::string::npos) {
            record += field;
            continue;
        }
        record += '"';
        for (const char c : field) {
            if (c == '"') {
                record += '"';
            }
            record += c;
        }
        record += '"';
    }
    return record;
}

class TRecordFileSink::TFilePage final : public TLinkSink::TPage {
public:
    TFilePage(const TRecordFileSink& Sink, int PageLevel, int64_t ParentID)
        : m_sink(Sink), m_file(Sink.m_layout == TLayoutType::Csv ? "\r\n" : "\n"),
          m_origin(Sink.m_origin ? Sink.m_origin() : TPageOrigin{}), m_level(PageLevel),
          m_parent(ParentID) {
        m_file.OpenForAppend(Sink.m_fileName);
        if (Sink.m_layout == TLayoutType::Csv) {
            m_file.SetHeaderLine(CsvRecord(RecordFieldNames(Sink.m_linkTableRun)));
        }
    }

    bool Store(const TLinkToStore& Link) override {
        const std::string time =
            QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
        if (m_sink.m_layout == TLayoutType::JsonLines) {
            m_file.WriteLine(JsonLine(Link, time));
            return true;
        }
        std::vector<std::string> fields = {Link.URL,       Link.Text,
                                           Link.ExtraData, m_origin.Source,
                                           m_origin.Entry, std::to_string(m_origin.Page)};
        if (m_sink.m_linkTableRun) {
            fields.push_back(std::to_string(m_level));
            fields.push_back(std::to_string(m_parent));
        }
        fields.push_back(time);
        m_file.WriteLine(CsvRecord(fields));
        return true;
    }

    void Finish() override { m_file.Close(); }

private:
    std::string JsonLine(const TLinkToStore& Link, const std::string& Time) const {
        QJsonObject record{
            {"url", QString::fromStdString(Link.URL)},
            {"text", QString::fromStdString(Link.Text)},
            {"extra", QString::fromStdString(Link.ExtraData)},
            {"source", QString::fromStdString(m_origin.Source)},
            {"entry", QString::fromStdString(m_origin.Entry)},
            {"page", m_origin.Page},
            {"time", QString::fromStdString(Time)},
        };
        if (m_sink.m_linkTableRun) {
            record.insert("level", m_level);
            record.insert("parent", static_cast<qint64>(m_parent));
        }
        return QJsonDocument(record).toJson(QJsonDocument::Compact).toStdString();
    }

    const TRecordFileSink& m_sink;
    TOutputTextFile m_file;
    TPageOrigin m_origin;
    int m_level;
    int64_t m_parent;
};

TRecordFileSink::TRecordFileSink(std::string FileName, TLayoutType LayoutType, bool LinkTableRun,
                                 std::function<TPageOrigin()> Origin)
    : m_fileName(std::move(FileName)), m_layout(LayoutType), m_linkTableRun(LinkTableRun),
      m_origin(std::move(Origin)) {}

std::unique_ptr<TLinkSink::TPage> TRecordFileSink::BeginPage(int PageLevel, int64_t ParentID) {
    return std::make_unique<TFilePage>(*this, PageLevel, ParentID);
}

} // namespace linkvane
