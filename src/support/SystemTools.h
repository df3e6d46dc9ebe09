// The program's folders (executable, data, state, config), file helpers and system facts.
#pragma once

#include <string>
#include <vector>

namespace linkvane {

/// The folder of the running executable, with a trailing "/", whatever
/// SetProgramDir says.
std::string ExecutableDir();

/// The folder of the running executable, with a trailing "/", or the folder
/// set with SetProgramDir. Where the program reads and writes its own files
/// is decided by ProgramFoldersFor.
std::string ProgramDir();

/// Replaces the program folder (tests point it at a folder of their own).
/// An empty text returns to the executable's folder.
void SetProgramDir(const std::string& dir);

/// The marker file that makes a folder of the program a portable copy: when
/// it lies beside the executable, the program reads its template and help and
/// writes its log and recent files list there. The build puts one beside the
/// programs it makes; an installation never has one.
inline constexpr const char* PortableMarkerFileName = "linkvane.portable";

/// Where the program reads and writes, decided in one place from the folder
/// of its executable and the environment (XDG_STATE_HOME, XDG_CONFIG_HOME,
/// HOME). All folders end with "/".
struct TProgramFolders {
    bool Portable = false; ///< the marker lies beside the executable
    std::string StateDir;  ///< the error log's parent folder
    std::string ConfigDir; ///< the recent files list's folder
    /// Where the template and the help file are looked for, in order.
    std::vector<std::string> DataDirs;
};
/// A portable copy keeps everything beside ExeDir (reading the installed data
/// folder too when a file is missing there); any other program, whoever runs
/// it (root too), writes only below $XDG_STATE_HOME/linkvane/
/// (~/.local/state/linkvane/) and $XDG_CONFIG_HOME/linkvane/
/// (~/.config/linkvane/) and reads from the data folder of the installation
/// (share/linkvane/ beside the prefix's bin/).
TProgramFolders ProgramFoldersFor(const std::string& ExeDir);

/// A file the program reads, by its name below the program folder
/// ("Template/NewTask.lvt", "Help/Linkvane.htm"): the first existing one of
/// ProgramFoldersFor(ExecutableDir()).DataDirs, or the name in the first of
/// them when none exists. A folder set with SetProgramDir is used as it is.
std::string ProgramDataFile(const std::string& RelativeName);

/// The folders of the files the program writes, with a trailing "/", as
/// ProgramFoldersFor(ExecutableDir()) says. A folder set with SetProgramDir is
/// used as it is.
std::string ProgramStateDir();
std::string ProgramConfigDir();

/// True when Name is an existing file (a folder is not a file).
bool FileExists(const std::string& Name);

/// Writes Bytes to a new file beside FileName and renames it over the old one,
/// so a failed write leaves the old file whole. A link is written through to
/// the file it names; the old file's permissions are kept (0644 for a new
/// one). False when any step fails.
bool ReplaceFileContents(const std::string& FileName, const std::string& Bytes);

/// The running system for the About box: the distribution's name from
/// os-release and the kernel release, for example
/// "Debian GNU/Linux 12 (bookworm) (Kernel 6.1.0-18-amd64)".
std::string SystemVersionText();
/// The same from the given os-release file and the kernel's name and release
/// (empty when unknown). PRETTY_NAME is preferred, then NAME and VERSION, then
/// the kernel's name; "Unknown Platform" when none is known.
std::string SystemVersionText(const std::string& OsReleaseFile, const std::string& KernelName,
                              const std::string& KernelRelease);

/// The program's file in the user's environment folder, read by the user's
/// session manager at log-in: $XDG_CONFIG_HOME/environment.d/linkvane.conf,
/// by default below ~/.config.
std::string UserEnvironmentFile();

/// Appends Directory to the user's PATH kept in UserEnvironmentFile().
/// Raises "Failed to set data for 'Path'" when the file cannot be written, and
/// then leaves it as it was.
void AppendToUserPath(const std::string& Directory);
/// AppendToUserPath on the given environment file.
void AppendToPathFile(const std::string& FileName, const std::string& Directory);

} // namespace linkvane
