#include "cli/Cli.h"

#include "support/Version.h"

#include <map>

namespace linkvane::cli {
namespace {

std::map<std::string, TCliCommand>& Commands() {
    static std::map<std::string, TCliCommand> commands;
    return commands;
}

bool g_oneShotProcess = false;

constexpr const char* ExitStatusText =
    "Exit status: 0 on success, 1 when the command failed (the message is on\n"
    "stderr), 2 for a usage error.\n";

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

void AppendEscaped(std::string& Out, const std::string& Text) {
    for (const char c : Text) {
        switch (c) {
        case '\\':
            Out += "\\\\";
            break;
        case '\t':
            Out += "\\t";
            break;
        case '\r':
            Out += "\\r";
            break;
        case '\n':
            Out += "\\n";
            break;
        default:
            Out += c;
        }
    }
}

std::string UsageText() {
    std::string text = "usage:\n";
    for (const auto& [name, command] : Commands()) {
        text += "  linkvane-cli " + command.Usage + "\n";
    }
    text += "  linkvane-cli --help | --version\n\n"
            "'linkvane-cli help COMMAND' shows what a command does.\n\n";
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
    return it->second.Run(std::vector<std::string>(args.begin() + 1, args.end()), out, err);
}

} // namespace linkvane::cli
