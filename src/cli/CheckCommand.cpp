// linkvane-cli check NODEPATH: parses a NodePath and prints its steps.
#include "cli/Cli.h"

#include "query/PathWorkbench.h"

namespace linkvane::cli {
namespace {

constexpr const char* Help =
    "Parses a NodePath expression and prints one line per step: the step\n"
    "number from 1, then Kind=, Name=, Index=, ChildrenOnly=, AllMatches=,\n"
    "Func=, Tag=, MaskText=, Argument=, LeftOp=, LeftValue=, RightOp=,\n"
    "RightValue=, separated by TAB (enumerations by name, Booleans as 0 or 1;\n"
    "Index is the stored 0-based index). A path the parser rejects gives its\n"
    "message on stderr and exit status 1.\n";

int RunCheck(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() != 1) {
        err << CommandUsageLine("check");
        return 2;
    }
    const TNodePathCheck check = CheckNodePath(args[0]);
    if (!check.Valid) {
        err << check.Message << "\n";
        return 1;
    }
    for (const std::string& line : check.StepLines)
        out << line << "\n";
    out.flush();
    return out.good() ? 0 : 1;
}

const TCliRegistrar registrar({"check", "check NODEPATH", Help, RunCheck});

} // namespace
} // namespace linkvane::cli
