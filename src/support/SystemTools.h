#pragma once

#include <string>

namespace linkvane {

/// The folder of the running executable, with a trailing "/", whatever
/// SetProgramDir says.
std::string ExecutableDir();

/// The folder of the running executable, with a trailing "/". The template
/// task, the help file, the recent files list and the error log live below it.
std::string ProgramDir();

/// Replaces the program folder (tests point it at a folder of their own).
/// An empty text returns to the executable's folder.
void SetProgramDir(const std::string& dir);

/// A file the program reads, by its name below the program folder
/// ("Template/NewTask.lvt", "Help/Linkvane.htm"): beside the executable when
/// it is there (the build tree, a portable copy), otherwise in the installed
/// data folder (share/linkvane/ of the installation); the name beside the
/// executable when neither exists.
std::string ProgramDataFile(const std::string& RelativeName);

/// The folders of the files the program writes, with a trailing "/": the
/// program folder when it can be written (the build tree, a portable copy);
/// otherwise, for an installed program, the user's folders:
/// $XDG_STATE_HOME/linkvane/ (~/.local/state/linkvane/) for the error log and
/// $XDG_CONFIG_HOME/linkvane/ (~/.config/linkvane/) for the recent files
/// list. A folder set with SetProgramDir is used as it is.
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
