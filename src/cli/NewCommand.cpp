// linkvane-cli new TASK.lvt: a starter task file from the template.
#include "cli/Cli.h"
#include "cli/CommandLine.h"

#include "control/TaskFileCommands.h"
#include "support/Exception.h"
#include "support/PathTools.h"
#include "support/ShowMsg.h"
#include "support/SystemTools.h"

namespace linkvane::cli {
namespace {

constexpr const char* Help =
    "Writes a new task file TASK.lvt from the template task\n"
    "(Template/NewTask.lvt; where it is missing, every key with its default),\n"
    "to be edited and run with 'linkvane-cli run TASK.lvt'. A file that exists\n"
    "is left as it is: the message goes to stderr, with exit status 1.\n";

// Parses the one operand and resolves it with ExpandRelativePath against an empty base. An
// existing file is refused before anything is written, so it is never overwritten. Otherwise
// TTaskFileCommands::WriteNewTaskFile writes it.
int RunNew(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    TOperandArgs parsed;
    if (const auto error = ParseOperandArgs("new", args, parsed))
        return CommandUsageError(err, "new", error->Message);
    const std::string file = ExpandRelativePath(std::string(), parsed.Operand);
    if (FileExists(file)) {
        // The message names the operand as typed, not the expanded path.
        err << "linkvane-cli new: '" << parsed.Operand << "' exists already\n";
        return ExitFailure;
    }
    // Messages raised while the file is written go to err until RunNew returns.
    const TMessageHandlerScope messages(std::make_shared<TStderrMessageHandler>(err));
    try {
        TTaskFileCommands::WriteNewTaskFile(file);
    } catch (const Exception& e) {
        err << "linkvane-cli new: " << e.Message() << "\n";
        return ExitFailure;
    }
    out.flush();
    return ExitSuccess;
}

// A namespace-scope object, so 'new' is registered with its help text and RunNew during static
// initialisation.
const TCliRegistrar registrar({"new", "", Help, RunNew});

} // namespace
} // namespace linkvane::cli
