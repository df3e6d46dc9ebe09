// linkvane-cli queue TASK.lvt: the state of the task's link table as a crawl queue shared by
// workers.
#include "cli/Cli.h"
#include "cli/CommandLine.h"

#include "control/TaskFileCommands.h"
#include "support/ShowMsg.h"

namespace linkvane::cli {
namespace {

constexpr const char* Help =
    "Shows the crawl queue of a task that takes its entries from a link table:\n"
    "the rows to do and done, the rows claimed by each worker with the age of its\n"
    "oldest claim, the stale claims (older than ClaimLeaseSeconds, free to be\n"
    "taken over), the rows per host and level, and the rows added in the last\n"
    "1, 5 and 15 minutes. It only reads: run it while workers run. A task\n"
    "without a link table, or a table that cannot be read, gives a message on\n"
    "stderr and exit status 1.\n";

// Parses the options, then asks QueueStatusText for the report on parsed.File, in JSON when
// parsed.Json is set. The callback passes each warning to err, one per line.
int RunQueue(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    TQueueArgs parsed;
    if (const auto error = ParseQueueArgs(args, parsed))
        return CommandUsageError(err, "queue", error->Message);
    // Messages raised while the table is read go to err until RunQueue returns.
    const TMessageHandlerScope messages(std::make_shared<TStderrMessageHandler>(err));
    try {
        const std::optional<std::string> text = TTaskFileCommands::QueueStatusText(
            parsed.File, parsed.Json,
            [&err](const std::string& Message) { err << Message << "\n"; });
        // An empty result is reported with MissingFileMessage for the file as given, with status
        // 1.
        if (!text) {
            err << MissingFileMessage(parsed.File);
            return ExitFailure;
        }
        out << *text;
    } catch (const std::exception& e) {
        // Any std::exception thrown while reading ends with status 1, after its text prefixed with
        // the command's name.
        err << "linkvane-cli queue: " << e.what() << "\n";
        return ExitFailure;
    }
    // A failed write of the report to out turns success into status 1.
    return out.good() ? ExitSuccess : ExitFailure;
}

const TCliRegistrar registrar({"queue", "", Help, RunQueue});

} // namespace
} // namespace linkvane::cli
