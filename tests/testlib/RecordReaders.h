#pragma once

// Readers of the record layouts for tests: CSV as RFC 4180 has it, JSON
// Lines through Qt's JSON parser. Each fails the test on a malformed file.

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace linkvane::test {

using TRows = std::vector<std::vector<std::string>>;

/// An RFC 4180 reader: records end with CR LF, quoted fields may hold commas,
/// doubled quotes and line breaks. Fails the test on anything else.
inline TRows ReadCsv(const std::string& bytes) {
    TRows rows;
    std::vector<std::string> row;
    std::string field;
    size_t i = 0;
    while (i < bytes.size()) {
        if (bytes[i] == '"') {
            for (++i; i < bytes.size(); ++i) {
                if (bytes[i] == '"' && i + 1 < bytes.size() && bytes[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else if (bytes[i] == '"') {
                    break;
                } else {
                    field += bytes[i];
                }
            }
            ++i;
        }
        while (i < bytes.size() && bytes[i] != ',' && bytes[i] != '\r') {
            EXPECT_NE(bytes[i], '"') << "a quote in an unquoted field at " << i;
            EXPECT_NE(bytes[i], '\n') << "a bare LF at " << i;
            field += bytes[i++];
        }
        row.push_back(field);
        field.clear();
        if (i < bytes.size() && bytes[i] == ',') {
            ++i;
            continue;
        }
        EXPECT_EQ(bytes.substr(i, 2), "\r\n") << "a record must end with CR LF";
        i += 2;
        rows.push_back(row);
        row.clear();
    }
    return rows;
}

inline std::vector<QJsonObject> ReadJsonLines(const std::string& bytes) {
    std::vector<QJsonObject> objects;
    size_t start = 0;
    while (start < bytes.size()) {
        const size_t end = bytes.find('\n', start);
        EXPECT_NE(end, std::string::npos) << "the last line must end with LF";
        const std::string line = bytes.substr(start, end - start);
        EXPECT_EQ(line.find('\r'), std::string::npos);
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
        objects.push_back(doc.object());
        start = end + 1;
    }
    return objects;
}

} // namespace linkvane::test
