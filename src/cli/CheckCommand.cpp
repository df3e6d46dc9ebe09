// linkvane-cli check NODEPATH: parses a NodePath and prints its steps.
#include "cli/Cli.h"
#include "cli/CommandLine.h"

#include "workbench/PathWorkbench.h"

namespace linkvane::cli {
namespace {

// The text `help check` and `check --help` show; the one description of the command. It documents
// the output that RunCheck copies from CheckNodePath line by line.
constexpr const char* Help =
    "Parses a NodePath expression and prints one line per step: the step\n"
    "number from 1, then Kind=, Name=, Index=, ChildrenOnly=, AllMatches=,\n"
    "Func=, Tag=, MaskText=, Argument=, LeftOp=, LeftValue=, RightOp=,\n"
    "RightValue=, separated by TAB (enumerations by name, Booleans as 0 or 1;\n"
    "Index is the stored 0-based index). A path written css:SELECTOR is a CSS\n"
    "selector: one line, 1, Kind=css and Selector= with the selector. A path\n"
    "the parser rejects gives its message on stderr and exit status 1.\n";

// A bad argument list becomes a usage error (status 2). A path the parser rejects prints its
// message on err with status 1. Otherwise each step line goes to out, and the status is 0.
int RunCheck(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    TOperandArgs parsed;
    if (const auto error = ParseOperandArgs("check", args, parsed))
        return CommandUsageError(err, "check", error->Message);
    const TNodePathCheck check = CheckNodePath(parsed.Operand);
    if (!check.Valid) {
        err << check.Message << "\n";
        return 1;
    }
    for (const std::string& line : check.StepLines)
        out << line << "\n";
    out.flush();
    // A failed write or flush on out (a full disk) turns a parsed path into status 1.
    return out.good() ? 0 : 1;
}

// Usage is empty. The usage line therefore comes from UsageOf, which uses the command's synopsis
// when HasOptionTable holds for "check".
const TCliRegistrar registrar({"check", "", Help, RunCheck});

} // namespace
} // namespace linkvane::cli
