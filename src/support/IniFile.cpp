// INI texts in memory: reading and writing keys by the task files' rules, loading and saving files.
#include "support/IniFile.h"

#include "support/Exception.h"
#include "support/IntegerText.h"
#include "support/TextTrim.h"
#include "support/Utf8.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace linkvane {
namespace {

// Only space and tab count. Quotes added for blank ends in QuoteValueText depend on this.
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string Trim(const std::string& s) {
    return std::string(TrimBlanksView(s));
}

/// The section name of a header line "[name]", or nothing.
std::optional<std::string> SectionName(const std::string& line) {
    const std::string t = Trim(line);
    if (t.empty() || t.front() != '[') {
        return std::nullopt;
    }
    const auto close = t.find(']');
    // Text between '[' and the first ']' is taken, trimmed. "[ Main ] ; note" gives "Main", "[]"
    // gives an empty name, and a missing ']' takes the rest of the line.
    return Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
}

/// The key name of a "key=value" line, or nothing for comments and lines
/// without "=".
std::optional<std::string> KeyName(const std::string& line) {
    const std::string t = Trim(line);
    if (t.empty() || t.front() == ';' || t.front() == '#') {
        return std::nullopt;
    }
    // The comment test uses the trimmed line, but '=' is searched in the raw line. Only the first
    // '=' splits, so values may hold '='. A line "=x" has an empty key.
    const auto eq = line.find('=');
    if (eq == std::string::npos) {
        return std::nullopt;
    }
    return Trim(line.substr(0, eq));
}

std::string UnableToWrite(const std::string& fileName) {
    return FormatMessage("Unable to write to %s", {fileName});
}

} // namespace

bool TIniFile::LoadFromFile(const std::string& fileName) {
    // Clearing first means a file that cannot be opened leaves an empty INI in memory, not the
    // previous content.
    m_lines.clear();
    m_hasBom = false;
    std::ifstream in(fileName, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    SetText(buffer.str());
    return true;
}

void TIniFile::SetText(const std::string& text) {
    // A BOM counts only at the very start. It is stripped so it never joins the first line, and
    // remembered so Text writes it back.
    m_hasBom = text.rfind("\xEF\xBB\xBF", 0) == 0;
    m_lines = SplitTextLines(std::string_view(text).substr(m_hasBom ? 3 : 0));
}

std::string TIniFile::Text() const {
    // Every line, the last included, ends in CRLF, whatever line ends the loaded text had.
    std::string out;
    if (m_hasBom) {
        out = "\xEF\xBB\xBF";
    }
    for (const auto& line : m_lines) {
        out += line;
        out += "\r\n";
    }
    return out;
}

TIniFile::Location TIniFile::Find(const std::string& section, const std::string& key) const {
    Location loc;
    bool inSection = false;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const std::string& line = m_lines[i];
        if (auto name = SectionName(line)) {
            if (inSection) {
                // Lines before the first header belong to no section, and a second section of the
                // same name is never searched or written.
                break; // only the first section of that name counts
            }
            if (SameTextAscii(*name, section)) {
                inSection = true;
                loc.sectionLine = i;
                loc.sectionEnd = i + 1;
            }
            continue;
        }
        if (!inSection) {
            continue;
        }
        // sectionEnd stays one past the last non-blank line, comments included. Keys written later
        // go there, ahead of any blank lines that separate the next header.
        if (!Trim(line).empty()) {
            loc.sectionEnd = i + 1;
        }
        // Only the first matching key counts, so a duplicate key further down is never read or
        // replaced.
        if (!loc.keyLine) {
            if (auto k = KeyName(line); k && SameTextAscii(*k, key)) {
                loc.keyLine = i;
            }
        }
    }
    return loc;
}

bool TIniFile::SectionExists(const std::string& section) const {
    return Find(section, std::string()).sectionLine.has_value();
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
    return Find(section, key).keyLine.has_value();
}

std::string TIniFile::ParseValueText(const std::string& raw) {
    std::string v = Trim(raw);
    // Only one matching pair at the outer ends is removed: "'abc'" gives abc, while "a"b" keeps
    // its inner quote. The result is cut to at most MaxValueLength characters as CharOffset counts
    // them.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        v = v.substr(1, v.size() - 2);
    }
    return v.substr(0, CharOffset(v, MaxValueLength));
}

bool TIniFile::ValueCut(const std::string& section, const std::string& key) const {
    const Location loc = Find(section, key);
    if (!loc.keyLine) {
        return false;
    }
    const std::string& line = m_lines[*loc.keyLine];
    return ValueTextCut(line.substr(line.find('=') + 1));
}

bool TIniFile::ValueTextCut(const std::string& raw) {
    // The value as read before the cut: trimmed, one pair of quotes off.
    const std::string whole = Trim(raw);
    const bool quoted = whole.size() >= 2 && (whole.front() == '"' || whole.front() == '\'') &&
                        whole.back() == whole.front();
    // whole less its quotes is the value's length before the cut. ParseValueText comes out shorter
    // only when that length exceeded MaxValueLength.
    return ParseValueText(raw).size() < whole.size() - (quoted ? 2 : 0);
}

std::optional<std::string> TIniFile::ReadValue(const std::string& section,
                                               const std::string& key) const {
    const Location loc = Find(section, key);
    if (!loc.keyLine) {
        return std::nullopt;
    }
    const std::string& line = m_lines[*loc.keyLine];
    // A missing key gives nothing, but "key=" gives an empty string. So ReadString returns ""
    // there rather than its default.
    return ParseValueText(line.substr(line.find('=') + 1));
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
    return ReadValue(section, key).value_or(defaultValue);
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key,
                              int32_t defaultValue) const {
    const auto text = ReadValue(section, key);
    if (!text) {
        return defaultValue;
    }
    // Text that ParseInteger rejects falls back to the default, as a missing key does.
    return ParseInteger(*text).value_or(defaultValue);
}

std::string TIniFile::QuoteValueText(const std::string& value) {
    const bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                        value.back() == value.front();
    const bool blankEnds = !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()));
    // Values whose ends ReadValue would alter are wrapped in one more pair of quotes: blank ends
    // would be trimmed, and an outer quote pair would be removed. Example: "x" is written as
    // ""x"", which reads back as "x". Inner quotes need no escaping because only the outer pair is
    // ever removed.
    if (quoted || blankEnds) {
        return "\"" + value + "\"";
    }
    return value;
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
    const std::string line = key + "=" + QuoteValueText(value);
    const Location loc = Find(section, key);
    if (loc.keyLine) {
        // The whole line is replaced, so the key takes the spelling given here and any text after
        // the old value is lost.
        m_lines[*loc.keyLine] = line;
    } else if (loc.sectionLine) {
        m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(loc.sectionEnd), line);
    } else {
        // A missing section is appended at the end with the name as given.
        m_lines.push_back("[" + section + "]");
        m_lines.push_back(line);
    }
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
    WriteString(section, key, std::to_string(value));
}

void TIniFile::SaveToFile(const std::string& fileName) const {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Write through a link to the file it names, so the link stays a link.
    fs::path target = fs::path(fileName);
    // Resolving the link means the rename below replaces the file it names, and the link itself
    // stays. A broken link fails canonical and throws.
    if (fs::is_symlink(target, ec)) {
        target = fs::canonical(target, ec);
        if (ec) {
            throw Exception(UnableToWrite(fileName));
        }
    }
    mode_t mode = 0644;
    struct stat st {};
    // When stat fails, as for a new file, the checks are skipped and 0644 is used. An existing
    // file keeps its permission bits, special bits included.
    if (::stat(target.c_str(), &st) == 0) {
        // A file without write permission counts as read-only even for root,
        // as a read-only attribute would.
        if (!S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0 ||
            ::access(target.c_str(), W_OK) != 0) {
            throw Exception(UnableToWrite(fileName));
        }
        mode = st.st_mode & 07777;
    }
    // The temporary file sits beside the target, so rename stays on one file system and switches
    // names in one step. The pid suffix keeps concurrent processes apart.
    const std::string tmp = target.string() + ".tmp-" + std::to_string(::getpid());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        throw Exception(UnableToWrite(fileName));
    }
    const std::string text = Text();
    size_t written = 0;
    bool ok = true;
    // The loop continues after short writes and retries when a write is interrupted (EINTR). Any
    // other error stops it.
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ok = false;
            break;
        }
        written += static_cast<size_t>(n);
    }
    // fsync runs before the rename, so the new name never points at unwritten data.
    ok = ok && ::fsync(fd) == 0;
    // close comes first in the expression, so it runs even after an earlier failure.
    ok = (::close(fd) == 0) && ok;
    // The mode given to open is reduced by the umask; fchmodat sets the exact bits.
    ok = ok && ::fchmodat(AT_FDCWD, tmp.c_str(), mode, 0) == 0;
    ok = ok && ::rename(tmp.c_str(), target.c_str()) == 0;
    // On any failure the temporary file is removed and the target is left as it was.
    if (!ok) {
        ::unlink(tmp.c_str());
        throw Exception(UnableToWrite(fileName));
    }
}

} // namespace linkvane
