// Starting programs and opening documents through the desktop, with a seam for tests.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <string>

namespace linkvane {

/// How the desktop starts programs and opens documents. The process-wide
/// instance launches for real (TXdgDesktop); tests install one that records
/// what would be launched.
class TDesktop {
public:
    virtual ~TDesktop() = default;
    /// Starts Program with Arguments, never through a shell. With Wait,
    /// returns once the program has ended. False when it could not start.
    virtual bool StartProcess(const QString& Program, const QStringList& Arguments, bool Wait) = 0;
    /// Opens a local file or an address with the program the desktop
    /// associates with it: a web page in the default browser, a mailto
    /// address in the mail program. Failures are not reported.
    virtual void Open(const QUrl& Target) = 0;
};

/// Starts programs with QProcess (detached, in a session of their own, unless
/// waited for) and opens documents with xdg-open.
class TXdgDesktop final : public TDesktop {
public:
    bool StartProcess(const QString& Program, const QStringList& Arguments, bool Wait) override;
    void Open(const QUrl& Target) override;
};

/// Installs the process-wide desktop and returns the previous one; a null
/// desktop restores TXdgDesktop.
std::shared_ptr<TDesktop> SetDesktop(std::shared_ptr<TDesktop> Desktop);
std::shared_ptr<TDesktop> Desktop();

/// Installs a desktop for the life of the object and restores the previous one.
class TDesktopScope {
public:
    explicit TDesktopScope(std::shared_ptr<TDesktop> Desktop)
        : m_previous(SetDesktop(std::move(Desktop))) {}
    ~TDesktopScope() { SetDesktop(m_previous); }
    TDesktopScope(const TDesktopScope&) = delete;
    TDesktopScope& operator=(const TDesktopScope&) = delete;

private:
    std::shared_ptr<TDesktop> m_previous;
};

enum class TOpenKind { Nothing, RunProcess, OpenInBrowser, ShellOpen };

/// What OpenDocument does with its arguments: for RunProcess, Target is the
/// whole command line; Params is used by ShellOpen only.
struct TOpenPlan {
    TOpenKind Kind = TOpenKind::Nothing;
    std::string Target;
    std::string Params;
};

/// The decision of OpenDocument. Blank targets do nothing; an existing file is
/// quoted; ".exe" or ".bat" anywhere runs a process, then "http:", "/" or
/// "www." anywhere opens the browser, and anything else is opened by the
/// shell. The markers are looked for anywhere in the target, so a document in
/// a folder whose name holds ".exe" is run.
TOpenPlan PlanOpenDocument(const std::string& Target, const std::string& Params = std::string(),
                           bool QuoteParams = false);
/// Opens a file, program, web or mail address as PlanOpenDocument decides.
void OpenDocument(const std::string& Target, const std::string& Params = std::string(),
                  bool QuoteParams = false);

/// The file and parameters that ShellOpen opens: an unquoted name holding a
/// blank is split into the file (up to ".exe" when that comes after the first
/// blank, else up to the first blank) and parameters (the rest, at most 255
/// characters, then Params); the file is returned in double quotes.
struct TShellOpenPlan {
    std::string File;
    std::string Params;
};
TShellOpenPlan PlanShellOpen(const std::string& FileName, const std::string& Params);
/// Opens the file that PlanShellOpen picks with the desktop. The desktop's
/// opener takes a single document, so the parameters are not passed on.
void ShellOpen(const std::string& FileName, const std::string& Params);

/// Starts the command line's program (the first word; double quotes group
/// words) with the other words as its arguments. Raises
/// "Unable to run " + CommandLine when it cannot start.
void RunProcess(const std::string& CommandLine, bool Wait);

/// Opens an address (or a local file, relative to the current folder) in the
/// desktop's web browser; a name starting "www." is taken as an http address.
/// Enclosing double quotes are dropped; a blank URL does nothing.
void OpenInBrowser(const std::string& URL);

/// The address the desktop opens for a target: an address with its scheme
/// stays as it is, "www." gets "http://", anything else is a local file name
/// relative to the current folder.
QUrl DesktopUrl(const std::string& Target);

/// Name when that file exists, else the first existing one of Name with the
/// extension ".chm", ".htm", ".hlp", ".pdf", ".doc", ".txt"; when none exists,
/// the ".txt" name.
std::string FindHelpFile(const std::string& Name);
/// ProgramDir() + "Help/Linkvane.htm".
std::string HelpFileName();

/// The Help menu's commands.
void ShowHelpContents();
void OpenWebSite();
void MailSupport();
/// The text MailSupport opens: the support mailto address with its subject,
/// enclosed in double quotes.
std::string SupportMailTarget();

} // namespace linkvane
