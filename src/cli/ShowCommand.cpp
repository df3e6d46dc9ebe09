// linkvane-cli show TASK.lvt: the task file that saving the loaded task writes.
#include "cli/Cli.h"
#include "cli/CommandLine.h"

#include "control/TaskFileCommands.h"
#include "support/ShowMsg.h"

#include <QFile>
#include <QTemporaryFile>

#include <memory>

namespace linkvane::cli {
namespace {

constexpr const char* Help =
    "Loads a task file and prints the task file that saving it would write\n"
    "(every key, defaults filled in). Where loading changes what the file says\n"
    "(a value cut at 2047 characters, an integer that is none), a warning goes\n"
    "to stderr. A missing file gives a message on stderr and exit status 1.\n"
    "TASK.lvt '-' reads the task file from stdin.\n";

/// The task file read from stdin, in a file of its own; nothing when stdin
/// cannot be read.
std::unique_ptr<QTemporaryFile> TaskFromStdin() {
    QFile in;
    auto copy = std::make_unique<QTemporaryFile>();
    if (!in.open(stdin, QIODevice::ReadOnly) || !copy->open() || copy->write(in.readAll()) < 0 ||
        !copy->flush())
        return nullptr;
    return copy;
}

int RunShow(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    TOperandArgs parsed;
    if (const auto error = ParseOperandArgs("show", args, parsed))
        return CommandUsageError(err, "show", error->Message);
    const TMessageHandlerScope messages(std::make_shared<TStderrMessageHandler>(err));
    std::unique_ptr<QTemporaryFile> piped;
    std::string file = parsed.Operand;
    if (file == "-") {
        piped = TaskFromStdin();
        if (!piped) {
            err << "linkvane-cli show: cannot read the task file from stdin\n";
            return 1;
        }
        file = piped->fileName().toStdString();
    }
    // Warnings about the file go to this command's stream, naming it as given.
    const std::optional<std::string> text =
        TTaskFileCommands::SavedTaskText(file, [&](std::string Message) {
            for (size_t at;
                 file != parsed.Operand && (at = Message.find(file)) != std::string::npos;)
                Message.replace(at, file.size(), parsed.Operand);
            err << Message << "\n";
        });
    if (!text) {
        err << MissingFileMessage(parsed.Operand);
        return 1;
    }
    out << *text;
    return out.good() ? 0 : 1;
}

const TCliRegistrar registrar({"show", "", Help, RunShow});

} // namespace
} // namespace linkvane::cli
