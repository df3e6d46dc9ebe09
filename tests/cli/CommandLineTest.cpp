// Command lines read through the commands' option tables.
#include "cli/CommandLine.h"

#include <gtest/gtest.h>

namespace linkvane {
namespace {

using namespace cli;

// Lists only the settle options that were set, plus first= naming the first settle option given,
// e.g. "--viewport=800X600 --no-scroll --settle-ms 0" ends in "first=--viewport".
std::string Describe(const TSettleOptions& S) {
    std::string d;
    if (S.SettleMs)
        d += " settle-ms=" + std::to_string(*S.SettleMs);
    if (S.RenderAhead)
        d += " render-ahead=" + std::to_string(*S.RenderAhead);
    if (S.Viewport)
        d += " viewport=" + std::to_string(S.Viewport->first) + "x" +
             std::to_string(S.Viewport->second);
    if (S.Scroll)
        d += std::string(" scroll=") + ScrollModeName(*S.Scroll);
    if (S.NoScroll)
        d += " no-scroll";
    if (S.Given())
        d += " first=" + S.FirstGiven;
    return d;
}

/// What the table read from a command line, in a few words: "help", the
/// usage error, or the values that differ from the defaults.
std::string Parsed(const std::vector<std::string>& Line) {
    // Every line here starts with the command; front() on an empty line would be undefined.
    const std::string command = Line.front();
    const std::vector<std::string> args(Line.begin() + 1, Line.end());
    // Help is checked before parsing, so a line with both -h and a bad value reads as "help".
    if (AsksForHelp(command, args))
        return "help";
    std::optional<TUsageError> error;
    std::string d;
    // Defaults are left out, so only the static engine and the other defaults do not appear;
    // settings keep their order, each as Option:Key=Value.
    if (command == "run") {
        TRunArgs a;
        error = ParseRunArgs(args, a);
        d = "file=" + a.File;
        if (a.Engine != "static")
            d += " engine=" + a.Engine;
        for (const TKeySetting& s : a.Settings)
            d += " " + s.Option + ":" + s.Key + "=" + s.Value;
        if (a.Output)
            d += " output=" + *a.Output;
        if (!a.Format.empty())
            d += " format=" + a.Format;
        d += std::string(a.Quiet ? " quiet" : "") + (a.Verbose ? " verbose" : "") +
             (a.Resume ? " resume" : "") + Describe(a.Settle);
    } else if (command == "query") {
        TQueryArgs a;
        error = ParseQueryArgs(args, a);
        d = "page=" + a.Page + " path=" + a.NodePath;
        if (a.Engine != "static")
            d += " engine=" + a.Engine;
        if (a.BaseUrl)
            d += " base=" + *a.BaseUrl;
        if (a.Format != "tsv")
            d += " format=" + a.Format;
        d += std::string(a.Verbose ? " verbose" : "") + Describe(a.Settle);
    } else {
        TOperandArgs a;
        error = ParseOperandArgs(command, args, a);
        d = a.Operand;
    }
    // A usage error replaces whatever was read, so a case states either the error or the values,
    // never both.
    return error ? "error: " + error->Message : d;
}

TEST(CommandLineTest, LinesReadThroughTheTables) {
    const struct {
        std::vector<std::string> line;
        std::string parsed;
    } cases[] = {
        {{"run", "t.lvt"}, "file=t.lvt"},
        {{"run", "t.lvt", "-q", "--verbose", "--resume"}, "file=t.lvt quiet verbose resume"},
        {{"run", "-qv", "t.lvt"}, "file=t.lvt quiet verbose"},
        // --set repeated, in every spelling, keeps the order given among
        // the options that set one key each.
        {{"run", "-s", "MinRepeatTimes=0", "--set=LayoutType=2", "-o", "a.txt", "-sLayoutType=7",
          "--set", "URLMidListFileName=x=y", "t.lvt"},
         "file=t.lvt --set:MinRepeatTimes=0 --set:LayoutType=2 --output:OutputTextFileName=a.txt "
         "--set:LayoutType=7 --set:URLMidListFileName=x=y output=a.txt"},
        {{"run", "--set", "Input.DBConnectionFileName=in.udl", "t.lvt"},
         "file=t.lvt --set:Input.DBConnectionFileName=in.udl"},
        // A value is the next argument whatever it looks like.
        {{"run", "--urls", "-", "-o", "-", "-f", "jsonl"},
         "file= --urls:URLMidListFileName=- --output:OutputTextFileName=- output=- format=jsonl"},
        {{"run", "--failed", "--quiet", "t.lvt"}, "file=t.lvt --failed:FailedListFileName=--quiet"},
        {{"run", "-e", "browser", "--engine=static", "t.lvt"}, "file=t.lvt"},
        {{"run", "--engine=", "t.lvt"}, "file=t.lvt engine="},
        {{"run", "-ebrowser", "t.lvt"}, "file=t.lvt engine=browser"},
        {{"run", "-", "--select", ".A", "--mask=*.pdf"},
         "file=- --select:LinkCollectionNodePath=.A --mask:LinkURL_Pattern=*.pdf"},
        {{"run", "--viewport=800X600", "--no-scroll", "--settle-ms", "0", "t.lvt"},
         "file=t.lvt settle-ms=0 viewport=800x600 no-scroll first=--viewport"},
        {{"query", "--scroll", "ALWAYS", "p.html", ".A"},
         "page=p.html path=.A scroll=always first=--scroll"},
        {{"run", "--scroll=sometimes", "t.lvt"},
         "error: --scroll needs always, auto or never: 'sometimes'"},
        // After "--" every argument is an operand.
        {{"run", "--", "-h"}, "file=-h"},
        {{"run", "--", "a.lvt", "b.lvt"}, "error: unexpected argument 'b.lvt'"},
        {{"run", "a.lvt", "b.lvt"}, "error: unexpected argument 'b.lvt'"},
        {{"run", "-q"}, "error: a task file, a batch list, --urls or --sitemap is needed"},
        {{"run", "t.lvt", "--frobnicate"}, "error: unknown option '--frobnicate'"},
        {{"run", "--frobnicate=1", "t.lvt"}, "error: unknown option '--frobnicate'"},
        {{"run", "-x", "t.lvt"}, "error: unknown option '-x'"},
        {{"run", "t.lvt", "-o"}, "error: '-o' needs a value"},
        {{"run", "t.lvt", "--output"}, "error: '--output' needs a value"},
        {{"run", "t.lvt", "-qs"}, "error: '-s' needs a value"},
        {{"run", "-s", "NoSuchKey=1", "t.lvt"},
         "error: --set needs KEY=VALUE with a task file key (use Input.DBConnectionFileName or "
         "Output.DBConnectionFileName for the two connection files): 'NoSuchKey=1'"},
        {{"run", "--set", "LayoutType", "t.lvt"},
         "error: --set needs KEY=VALUE with a task file "
         "key (use Input.DBConnectionFileName or "
         "Output.DBConnectionFileName for the two "
         "connection files): 'LayoutType'"},
        {{"run", "-f", "xml", "t.lvt"}, "error: --format needs tsv, jsonl or csv: 'xml'"},
        {{"run", "--settle-ms", "-1", "t.lvt"},
         "error: --settle-ms needs a whole number of milliseconds: '-1'"},
        {{"run", "--render-ahead=0", "t.lvt"}, "file=t.lvt render-ahead=0 first=--render-ahead"},
        {{"run", "--render-ahead", "many", "t.lvt"},
         "error: --render-ahead needs a whole number of pages: 'many'"},
        {{"run", "--quiet=maybe", "t.lvt"}, "error: Could not convert: --quiet = maybe"},
        {{"query", "-", "A"}, "page=- path=A"},
        {{"query", "--base-url=http://h/", "-f", "jsonl", "-v", "p.html", ".A"},
         "page=p.html path=.A base=http://h/ format=jsonl verbose"},
        {{"query", "p.html", ".A", "--settle-ms=5", "-e", "browser"},
         "page=p.html path=.A engine=browser settle-ms=5 first=--settle-ms"},
        {{"query", "--", "-h", "A"}, "page=-h path=A"},
        {{"query", "p.html"}, "error: NODEPATH is required"},
        {{"query"}, "error: PAGE is required"},
        {{"query", "p.html", "A", "B"}, "error: unexpected argument 'B'"},
        {{"query", "-f", "csv", "p.html", "A"}, "page=p.html path=A format=csv"},
        {{"query", "-f", "xml", "p.html", "A"}, "error: --format needs tsv, jsonl or csv: 'xml'"},
        {{"query", "--resume", "p.html", "A"}, "error: unknown option '--resume'"},
        {{"check", ".A[1]"}, ".A[1]"},
        {{"check"}, "error: NODEPATH is required"},
        {{"show", "a.lvt", "b.lvt"}, "error: unexpected argument 'b.lvt'"},
        {{"new", "-x"}, "error: unknown option '-x'"},
        {{"new", "--", "-x.lvt"}, "-x.lvt"},
        // The help option wins over anything else before "--".
        {{"run", "-f", "xml", "-h", "a", "b"}, "help"},
        {{"query", "--help"}, "help"},
        {{"check", "A", "-h"}, "help"},
        {{"check", "--", "--help"}, "--help"},
        {{"show", "-h"}, "help"},
        {{"new", "x.lvt", "--help"}, "help"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& a : c.line)
            line += " " + a;
        // The joined line labels a failing case.
        EXPECT_EQ(Parsed(c.line), c.parsed) << line;
    }
}

// Reads the whole line, command included: -e after "--", as the value of --set or -o, or under
// check does not count, and an empty line is false.
TEST(CommandLineTest, BrowserEngineAskedForAsTheTableReadsIt) {
    const struct {
        std::vector<std::string> line;
        bool browser;
    } cases[] = {
        {{"run", "--engine", "browser", "t.lvt"}, true},
        {{"query", "-ebrowser", "p.html", "A"}, true},
        {{"query", "--engine=browser", "p.html", "A"}, true},
        {{"run", "--", "-e", "browser"}, false},
        {{"run", "--set", "x", "-e", "browser"}, false},
        {{"run", "-o", "-e", "browser"}, false},
        {{"check", "-e", "browser"}, false},
        {{}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CommandLineAsksForBrowserEngine(c.line), c.browser) << c.line.size();
}

TEST(CommandLineTest, UsageLinesAndHelpComeFromTheTables) {
    EXPECT_EQ(CommandSynopsis("check"), "check NODEPATH");
    EXPECT_EQ(CommandSynopsis("new"), "new TASK.lvt");
    const std::string run = CommandSynopsis("run");
    // rfind with position 0 returning 0 is a starts-with check.
    EXPECT_EQ(run.rfind("run [--engine static|browser] [--set KEY=VALUE]... [--urls FILE|-] ", 0),
              0u)
        << run;
    EXPECT_NE(run.find(" [--quiet] [--verbose] "), std::string::npos) << run;
    EXPECT_TRUE(run.ends_with("] [TASK.lvt|LIST.batch]")) << run;
    EXPECT_TRUE(CommandSynopsis("query").ends_with("] PAGE|- NODEPATH"));
    // Every option of the table, and nothing else, is in the usage line
    // and in the help, names and value as the table has them.
    for (const std::string command : {"run", "query", "check", "show", "new"}) {
        const std::string synopsis = CommandSynopsis(command);
        const std::string help = OptionsHelpText(command);
        for (const TOptionInfo& option : CommandOptions(command)) {
            std::string names;
            for (const std::string& name : option.Names)
                names += (names.empty() ? "" : ", ") + name +
                         (option.Value.empty() ? "" : " " + option.Value);
            EXPECT_NE(help.find("\n  " + names + "\n      "), std::string::npos) << names;
            if (option.Names.back() != "--help") {
                EXPECT_NE(synopsis.find("[" + option.Names.back()), std::string::npos) << names;
            }
        }
    }
    // Text is wrapped to the width of a terminal.
    for (size_t at = 0, end; at < OptionsHelpText("run").size(); at = end + 1) {
        end = OptionsHelpText("run").find('\n', at);
        EXPECT_LE(end - at, 78u);
    }
}

} // namespace
} // namespace linkvane
