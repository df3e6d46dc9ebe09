// File names: relative paths expanded against a reference file, connection file names.
#include "support/PathTools.h"

#include "support/TextTrim.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace linkvane {
namespace fs = std::filesystem;

namespace {

// Backslashes become slashes, so names written with either separator split and join the same way.
std::string WithSlashes(std::string s) {
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

} // namespace

std::string ExtractFilePath(const std::string& FileName) {
    // The folder keeps its trailing separator: "cfg/a.ini" gives "cfg/", and a bare "a.ini" gives
    // an empty text.
    const auto pos = FileName.find_last_of("/\\");
    return pos == std::string::npos ? std::string() : FileName.substr(0, pos + 1);
}

bool IsStandardStream(const std::string& Name) {
    return Name == "-";
}

std::string ExpandRelativePath(const std::string& ReferenceFile, const std::string& Name) {
    // An empty name and "-" (a standard stream) name no file, so they come back unchanged.
    if (Name.empty() || IsStandardStream(Name)) {
        return Name;
    }
    const fs::path name(WithSlashes(Name));
    if (name.is_absolute()) {
        return name.lexically_normal().string();
    }
    std::error_code ec;
    // The working folder is the base unless the reference file's folder exists. A relative
    // reference folder is joined to the working folder. For example, the working folder /home/u,
    // the reference "cfg/a.ini" and the name "../x.txt" give /home/u/cfg/../x.txt, normalised to
    // /home/u/x.txt.
    fs::path base = fs::current_path(ec);
    const std::string refFolder = WithSlashes(ExtractFilePath(ReferenceFile));
    if (!refFolder.empty() && fs::is_directory(refFolder, ec)) {
        fs::path folder(refFolder);
        base = folder.is_absolute() ? folder : base / folder;
    }
    return (base / name).lexically_normal().string();
}

std::string ChangeFileExt(const std::string& FileName, const std::string& Ext) {
    const auto slash = FileName.find_last_of("/\\");
    const auto dot = FileName.rfind('.');
    // A dot before the last separator belongs to a folder name. So "dir.d/file" with ".bak" gives
    // "dir.d/file.bak", while "a.txt" gives "a.bak".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return FileName + Ext;
    }
    return FileName.substr(0, dot) + Ext;
}

std::string ConnectionStringForFile(const std::string& FileName) {
    const auto slash = FileName.find_last_of("/\\");
    const auto dot = FileName.rfind('.');
    // A name without an extension gives an empty text, which means no connection.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return {};
    }
    // The extension is compared in lower case, so "DATA.UDL" and "Data.Sqlite" match too.
    const std::string ext = LowerAscii(FileName.substr(dot));
    if (ext == ".udl") {
        return "FILE NAME=" + FileName;
    }
    // A SQLite database named where a connection file is expected is
    // connected to directly.
    if (ext == ".db" || ext == ".sqlite" || ext == ".sqlite3") {
        return "Provider=SQLite;Data Source=" + FileName;
    }
    if (ext == ".mdb") {
        return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + FileName + ";";
    }
    return {};
}

} // namespace linkvane
