// The recent files list kept in an INI file.
#include "task/RecentFilesList.h"

#include "support/IniFile.h"
#include "support/LogFile.h"
#include "support/SystemTools.h"
#include "support/TextTrim.h"

#include <QString>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace linkvane {
namespace {

// QString compares with Unicode case folding, so non-ASCII letters also match across case; section
// names use SameTextAscii instead.
bool SameFileName(const std::string& A, const std::string& B) {
    return QString::compare(QString::fromStdString(A), QString::fromStdString(B),
                            Qt::CaseInsensitive) == 0;
}

/// The values of the first section named Section (letter case ignored), in
/// file order, read by the INI value rule. Comments and lines without "=" are
/// no values.
std::vector<std::string> SectionValues(const std::string& Text, const std::string& Section) {
    std::vector<std::string> values;
    bool inSection = false;
    bool seen = false;
    // Once the wanted section has been seen, the next header ends the scan, so a later section
    // with the same name adds nothing.
    for (const std::string& line : SplitTextLines(Text)) {
        const std::string_view t = TrimBlanksView(line);
        if (!t.empty() && t.front() == '[') {
            if (seen)
                break;
            const size_t close = t.find(']');
            // A header without "]" takes the rest of the line as its name.
            const std::string_view name =
                TrimBlanksView(t.substr(1, close == std::string_view::npos ? t.npos : close - 1));
            inSection = SameTextAscii(name, Section);
            seen = inSection;
            continue;
        }
        if (!inSection || t.empty() || t.front() == ';' || t.front() == '#')
            continue;
        // The "=" is searched in the untrimmed line, and the key name before it is never checked,
        // so any key in the section yields a value.
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            values.push_back(TIniFile::ParseValueText(line.substr(eq + 1)));
    }
    return values;
}

} // namespace

TRecentFilesList::TRecentFilesList(std::string Folder) : m_folder(std::move(Folder)) {}

void TRecentFilesList::ReadList() {
    const std::string path = IniPath();
    if (!FileExists(path))
        return;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string bytes = text.str();
    // A UTF-8 byte order mark would otherwise sit before the first line's "[", and that header
    // would not be recognised.
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0)
        bytes.erase(0, 3);
    m_files = SectionValues(bytes, SectionName);
}

void TRecentFilesList::AddFile(const std::string& FileName) {
    if (TrimText(FileName).empty())
        return;
    const auto found = std::find_if(m_files.begin(), m_files.end(), [&](const std::string& f) {
        return SameFileName(f, FileName);
    });
    // A name already at the top keeps its old letter case and position; anywhere else it is
    // removed and reinserted with the new case.
    const bool atTop = found == m_files.begin() && found != m_files.end();
    if (!atTop) {
        if (found != m_files.end())
            m_files.erase(found);
        m_files.insert(m_files.begin(), FileName);
    }
    // A negative MaxCount counts as 0, which empties the list.
    while (m_files.size() > static_cast<size_t>(std::max(MaxCount, 0)))
        m_files.pop_back();
    // Raised even when the name was already at the top and the list did not change.
    if (OnChanged)
        OnChanged();
    // A failed save is logged; if logging also throws, the error is dropped so that AddFile never
    // throws from here.
    try {
        SaveList();
    } catch (const std::exception& e) {
        try {
            LogError(e.what());
        } catch (const std::exception&) {
            // Neither file can be written; the list in memory still serves.
        }
    }
}

void TRecentFilesList::SaveList() const {
    const std::string path = IniPath();
    // The user's configuration folder may not exist yet (a fresh home);
    // failing here is reported by the save below.
    std::error_code ec;
    // The error code is ignored; a folder that could not be made shows up as a failure in
    // SaveToFile.
    std::filesystem::create_directories(m_folder, ec);
    TIniFile ini;
    // Loading the existing file first keeps other sections and keys through the rewrite.
    if (FileExists(path))
        ini.LoadFromFile(path);
    for (size_t i = 0; i < m_files.size(); ++i)
        ini.WriteString(SectionName, "FileName_" + std::to_string(i), m_files[i]);
    ini.SaveToFile(path);
}

std::vector<TRecentFileEntry> TRecentFilesList::MenuEntries(bool MenuHadItems) const {
    std::vector<TRecentFileEntry> entries;
    for (size_t i = 0; i < m_files.size(); ++i) {
        // Empty names are skipped but keep their index, so ["a", "", "b"] gives the captions "0 a"
        // and "2 b".
        if (m_files[i].empty())
            continue;
        TRecentFileEntry entry;
        entry.Index = static_cast<int>(i);
        entry.FileName = m_files[i];
        entry.Caption = std::to_string(i) + " " + m_files[i];
        // Only the first entry can be hidden: with ["x", "y"] and MenuHadItems, "0 x" is hidden
        // and "1 y" is shown; a one-name list always shows its entry.
        entry.Visible = !(i == 0 && m_files.size() > 1 && MenuHadItems);
        entries.push_back(entry);
    }
    return entries;
}

} // namespace linkvane
