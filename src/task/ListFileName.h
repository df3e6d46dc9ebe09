// Where a task's URL list lies: the one rule for a relative list name, and
// the file a new task's typed lines are saved to.
#pragma once

#include <string>

namespace linkvane {

/// The folder a task's relative names count from, with a trailing "/": that
/// of TaskFile, or for a task that has no file yet WorkFolder (the folder the
/// user last worked in; the current folder when empty).
std::string TaskAnchorFolder(const std::string& TaskFile, const std::string& WorkFolder);

/// ListName as a full name: an absolute name (or "-") as it stands, a
/// relative one counting from TaskAnchorFolder. The dialog, the pre-run
/// check, Save As and the run all find the list by this rule.
std::string ResolveListFileName(const std::string& ListName, const std::string& TaskFile,
                                const std::string& WorkFolder);

/// The list file a task keeps its typed lines in once it is saved as
/// TaskFile: "NAME.urls.txt" beside it, as a name relative to it.
std::string OwnListFileName(const std::string& TaskFile);

/// "File '<full name>' does not exist!": the warning for a list that is not
/// there, naming where it was looked for.
std::string MissingListMessage(const std::string& FullName);

} // namespace linkvane
