// Starting programs and opening documents through the desktop (XDG), and planning what to open.
#include "support/HelpTools.h"

#include "support/Exception.h"
#include "support/PathTools.h"
#include "support/ProductInfo.h"
#include "support/SystemTools.h"
#include "support/TextTrim.h"

#include <QDir>
#include <QProcess>

#include <mutex>

namespace linkvane {
namespace {

// Guards g_desktop; SetDesktop and Desktop both lock it, so installing and reading the desktop may
// happen on different threads.
std::mutex g_desktopMutex;
// Null until Desktop() first runs, or again after SetDesktop(nullptr); Desktop() then creates a
// TXdgDesktop. Callers get their own shared_ptr, so an instance replaced while in use stays alive
// until they let go of it.
std::shared_ptr<TDesktop> g_desktop;

bool Contains(std::string_view Text, std::string_view Part) {
    return Text.find(Part) != std::string_view::npos;
}

// Inner double quotes are not escaped; the text is only enclosed.
std::string Quoted(const std::string& Text) {
    return "\"" + Text + "\"";
}

// The text without one pair of enclosing double quotes: the quotes that keep
// a name with blanks whole on a command line are not part of the name.
std::string Unquoted(std::string_view Text) {
    // Trimming first keeps blanks outside the quotes from hiding them. Each end is checked on its
    // own, so a lone leading or trailing quote is dropped too.
    Text = TrimTextView(Text);
    if (!Text.empty() && Text.front() == '"') {
        Text.remove_prefix(1);
    }
    if (!Text.empty() && Text.back() == '"') {
        Text.remove_suffix(1);
    }
    return std::string(Text);
}

} // namespace

// Detached, the result only says whether the program started. Waiting, the child's output goes to
// this process's own channels, and both waits have no timeout. The exit status is ignored, so a
// program that starts and then fails still gives true.
bool TXdgDesktop::StartProcess(const QString& Program, const QStringList& Arguments, bool Wait) {
    if (!Wait) {
        return QProcess::startDetached(Program, Arguments);
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(Program, Arguments);
    if (!process.waitForStarted(-1)) {
        return false;
    }
    process.waitForFinished(-1);
    return true;
}

void TXdgDesktop::Open(const QUrl& Target) {
    // A local file goes as its path, anything else fully encoded, so the
    // argument never starts with "-" and holds no blanks to be split.
    const QString argument =
        Target.isLocalFile() ? Target.toLocalFile() : Target.toString(QUrl::FullyEncoded);
    // The result of startDetached is dropped, so a missing xdg-open goes unnoticed.
    QProcess::startDetached(QStringLiteral("xdg-open"), {argument});
}

// Returning the previous desktop lets TDesktopScope put it back. A null Desktop does not bring
// back an earlier instance: the next Desktop() call makes a fresh TXdgDesktop.
std::shared_ptr<TDesktop> SetDesktop(std::shared_ptr<TDesktop> Desktop) {
    std::lock_guard lock(g_desktopMutex);
    auto previous = g_desktop;
    g_desktop = std::move(Desktop);
    return previous;
}

// Creating the default desktop under the lock means only one is ever made, even when the first
// calls race.
std::shared_ptr<TDesktop> Desktop() {
    std::lock_guard lock(g_desktopMutex);
    if (!g_desktop) {
        g_desktop = std::make_shared<TXdgDesktop>();
    }
    return g_desktop;
}

TOpenPlan PlanOpenDocument(const std::string& Target, const std::string& Params, bool QuoteParams) {
    // Markers are searched in a trimmed, lower-cased copy, so ".EXE" counts as ".exe". Target
    // itself is passed on exactly as given.
    const std::string test = LowerAscii(TrimTextView(Target));
    if (test.empty()) {
        return {};
    }
    std::string params = Params;
    // With QuoteParams, empty Params become "" (two quotes), not nothing.
    if (QuoteParams && (params.empty() || params.front() != '"')) {
        params = Quoted(params);
    }
    std::string target = Target;
    // A blank Target has already returned, so target.front() always has a character to read.
    if (FileExists(Target) && target.front() != '"') {
        target = Quoted(target);
    }
    if (Contains(test, ".exe") || Contains(test, ".bat")) {
        return {TOpenKind::RunProcess, target + " " + params, std::string()};
    }
    if (Contains(test, "http:") || Contains(test, "/") || Contains(test, "www.")) {
        return {TOpenKind::OpenInBrowser, target, std::string()};
    }
    return {TOpenKind::ShellOpen, target, params};
}

void OpenDocument(const std::string& Target, const std::string& Params, bool QuoteParams) {
    const TOpenPlan plan = PlanOpenDocument(Target, Params, QuoteParams);
    switch (plan.Kind) {
    case TOpenKind::Nothing:
        break;
    case TOpenKind::RunProcess:
        // The process is not waited for. RunProcess throws when the command cannot start, and the
        // exception passes on to OpenDocument's caller.
        RunProcess(plan.Target, false);
        break;
    case TOpenKind::OpenInBrowser:
        OpenInBrowser(plan.Target);
        break;
    case TOpenKind::ShellOpen:
        ShellOpen(plan.Target, plan.Params);
        break;
    }
}

TShellOpenPlan PlanShellOpen(const std::string& FileName, const std::string& Params) {
    TShellOpenPlan plan{FileName, Params};
    const size_t blank = FileName.find(' ');
    // A name that ends in a quote, or has no blank, is kept whole, and Params pass unchanged. The
    // find for ".exe" is case-sensitive.
    if ((FileName.empty() || FileName.back() != '"') && blank != std::string::npos) {
        const size_t exe = FileName.find(".exe");
        // A blank inside the program's folder name ("Program Files") does not
        // end the program's name when ".exe" comes later.
        size_t fileEnd = blank;
        size_t restStart = blank + 1;
        // Examples: "C:\Program Files\App\app.exe -x" has its first blank before ".exe", so File
        // is "C:\Program Files\App\app.exe" and the rest starts at " -x". For "app.exe arg" and
        // "notes.txt arg", the split is at the blank, giving "app.exe" or "notes.txt" plus "arg".
        if (exe != std::string::npos && blank < exe) {
            fileEnd = exe + 4;
            restStart = fileEnd;
        }
        plan.File = TrimText(std::string_view(FileName).substr(0, fileEnd));
        // substr takes at most 255 bytes after the split point. The joined text is trimmed, so
        // empty Params leave no trailing blank.
        plan.Params = TrimText(FileName.substr(restStart, 255) + " " + Params);
    }
    const bool quotedFront = !plan.File.empty() && plan.File.front() == '"';
    const bool quotedBack = !plan.File.empty() && plan.File.back() == '"';
    // Each end gets its quote on its own, so an empty FileName becomes "" and a name quoted only
    // at the front gains only a closing quote.
    if (!quotedFront) {
        plan.File.insert(plan.File.begin(), '"');
    }
    if (!quotedBack) {
        plan.File += '"';
    }
    return plan;
}

void ShellOpen(const std::string& FileName, const std::string& Params) {
    // The quotes PlanShellOpen adds are taken off again. Only the file reaches the desktop; the
    // planned Params are discarded.
    const std::string file = Unquoted(PlanShellOpen(FileName, Params).File);
    if (!file.empty()) {
        Desktop()->Open(DesktopUrl(file));
    }
}

void RunProcess(const std::string& CommandLine, bool Wait) {
    // splitCommand groups quoted words, so a quoted program path with blanks stays one word. A
    // blank command line yields no words and throws.
    QStringList words = QProcess::splitCommand(QString::fromStdString(CommandLine));
    if (words.isEmpty()) {
        throw Exception("Unable to run " + CommandLine);
    }
    const QString program = words.takeFirst();
    if (!Desktop()->StartProcess(program, words, Wait)) {
        throw Exception("Unable to run " + CommandLine);
    }
}

void OpenInBrowser(const std::string& URL) {
    const std::string address = Unquoted(URL);
    if (!address.empty()) {
        Desktop()->Open(DesktopUrl(address));
    }
}

QUrl DesktopUrl(const std::string& Target) {
    const QString text = QString::fromStdString(TrimText(Target));
    // A relative name such as "notes.txt" parses as a URL with an empty scheme. "C:/x" has the
    // scheme "c". Both fall through to the local-file cases.
    const QUrl url(text);
    // A one-letter scheme would be a drive letter, not an address.
    if (url.isValid() && url.scheme().size() > 1) {
        return url;
    }
    if (text.startsWith(QStringLiteral("www."), Qt::CaseInsensitive)) {
        return QUrl(QStringLiteral("http://") + text);
    }
    // absoluteFilePath resolves the name against the current folder at the time of the call.
    return QUrl::fromLocalFile(QDir::current().absoluteFilePath(text));
}

std::string FindHelpFile(const std::string& Name) {
    static const char* const extensions[] = {".chm", ".htm", ".hlp", ".pdf", ".doc", ".txt"};
    std::string candidate = Name;
    // Each pass tests the current candidate before switching to the next extension. So Name, then
    // its ".chm", ".htm", ".hlp", ".pdf" and ".doc" forms are tested. The ".txt" name is assigned
    // last and returned untested.
    for (const char* extension : extensions) {
        if (FileExists(candidate)) {
            return candidate;
        }
        candidate = ChangeFileExt(Name, extension);
    }
    return candidate;
}

std::string HelpFileName() {
    return ProgramDataFile("Help/Linkvane.htm");
}

void ShowHelpContents() {
    OpenDocument(FindHelpFile(HelpFileName()));
}

void OpenWebSite() {
    OpenDocument(ProductWebSite);
}

std::string SupportMailTarget() {
    return Quoted(std::string("mailto:") + SupportMailAddress + "?" + SupportMailSubject);
}

void MailSupport() {
    OpenDocument(SupportMailTarget());
}

} // namespace linkvane
