// linkvane-cli show TASK.lvt: the task file that saving the loaded task writes.
#include "cli/Cli.h"
#include "cli/CommandLine.h"

#include "control/TaskFileCommands.h"
#include "support/ShowMsg.h"

namespace linkvane::cli {
namespace {

constexpr const char* Help =
    "Loads a task file and prints the task file that saving it would write\n"
    "(every key, defaults filled in). Where loading changes what the file says\n"
    "(a value cut at 2047 characters, an integer that is none), a warning goes\n"
    "to stderr. A missing file gives a message on stderr and exit status 1.\n";

int RunShow(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    TOperandArgs parsed;
    if (const auto error = ParseOperandArgs("show", args, parsed))
        return CommandUsageError(err, "show", error->Message);
    const TMessageHandlerScope messages(std::make_shared<TStderrMessageHandler>(err));
    // Warnings about the file go to this command's stream.
    const std::optional<std::string> text = TTaskFileCommands::SavedTaskText(
        parsed.Operand, [&err](const std::string& Message) { err << Message << "\n"; });
    if (!text) {
        err << "linkvane-cli: task file \"" << parsed.Operand << "\" does not exist\n";
        return 1;
    }
    out << *text;
    return out.good() ? 0 : 1;
}

const TCliRegistrar registrar({"show", "", Help, RunShow});

} // namespace
} // namespace linkvane::cli
