// The window's kept settings: geometry, docks and the browser options.
#include "control/WindowSettings.h"

#include "support/IniFile.h"
#include "support/SystemTools.h"

#include <algorithm>
#include <filesystem>

namespace linkvane {
namespace {

// The browser options live in the Browser section, and the layout and work folder live in the
// Window section of the same file.
const std::string Browser = "Browser";
const std::string Window = "Window";

// Nothing is cached between calls. Each Load reads the file afresh, and each Save reads the whole
// file, changes only its own keys and writes it all back, so the keys of the other section
// survive.
TIniFile Read(const std::string& File) {
    TIniFile ini;
    ini.LoadFromFile(File);
    return ini;
}

// Booleans are stored as integers, where 0 means false and any other number means true. The
// default is passed in as 1 or 0.
bool ReadBool(const TIniFile& Ini, const std::string& Key, bool Default) {
    return Ini.ReadInteger(Browser, Key, Default ? 1 : 0) != 0;
}

// Geometry and State are stored as base64 text so that binary data fits on one ini line.
QByteArray ReadBytes(const TIniFile& Ini, const std::string& Key) {
    return QByteArray::fromBase64(QByteArray::fromStdString(Ini.ReadString(Window, Key, "")));
}

} // namespace

std::string WindowSettingsFile() {
    return ProgramConfigDir() + "Window.ini";
}

TWebBrowser::TSettings LoadBrowserSettings(const std::string& File,
                                           const TWebBrowser::TSettings& Defaults) {
    const TIniFile ini = Read(File);
    TWebBrowser::TSettings s = Defaults;
    s.JavaScript = ReadBool(ini, "JavaScript", s.JavaScript);
    s.Images = ReadBool(ini, "Images", s.Images);
    // Only a UserAgent key that is present overrides the default. A present but empty value still
    // replaces it.
    if (const auto agent = ini.ReadValue(Browser, "UserAgent"))
        s.UserAgent = QString::fromStdString(*agent);
    s.SettleMs = ini.ReadInteger(Browser, "SettleMs", s.SettleMs);
    s.SettleMaxMs = ini.ReadInteger(Browser, "SettleMaxMs", s.SettleMaxMs);
    s.SettleTimerMs = ini.ReadInteger(Browser, "SettleTimerMs", s.SettleTimerMs);
    // Before the modes there was a switch, off unless the user set it.
    if (ReadBool(ini, "ScrollThrough", false))
        s.Scroll = TScrollMode::Always;
    if (const auto mode = ini.ReadValue(Browser, "Scroll"))
        s.Scroll = ParseScrollMode(*mode).value_or(s.Scroll);
    // A negative RenderAhead is raised to 0, so "-3" loads as 0.
    s.RenderAhead = std::max(0, ini.ReadInteger(Browser, "RenderAhead", s.RenderAhead));
    return s;
}

void SaveBrowserSettings(const std::string& File, const TWebBrowser::TSettings& Settings) {
    TIniFile ini = Read(File);
    ini.WriteInteger(Browser, "JavaScript", Settings.JavaScript ? 1 : 0);
    ini.WriteInteger(Browser, "Images", Settings.Images ? 1 : 0);
    ini.WriteString(Browser, "UserAgent", Settings.UserAgent.toStdString());
    ini.WriteInteger(Browser, "SettleMs", Settings.SettleMs);
    ini.WriteInteger(Browser, "SettleMaxMs", Settings.SettleMaxMs);
    ini.WriteInteger(Browser, "SettleTimerMs", Settings.SettleTimerMs);
    // ScrollThrough is never written. An old one left in the file stays, but the Scroll key
    // written here is read after it and overrides it.
    ini.WriteString(Browser, "Scroll", ScrollModeName(Settings.Scroll));
    ini.WriteInteger(Browser, "RenderAhead", Settings.RenderAhead);
    ini.SaveToFile(File);
}

TWindowLayout LoadWindowLayout(const std::string& File) {
    const TIniFile ini = Read(File);
    return {ReadBytes(ini, "Geometry"), ReadBytes(ini, "State")};
}

void SaveWindowLayout(const std::string& File, const TWindowLayout& Layout) {
    TIniFile ini = Read(File);
    ini.WriteString(Window, "Geometry", Layout.Geometry.toBase64().toStdString());
    ini.WriteString(Window, "State", Layout.State.toBase64().toStdString());
    ini.SaveToFile(File);
}

std::string LoadWorkFolder(const std::string& File) {
    const std::string folder = Read(File).ReadString(Window, "WorkFolder", "");
    std::error_code ec;
    // A kept folder is returned only while it is still a directory. The error_code overload makes
    // a failing check count as "not a directory" instead of throwing.
    return !folder.empty() && std::filesystem::is_directory(folder, ec) ? folder : std::string();
}

void SaveWorkFolder(const std::string& File, const std::string& Folder) {
    TIniFile ini = Read(File);
    ini.WriteString(Window, "WorkFolder", Folder);
    ini.SaveToFile(File);
}

} // namespace linkvane
