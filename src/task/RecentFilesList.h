// The recent files list kept in an INI file.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace linkvane {

/// One entry of the Reopen menu.
struct TRecentFileEntry {
    int Index = 0;        ///< the position in the list, 0 for the most recent file
    std::string FileName; ///< the file as listed
    std::string Caption;  ///< "0 /path/task.lvt"
    bool Visible = true;

    bool operator==(const TRecentFileEntry&) const = default;
};

/// The task files used last, most recent first, kept in an INI file: section
/// SectionName, keys "FileName_0", "FileName_1", ... in list order. Names are
/// compared without regard to letter case. The menu that shows the list is a
/// thin adapter in the window.
class TRecentFilesList {
public:
    /// Folder (with a trailing "/") holds the INI file.
    explicit TRecentFilesList(std::string Folder);

    std::string IniFileName = "RecentFiles.ini";
    std::string SectionName = "Linkvane";
    /// The longest list kept.
    int MaxCount = 10;
    /// Raised after AddFile changed the list (the menu is rebuilt).
    std::function<void()> OnChanged;

    /// Folder + IniFileName.
    std::string IniPath() const { return m_folder + IniFileName; }
    const std::vector<std::string>& Files() const { return m_files; }

    /// Reads every value of the section, in file order (the key names are not
    /// looked at). Without the file the list stays as it is.
    void ReadList();
    /// Puts FileName at the top: a name found below the top moves up in its
    /// new letter case, a name already at the top stays as it is, a new one
    /// is inserted; the oldest names beyond MaxCount drop out. Then OnChanged,
    /// and the list is written. A blank name changes nothing. A list that
    /// cannot be written goes to the error log: the file that was opened or
    /// saved is no less so.
    void AddFile(const std::string& FileName);
    /// Writes "FileName_" + i for every position; keys beyond the list stay in
    /// the file. Raises "Unable to write to %s" when the file cannot be written.
    void SaveList() const;

    /// The entries of the menu for each non-empty name. The first entry is
    /// hidden when the menu had entries before this rebuild and the list holds
    /// more than one name: after start-up the top name is the task just opened
    /// or saved, which the menu need not offer.
    std::vector<TRecentFileEntry> MenuEntries(bool MenuHadItems) const;

private:
    std::string m_folder;
    std::vector<std::string> m_files;
};

} // namespace linkvane
