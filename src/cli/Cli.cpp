#include "cli/Cli.h"

#include "browser/TWebBrowser.h"
#include "support/LogFile.h"
#include "support/TextTrim.h"
#include "support/Version.h"

#include <charconv>

#include <map>

namespace linkvane::cli {
namespace {

std::map<std::string, TCliCommand>& Commands() {
    static std::map<std::string, TCliCommand> commands;
    return commands;
}

bool g_oneShotProcess = false;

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

} // namespace

int WorseExitStatus(int A, int B) {
    return ExitStatusRank(B) > ExitStatusRank(A) ? B : A;
}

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
    for (const char* format : {"jsonl", "csv"}) {
        if (EndsWithNoCaseAscii(FileName, std::string(".") + format))
            return format;
    }
    return {};
}

TLogEchoScope::TLogEchoScope(std::ostream& Err)
    : m_previous(SetLogEcho([&Err](const std::string& Line) { Err << Line << std::endl; })) {}

TLogEchoScope::~TLogEchoScope() {
    SetLogEcho(std::move(m_previous));
}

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
        text += "  linkvane-cli " + command.Usage + "\n";
    }
    text += "  linkvane-cli --help | --version\n\n"
            "'linkvane-cli help COMMAND' (or 'linkvane-cli COMMAND --help') shows what\n"
            "a command does.\n\n";
    text += ExitStatusText;
    return text;
}

std::optional<std::string> CommandHelpText(const std::string& Name) {
    const auto it = Commands().find(Name);
    if (it == Commands().end()) {
        return std::nullopt;
    }
    return "usage: linkvane-cli " + it->second.Usage + "\n\n" + it->second.Help + "\n" +
           ExitStatusText;
}

std::string CommandUsageLine(const std::string& Name) {
    const auto it = Commands().find(Name);
    return "usage: linkvane-cli " + (it == Commands().end() ? Name : it->second.Usage) + "\n";
}

bool TakeOptionValue(const std::vector<std::string>& args, size_t& i, const std::string& Name,
                     std::string& Value, std::string& Error) {
    const std::string& a = args[i];
    if (a == Name) {
        if (i + 1 == args.size()) {
            Error = "'" + Name + "' needs a value";
            return true;
        }
        Value = args[++i];
        return true;
    }
    if (a.size() > Name.size() && a.compare(0, Name.size(), Name) == 0 && a[Name.size()] == '=') {
        Value = a.substr(Name.size() + 1);
        return true;
    }
    return false;
}

const char* const SettleOptionsHelp =
    "  --settle-ms N, --settle-ms=N\n"
    "      browser engine: a loaded page is read once it has had no request in\n"
    "      flight and no change for N milliseconds (300 by default; 0 reads it\n"
    "      the moment it has loaded); the same after a click\n"
    "  --settle-max-ms N, --settle-max-ms=N\n"
    "      browser engine: a page that keeps changing is read N milliseconds\n"
    "      after its load (10000 by default)\n"
    "  --settle-timer-ms N, --settle-timer-ms=N\n"
    "      browser engine: timers of page scripts due within N milliseconds\n"
    "      are waited for (1000 by default)\n"
    "  --viewport WxH, --viewport=WxH\n"
    "      browser engine: the page's size in CSS pixels (1366x768 by default)\n"
    "  --no-scroll\n"
    "      browser engine: pages are not scrolled through once before they are\n"
    "      read (by default they are, so content loaded on scrolling arrives)\n";

namespace {

/// A whole number from 0 up, the whole of Text.
bool ParseCount(const std::string& Text, int& Value) {
    const auto [end, ec] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    return ec == std::errc() && end == Text.data() + Text.size() && Value >= 0;
}

} // namespace

bool TakeSettleOption(const std::vector<std::string>& args, size_t& i, TSettleOptions& Options,
                      std::string& Error) {
    if (args[i] == "--no-scroll") {
        Options.NoScroll = true;
        if (Options.FirstGiven.empty())
            Options.FirstGiven = args[i];
        return true;
    }
    std::string value;
    for (auto [name, target] : {std::pair{"--settle-ms", &Options.SettleMs},
                                std::pair{"--settle-max-ms", &Options.SettleMaxMs},
                                std::pair{"--settle-timer-ms", &Options.SettleTimerMs}}) {
        if (!TakeOptionValue(args, i, name, value, Error))
            continue;
        if (!Error.empty())
            return true;
        int ms = 0;
        if (!ParseCount(value, ms))
            Error = std::string(name) + " needs a whole number of milliseconds: '" + value + "'";
        else
            *target = ms;
        if (Options.FirstGiven.empty())
            Options.FirstGiven = name;
        return true;
    }
    if (!TakeOptionValue(args, i, "--viewport", value, Error))
        return false;
    if (!Error.empty())
        return true;
    const size_t x = value.find_first_of("xX");
    int width = 0;
    int height = 0;
    if (x == std::string::npos || !ParseCount(value.substr(0, x), width) ||
        !ParseCount(value.substr(x + 1), height) || width == 0 || height == 0)
        Error = "--viewport needs a width and a height in pixels, as 1366x768: '" + value + "'";
    else
        Options.Viewport = std::pair{width, height};
    if (Options.FirstGiven.empty())
        Options.FirstGiven = "--viewport";
    return true;
}

std::string ApplySettleOptions(const TSettleOptions& Options, TWebBrowser& Browser) {
    if (!Browser.Capabilities().RunsScripts) {
        if (Options.Given())
            return Options.FirstGiven + " needs the browser engine";
        return {};
    }
    TWebBrowser::TSettings settings = Browser.Settings();
    settings.SettleMs = Options.SettleMs.value_or(settings.SettleMs);
    settings.SettleMaxMs = Options.SettleMaxMs.value_or(settings.SettleMaxMs);
    settings.SettleTimerMs = Options.SettleTimerMs.value_or(settings.SettleTimerMs);
    if (Options.Viewport) {
        settings.ViewportWidth = Options.Viewport->first;
        settings.ViewportHeight = Options.Viewport->second;
    }
    // Nobody watches a page on the command line: it is scrolled through.
    settings.ScrollThrough = !Options.NoScroll;
    Browser.ApplySettings(settings);
    return {};
}

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        err << UsageText();
        return 2;
    }
    if (args[0] == "--help" || args[0] == "-h") {
        out << UsageText();
        return 0;
    }
    if (args[0] == "--version") {
        out << "linkvane-cli " << ProgramVersion() << "\n";
        return 0;
    }
    const auto it = Commands().find(args[0]);
    if (it == Commands().end()) {
        err << "linkvane-cli: unknown command '" << args[0] << "'\n" << UsageText();
        return 2;
    }
    // "-h" or "--help" among a command's options shows its help.
    for (size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
        if (args[0] != "help" && (args[i] == "-h" || args[i] == "--help")) {
            out << *CommandHelpText(args[0]);
            return ExitSuccess;
        }
    }
    return it->second.Run(std::vector<std::string>(args.begin() + 1, args.end()), out, err);
}

} // namespace linkvane::cli
