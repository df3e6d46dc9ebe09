// linkvane-cli check NODEPATH: parses a NodePath and prints its steps.
#include "cli/Cli.h"

#include "query/ExpressParse.h"
#include "support/Exception.h"

namespace linkvane::cli {
namespace {

/// One line per step: its number from 1 and the fields, TAB-separated; the
/// texts escaped so that a step is always one line.
void PrintStep(std::ostream& out, int number, const TNodePathStep& step) {
    const TSelectCondition& c = step.Condition;
    std::string name, tag, mask, argument;
    AppendEscaped(name, step.Name);
    AppendEscaped(tag, c.Tag);
    AppendEscaped(mask, c.MaskText);
    AppendEscaped(argument, c.Argument);
    out << number << "\tKind=" << NodeKindName(step.Kind) << "\tName=" << name
        << "\tIndex=" << step.Index << "\tChildrenOnly=" << (step.ChildrenOnly ? 1 : 0)
        << "\tAllMatches=" << (step.AllMatches ? 1 : 0) << "\tFunc=" << SelectFunctionName(c.Func)
        << "\tTag=" << tag << "\tMaskText=" << mask << "\tArgument=" << argument
        << "\tLeftOp=" << CompareOpName(c.LeftOp) << "\tLeftValue=" << c.LeftValue
        << "\tRightOp=" << CompareOpName(c.RightOp) << "\tRightValue=" << c.RightValue << "\n";
}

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
    TNodePath path;
    try {
        ParseNodePath(path, args[0]);
    } catch (const Exception& e) {
        err << e.what() << "\n";
        return 1;
    }
    const int count = CountSteps(path);
    for (int i = 0; i < count; ++i) {
        PrintStep(out, i + 1, path.Steps[i]);
    }
    out.flush();
    return out.good() ? 0 : 1;
}

const TCliRegistrar registrar({"check", "check NODEPATH", Help, RunCheck});

} // namespace
} // namespace linkvane::cli
