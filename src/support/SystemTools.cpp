// The program's folders (executable, data, state, config), file helpers and system facts.
#include "support/SystemTools.h"

#include "support/Exception.h"
#include "support/TextTrim.h"

#include <QString>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>

namespace linkvane {
namespace {

std::mutex g_programDirMutex;
std::string g_programDirOverride;

bool ReadWholeFile(const std::string& FileName, std::string& Text) {
    std::ifstream in(FileName, std::ios::binary);
    if (!in) {
        return false;
    }
    Text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// One os-release value without the shell quoting it may carry.
std::string OsReleaseValue(std::string_view Raw) {
    Raw = TrimBlanksView(Raw);
    if (Raw.empty() || (Raw.front() != '"' && Raw.front() != '\'')) {
        return std::string(Raw);
    }
    const char quote = Raw.front();
    std::string value;
    for (size_t i = 1; i < Raw.size() && Raw[i] != quote; ++i) {
        if (quote == '"' && Raw[i] == '\\' && i + 1 < Raw.size()) {
            ++i;
        }
        value += Raw[i];
    }
    return value;
}

/// The user's folder of a kind, with a trailing "/": $Variable, or $HOME +
/// Fallback when it is unset or not absolute (a relative value counts as
/// unset for these variables), or /tmp + Fallback without a usable $HOME.
std::string XdgFolder(const char* Variable, const char* Fallback) {
    const char* value = std::getenv(Variable);
    std::string base;
    if (value && value[0] == '/') {
        base = value;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && home[0] == '/' ? home : "/tmp") + Fallback;
    }
    if (base.back() != '/') {
        base += '/';
    }
    return base;
}

/// The folder set with SetProgramDir, or empty.
std::string ProgramDirOverride() {
    std::lock_guard lock(g_programDirMutex);
    return g_programDirOverride;
}

const TProgramFolders& RunningProgramFolders() {
    static const TProgramFolders folders = ProgramFoldersFor(ExecutableDir());
    return folders;
}

} // namespace

std::string ExecutableDir() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return std::filesystem::current_path().string() + "/";
    }
    return exe.parent_path().string() + "/";
}

std::string ProgramDir() {
    std::lock_guard lock(g_programDirMutex);
    if (!g_programDirOverride.empty()) {
        return g_programDirOverride;
    }
    static const std::string dir = ExecutableDir();
    return dir;
}

void SetProgramDir(const std::string& dir) {
    std::lock_guard lock(g_programDirMutex);
    g_programDirOverride = dir;
    if (!g_programDirOverride.empty() && g_programDirOverride.back() != '/') {
        g_programDirOverride += '/';
    }
}

TProgramFolders ProgramFoldersFor(const std::string& ExeDir) {
    TProgramFolders folders;
    const std::string installedData =
        std::filesystem::path(ExeDir + LINKVANE_DATA_DIR_FROM_BIN "/").lexically_normal().string();
    // Whether the folder can be written says nothing: root can write /usr/bin.
    folders.Portable = FileExists(ExeDir + PortableMarkerFileName);
    if (folders.Portable) {
        folders.StateDir = ExeDir;
        folders.ConfigDir = ExeDir;
        folders.DataDirs = {ExeDir, installedData};
    } else {
        folders.StateDir = XdgFolder("XDG_STATE_HOME", "/.local/state") + "linkvane/";
        folders.ConfigDir = XdgFolder("XDG_CONFIG_HOME", "/.config") + "linkvane/";
        folders.DataDirs = {installedData};
    }
    return folders;
}

std::string ProgramDataFile(const std::string& RelativeName) {
    if (const std::string dir = ProgramDirOverride(); !dir.empty()) {
        return dir + RelativeName;
    }
    const auto& dirs = RunningProgramFolders().DataDirs;
    for (const std::string& dir : dirs) {
        if (FileExists(dir + RelativeName)) {
            return dir + RelativeName;
        }
    }
    return dirs.front() + RelativeName;
}

std::string ProgramStateDir() {
    const std::string dir = ProgramDirOverride();
    return dir.empty() ? RunningProgramFolders().StateDir : dir;
}

std::string ProgramConfigDir() {
    const std::string dir = ProgramDirOverride();
    return dir.empty() ? RunningProgramFolders().ConfigDir : dir;
}

bool FileExists(const std::string& Name) {
    std::error_code ec;
    return !Name.empty() && std::filesystem::is_regular_file(Name, ec);
}

bool ReplaceFileContents(const std::string& FileName, const std::string& Bytes) {
    std::error_code ec;
    std::filesystem::path target(FileName);
    if (std::filesystem::is_symlink(target, ec)) {
        target = std::filesystem::canonical(target, ec);
        if (ec) {
            return false;
        }
    }
    mode_t mode = 0644;
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    }
    std::string temp = target.string() + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        return false;
    }
    bool ok = ::fchmod(fd, mode) == 0;
    for (size_t written = 0; ok && written < Bytes.size();) {
        const ssize_t n = ::write(fd, Bytes.data() + written, Bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        written += ok ? static_cast<size_t>(n) : 0;
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
    }
    return ok;
}

std::string SystemVersionText() {
    std::string kernelName;
    std::string kernelRelease;
    utsname names{};
    if (uname(&names) == 0) {
        kernelName = names.sysname;
        kernelRelease = names.release;
    }
    // Where /etc has no os-release of its own, the one of the installed system applies.
    const std::string osRelease =
        FileExists("/etc/os-release") ? "/etc/os-release" : "/usr/lib/os-release";
    return SystemVersionText(osRelease, kernelName, kernelRelease);
}

std::string SystemVersionText(const std::string& OsReleaseFile, const std::string& KernelName,
                              const std::string& KernelRelease) {
    std::string prettyName;
    std::string name;
    std::string version;
    std::string text;
    if (ReadWholeFile(OsReleaseFile, text)) {
        for (const std::string& line : SplitTextLines(text)) {
            const std::string_view entry = TrimTextView(line);
            const size_t equals = entry.find('=');
            if (entry.empty() || entry.front() == '#' || equals == std::string_view::npos) {
                continue;
            }
            const std::string_view key = entry.substr(0, equals);
            const std::string value = OsReleaseValue(entry.substr(equals + 1));
            if (key == "PRETTY_NAME") {
                prettyName = value;
            } else if (key == "NAME") {
                name = value;
            } else if (key == "VERSION") {
                version = value;
            }
        }
    }
    std::string result = prettyName;
    if (result.empty()) {
        result = TrimText(name + " " + version);
    }
    if (result.empty()) {
        result = KernelName;
    }
    if (result.empty()) {
        result = "Unknown Platform";
    }
    if (!KernelRelease.empty()) {
        result += " (Kernel " + KernelRelease + ")";
    }
    return result;
}

std::string UserEnvironmentFile() {
    return XdgFolder("XDG_CONFIG_HOME", "/.config") + "environment.d/linkvane.conf";
}

void AppendToUserPath(const std::string& Directory) {
    AppendToPathFile(UserEnvironmentFile(), Directory);
}

void AppendToPathFile(const std::string& FileName, const std::string& Directory) {
    const Exception failure(FormatMessage("Failed to set data for '%s'", {"Path"}));
    // PATH knows no quoting: a ":" would split the directory into two entries,
    // and a line break would start an assignment of its own in the file.
    if (Directory.find_first_of(":\r\n") != std::string::npos) {
        throw failure;
    }
    std::string text;
    std::error_code ec;
    if (std::filesystem::exists(FileName, ec) && !ReadWholeFile(FileName, text)) {
        throw failure;
    }
    std::vector<std::string> lines = SplitTextLines(text);
    // The last assignment is the one that counts.
    size_t pathLine = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (TrimTextView(lines[i]).starts_with("PATH=")) {
            pathLine = i;
        }
    }
    // This file sets PATH outright rather than adding to the system's value,
    // so an absent value stands for the PATH the session already has; an
    // empty one would drop every system folder.
    const std::string value = pathLine < lines.size()
                                  ? std::string(TrimTextView(lines[pathLine]).substr(5))
                                  : std::string("$PATH");
    // An empty Directory is "contained" and so never adds an empty entry,
    // which would stand for the current folder.
    if (value.find(Directory) != std::string::npos) {
        return;
    }
    const std::string assignment = "PATH=" + value + ":" + Directory;
    if (pathLine < lines.size()) {
        lines[pathLine] = assignment;
    } else {
        lines.push_back(assignment);
    }

    std::string bytes;
    for (const std::string& line : lines) {
        bytes += line + "\n";
    }
    std::filesystem::create_directories(std::filesystem::path(FileName).parent_path(), ec);
    if (ec || !ReplaceFileContents(FileName, bytes)) {
        throw failure;
    }
    // No change notice goes out: the session manager reads the file when a
    // session starts, so sessions started from now on see the new PATH.
}

} // namespace linkvane
