// Where a task's URL list lies, and the file a new task's typed lines go to.
#include "task/ListFileName.h"

#include "support/PathTools.h"

#include <filesystem>

namespace linkvane {

// With a task file, the anchor is the folder part of TaskFile once ExpandRelativePath has expanded
// it against an empty base; WorkFolder is consulted only when TaskFile is empty.
std::string TaskAnchorFolder(const std::string& TaskFile, const std::string& WorkFolder) {
    if (!TaskFile.empty())
        return ExtractFilePath(ExpandRelativePath(std::string(), TaskFile));
    // current_path reports failure through ec instead of throwing; a failed call gives an empty
    // path, which ends up as the text "/" below.
    std::error_code ec;
    std::filesystem::path folder =
        WorkFolder.empty() ? std::filesystem::current_path(ec) : std::filesystem::path(WorkFolder);
    // A relative WorkFolder such as "out" is joined to the current folder, so the result is always
    // absolute.
    if (folder.is_relative())
        folder = std::filesystem::current_path(ec) / folder;
    std::string text = folder.lexically_normal().string();
    // A normalized path may already end in "/"; this adds one only where it is missing.
    if (text.empty() || text.back() != '/')
        text += '/';
    return text;
}

std::string ResolveListFileName(const std::string& ListName, const std::string& TaskFile,
                                const std::string& WorkFolder) {
    return ExpandRelativePath(TaskAnchorFolder(TaskFile, WorkFolder), ListName);
}

std::string OwnListFileName(const std::string& TaskFile) {
    std::string name = std::filesystem::path(TaskFile).filename().string();
    const std::string withoutExt = ChangeFileExt(name, "");
    // For "/jobs/site.lvt" this gives "site.urls.txt"; when the name without extension is empty,
    // "task.urls.txt".
    return (withoutExt.empty() ? std::string("task") : withoutExt) + ".urls.txt";
}

std::string MissingListMessage(const std::string& FullName) {
    return "File '" + FullName + "' does not exist!";
}

} // namespace linkvane
