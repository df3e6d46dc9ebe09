// The command registry of linkvane-cli: dispatch, usage and help texts, exit statuses, formats.
#include "cli/Cli.h"
#include "cli/CommandLine.h"

#include "browser/TWebBrowser.h"
#include "support/LogFile.h"
#include "support/TextTrim.h"
#include "support/Version.h"

#include <QNetworkProxy>
#include <QNetworkProxyFactory>

#include <map>

namespace linkvane::cli {
namespace {

// A function-local static is built on first use. Registrars in other files, running during static
// initialization in any order, find it ready. std::map keeps the names sorted, so the usage text
// and CommandNames list commands alphabetically.
std::map<std::string, TCliCommand>& Commands() {
    static std::map<std::string, TCliCommand> commands;
    return commands;
}

// False unless main sets it, so commands run inside another program keep the process as it is.
bool g_oneShotProcess = false;

// The common tail of UsageText and of every CommandHelpText.
constexpr const char* ExitStatusText =
    "Exit status: 0 on success (run: every entry was loaded); 3 when run\n"
    "finished but some entries could not be loaded, or the page of query was\n"
    "an HTTP error page or could not be loaded; 1 when the command failed (the\n"
    "message is on stderr), and when run could load none of its entries; 2 for\n"
    "a usage error; 128+N when signal N stopped run (130 for Ctrl+C, 143 for\n"
    "SIGTERM). A batch list answers the worst status of its tasks: a stop, then\n"
    "a failure, then some entries not loaded.\n";

/// The rank of an exit status among the others; higher is worse.
int ExitStatusRank(int Status) {
    // Every status from 128 up ranks highest. The default case gives ExitUsage, and any unlisted
    // value, rank 3, above a failure.
    if (Status >= ExitSignalBase)
        return 4;
    switch (Status) {
    case ExitSuccess:
        return 0;
    case ExitNotAllLoaded:
        return 1;
    case ExitFailure:
        return 2;
    default:
        return 3;
    }
}

// Without an argument, help prints the usage on out with status 0. With two or more arguments, or
// an unknown name, it prints the usage on err with status 2. The unknown name is reported only
// when exactly one was given.
int RunHelp(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        out << UsageText();
        return 0;
    }
    const auto text = args.size() == 1 ? CommandHelpText(args[0]) : std::nullopt;
    if (!text) {
        if (args.size() == 1) {
            err << "linkvane-cli help: unknown command '" << args[0] << "'\n";
        }
        err << UsageText();
        return 2;
    }
    out << *text;
    return 0;
}

const TCliRegistrar helpRegistrar({"help", "help [COMMAND]",
                                   "Without COMMAND, lists the usage of every command. With\n"
                                   "COMMAND, shows its usage and what it does.\n",
                                   RunHelp});

/// The command's usage line, after "linkvane-cli ".
std::string UsageOf(const TCliCommand& Command) {
    return HasOptionTable(Command.Name) ? CommandSynopsis(Command.Name) : Command.Usage;
}

} // namespace

// A tie keeps A. For example, (130, 143) both rank 4, so the answer is 130. (3, 2) gives 2,
// because a usage error ranks above some entries not loaded.
int WorseExitStatus(int A, int B) {
    return ExitStatusRank(B) > ExitStatusRank(A) ? B : A;
}

// The suffix test ignores ASCII case, so "Jobs.BATCH" is called a batch list; any other name is a
// task file.
std::string MissingFileMessage(const std::string& Name) {
    const bool batch = EndsWithNoCaseAscii(Name, ".batch");
    return std::string("linkvane-cli: ") + (batch ? "batch list" : "task file") + " \"" + Name +
           "\" does not exist\n";
}

// Names are compared exactly: "TSV" gives nothing.
std::optional<int> FormatLayoutType(const std::string& Format) {
    if (Format == "tsv")
        return 3;
    if (Format == "jsonl")
        return 7;
    if (Format == "csv")
        return 8;
    return std::nullopt;
}

std::string FormatOfFileName(const std::string& FileName) {
    const std::pair<const char*, const char*> extensions[] = {{".jsonl", "jsonl"},
                                                              {".ndjson", "jsonl"},
                                                              {".csv", "csv"},
                                                              {".tsv", "tsv"},
                                                              {".txt", "txt"}};
    for (const auto& [extension, format] : extensions) {
        if (EndsWithNoCaseAscii(FileName, extension))
            return format;
    }
    // A name without an extension (/dev/null, a pipe) keeps the task's layout.
    const size_t name = FileName.find_last_of('/') + 1;
    return FileName.find('.', name) == std::string::npos ? "txt" : "";
}

// SetLogEcho answers the echo it replaces, and the scope keeps it to put back. The lambda holds
// Err by reference, so Err must outlive the scope. std::endl flushes every line.
TLogEchoScope::TLogEchoScope(std::ostream& Err)
    : m_previous(SetLogEcho([&Err](const std::string& Line) { Err << Line << std::endl; })) {}

TLogEchoScope::~TLogEchoScope() {
    SetLogEcho(std::move(m_previous));
}

// The name is copied first. The command is moved in the same statement, and C++17 sequences the
// right side of an assignment before the left, so the key would otherwise come from a moved-from
// Name. A second command of the same name replaces the first.
TCliRegistrar::TCliRegistrar(TCliCommand command) {
    std::string name = command.Name;
    Commands()[name] = std::move(command);
}

void SetOneShotProcess(bool Value) {
    g_oneShotProcess = Value;
}

bool OneShotProcess() {
    return g_oneShotProcess;
}

std::string UsageText() {
    std::string text = "usage:\n";
    for (const auto& [name, command] : Commands()) {
        text += "  linkvane-cli " + UsageOf(command) + "\n";
    }
    text += "  linkvane-cli --help | --version | -V\n\n"
            "'linkvane-cli help COMMAND' (or 'linkvane-cli COMMAND --help') shows what\n"
            "a command does.\n\n";
    text += ExitStatusText;
    return text;
}

// An unknown name gives nothing. Option help is appended only for commands with an option table.
std::optional<std::string> CommandHelpText(const std::string& Name) {
    const auto it = Commands().find(Name);
    if (it == Commands().end()) {
        return std::nullopt;
    }
    std::string text = "usage: linkvane-cli " + UsageOf(it->second) + "\n\n" + it->second.Help;
    if (HasOptionTable(Name))
        text += "\n" + OptionsHelpText(Name);
    return text + "\n" + ExitStatusText;
}

std::string CommandUsageLine(const std::string& Name) {
    const auto it = Commands().find(Name);
    // An unregistered name stands as its own usage.
    return "usage: linkvane-cli " + (it == Commands().end() ? Name : UsageOf(it->second)) + "\n";
}

std::vector<std::string> CommandNames() {
    std::vector<std::string> names;
    for (const auto& [name, command] : Commands())
        names.push_back(name);
    return names;
}

// With an empty Message, only the usage line is written; the answer is always ExitUsage.
int CommandUsageError(std::ostream& err, const std::string& Name, const std::string& Message) {
    if (!Message.empty())
        err << "linkvane-cli " << Name << ": " << Message << "\n";
    err << CommandUsageLine(Name);
    return ExitUsage;
}

void UseEnvironmentProxies(bool Use) {
    // The system's configuration is the environment's proxies here; Qt
    // WebEngine follows the application's choice too. A no_proxy of "*"
    // means no proxy for any host, as for curl and wget.
    Use = Use && qgetenv("no_proxy").trimmed() != "*";
    QNetworkProxyFactory::setUseSystemConfiguration(Use);
    // The explicit NoProxy drops any application proxy set earlier, which switching the system
    // configuration off alone would leave in place.
    if (!Use)
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

std::string ApplySettleOptions(const TSettleOptions& Options, TWebBrowser& Browser) {
    // An engine without scripts takes none of these options. If one was given, the error names the
    // first given; if none was given, nothing changes.
    if (!Browser.Capabilities().RunsScripts) {
        if (Options.Given())
            return Options.FirstGiven + " needs the browser engine";
        return {};
    }
    // Starting from the current settings, options not given keep their values, and one
    // ApplySettings call sets them all.
    TWebBrowser::TSettings settings = Browser.Settings();
    settings.SettleMs = Options.SettleMs.value_or(settings.SettleMs);
    settings.SettleMaxMs = Options.SettleMaxMs.value_or(settings.SettleMaxMs);
    settings.SettleTimerMs = Options.SettleTimerMs.value_or(settings.SettleTimerMs);
    settings.RenderAhead = Options.RenderAhead.value_or(settings.RenderAhead);
    if (Options.Viewport) {
        settings.ViewportWidth = Options.Viewport->first;
        settings.ViewportHeight = Options.Viewport->second;
    }
    // --no-scroll wins over any --scroll given with it.
    settings.Scroll =
        Options.NoScroll ? TScrollMode::Never : Options.Scroll.value_or(settings.Scroll);
    Browser.ApplySettings(settings);
    return {};
}

// These options count only in the first place; "--help" after a command is left to AsksForHelp.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        err << UsageText();
        return 2;
    }
    if (args[0] == "--help" || args[0] == "-h") {
        out << UsageText();
        return 0;
    }
    if (args[0] == "--version" || args[0] == "-V") {
        out << "linkvane-cli " << ProgramVersion() << "\n";
        return 0;
    }
    // For the build, which writes the completion files with it.
    if (args[0] == "--completion") {
        // Exactly one shell name is taken. An empty script (an unknown shell) or another count of
        // arguments is a usage error.
        const std::string script =
            args.size() == 2 ? CompletionScript(args[1], CommandNames()) : std::string();
        if (script.empty()) {
            err << "usage: linkvane-cli --completion bash|zsh\n";
            return ExitUsage;
        }
        out << script;
        return ExitSuccess;
    }
    const auto it = Commands().find(args[0]);
    if (it == Commands().end()) {
        err << "linkvane-cli: unknown command '" << args[0]
            << "'; 'linkvane-cli --help' lists the commands\n";
        return 2;
    }
    // The help option among a command's options shows its help, whatever
    // else the line holds.
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    // Help is checked before Run, so "check --help" never parses a path. CommandHelpText has an
    // answer here because the name was just found.
    if (AsksForHelp(args[0], rest)) {
        out << *CommandHelpText(args[0]);
        return ExitSuccess;
    }
    // Run gets the arguments after the command's name, and its status is returned unchanged.
    return it->second.Run(rest, out, err);
}

} // namespace linkvane::cli
