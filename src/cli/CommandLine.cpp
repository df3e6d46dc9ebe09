// The option tables of every command: parsing, usage lines, help texts and shell completion.
#include "cli/CommandLine.h"

#include "browser/ScrollMode.h"
#include "task/TaskFile.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <functional>
#include <memory>

namespace linkvane::cli {
namespace {

// A usage error found while the table reads a value: CLI11 lets it through
// to the caller of parse.
[[noreturn]] void Refuse(std::string Message) {
    throw TUsageError{std::move(Message)};
}

/// A whole number from 0 up, the whole of Text.
bool ParseCount(const std::string& Text, int& Value) {
    // from_chars fails on empty text, on a leading '+' or blank, and on a value too big for int,
    // so "", "+5", " 5" and "99999999999" all give false. "12ms" fails because end stops before
    // "ms". "-3" parses, but Value >= 0 then rejects it.
    const auto [end, ec] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    return ec == std::errc() && end == Text.data() + Text.size() && Value >= 0;
}

/// What every command's table has: -h and --help, and the last value of an
/// option given twice counting.
void PrepareTable(CLI::App& App) {
    // Applied to the options declared after this call. With "--engine static --engine browser",
    // Engine ends as browser. --set and --sitemap replace this with TakeAll, which is also what
    // marks an option Repeatable in CommandOptions.
    App.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    App.set_help_flag("-h,--help", "shows this help");
}

// A table bound to nothing yet. Each Parse* function makes one, declares its options against the
// caller's record, and drops it after parsing, so the table never outlives that record.
std::unique_ptr<CLI::App> NewTable(const std::string& Command) {
    auto app = std::make_unique<CLI::App>("", Command);
    PrepareTable(*app);
    return app;
}

/// A value option whose value Take gets as it is read, in the order of the
/// command line.
CLI::Option* AddValue(CLI::App& App, const std::string& Names, const std::string& Value,
                      const std::string& Text, std::function<void(const std::string&)> Take) {
    // trigger_on_parse makes CLI11 call Take at each occurrence as it is read, not once after the
    // whole line. Options that append to Settings therefore record every occurrence, in
    // command-line order.
    return App.add_option_function<std::string>(Names, std::move(Take), Text)
        ->type_name(Value)
        ->trigger_on_parse();
}

CLI::Option* AddValue(CLI::App& App, const std::string& Names, const std::string& Value,
                      const std::string& Text, std::string& Target) {
    // Target is captured by reference, so it must outlive the table that holds this option.
    return AddValue(App, Names, Value, Text, [&Target](const std::string& V) { Target = V; });
}

// The options run and query share.
void AddEngine(CLI::App& App, std::string& Engine) {
    AddValue(App, "-e,--engine", "static|browser",
             "the engine that loads the pages: static (the default; no scripts run) or browser "
             "(scripts run, off screen)",
             Engine);
}

void AddNoProxy(CLI::App& App, bool& NoProxy) {
    App.add_flag("--no-proxy", NoProxy,
                 "connects to every server directly, whatever http_proxy, https_proxy and "
                 "no_proxy say");
}

void AddVerbose(CLI::App& App, bool& Verbose) {
    App.add_flag("-v,--verbose", Verbose,
                 "copies the lines the command writes to the error log to stderr (query always "
                 "does)");
}

// Builds two spellings of the same choices: one for the help value and one for the refusal
// message.
void AddFormat(CLI::App& App, std::string& Format, std::vector<std::string> Names,
               const std::string& Text) {
    std::string value;
    std::string spoken;
    for (size_t i = 0; i < Names.size(); ++i) {
        value += (i ? "|" : "") + Names[i];
        // With {"tsv", "jsonl", "csv"}: value becomes "tsv|jsonl|csv". spoken takes "" before tsv,
        // ", " before jsonl, and " or " before csv (i + 1 == 3), giving "tsv, jsonl or csv".
        spoken += (i == 0 ? "" : i + 1 == Names.size() ? " or " : ", ") + Names[i];
    }
    // Names is copied into the lambda because the vector parameter is gone once AddFormat returns.
    // Any value outside the list throws before Format is touched.
    AddValue(App, "-f,--format", value, Text, [&Format, Names, spoken](const std::string& V) {
        if (std::find(Names.begin(), Names.end(), V) == Names.end())
            Refuse("--format needs " + spoken + ": '" + V + "'");
        Format = V;
    });
}

/// Remembers the first browser-engine option given, which a run on the
/// static engine names when it refuses them.
void NoteGiven(TSettleOptions& Options, const char* Name) {
    // Only an empty FirstGiven is filled. With "--viewport 800x600 --settle-ms 0", FirstGiven
    // stays "--viewport".
    if (Options.FirstGiven.empty())
        Options.FirstGiven = Name;
}

/// The browser engine's settle waits.
void AddSettleWaits(CLI::App& App, TSettleOptions& Options) {
    const auto given = [&Options](const char* Name) { NoteGiven(Options, Name); };
    // The table is local, so each lambda below copies the name and the target pointer out of its
    // row. Neither may refer to the row after the loop.
    const struct {
        const char* Name;
        std::optional<int>* Target;
        const char* Text;
    } waits[] = {
        {"--settle-ms", &Options.SettleMs,
         "browser engine: a loaded page is read once it has had no request in flight and no "
         "change for N milliseconds (300 by default; 0 reads it the moment it has loaded), at "
         "once when nothing went on after its load; the same after a click"},
        {"--settle-max-ms", &Options.SettleMaxMs,
         "browser engine: a page that keeps changing is read N milliseconds after its load "
         "(10000 by default)"},
        {"--settle-timer-ms", &Options.SettleTimerMs,
         "browser engine: timers of page scripts due within N milliseconds are waited for "
         "(1000 by default)"},
    };
    for (const auto& wait : waits) {
        AddValue(
            App, wait.Name, "N", wait.Text,
            [given, name = std::string(wait.Name), target = wait.Target](const std::string& V) {
                int ms = 0;
                if (!ParseCount(V, ms))
                    Refuse(name + " needs a whole number of milliseconds: '" + V + "'");
                *target = ms;
                // NoteGiven is called only after the value passed, so a refused value never counts
                // as a given browser option.
                given(name.c_str());
            });
    }
}

/// The browser engine's page options beside its waits.
void AddPageOptions(CLI::App& App, TSettleOptions& Options) {
    const auto given = [&Options](const char* Name) { NoteGiven(Options, Name); };
    AddValue(App, "--render-ahead", "N",
             "browser engine: a run loads N coming pages at once, each settling in a page of its "
             "own, while the page shown is read (3 by default; 0 loads one page at a time)",
             [&Options, given](const std::string& V) {
                 int pages = 0;
                 // Zero passes here; the help text gives it the meaning of loading one page at a
                 // time.
                 if (!ParseCount(V, pages))
                     Refuse("--render-ahead needs a whole number of pages: '" + V + "'");
                 Options.RenderAhead = pages;
                 given("--render-ahead");
             });
    AddValue(App, "--viewport", "WxH",
             "browser engine: the page's size in CSS pixels (1366x768 by default)",
             [&Options, given](const std::string& V) {
                 // The first x or X splits the value. "1366x768" gives x = 4, width 1366 and
                 // height 768. "x768" fails because the width text is empty, and "0x768" fails on
                 // the zero check.
                 const size_t x = V.find_first_of("xX");
                 int width = 0;
                 int height = 0;
                 // "1366x768x2" fails because "768x2" is not a whole count.
                 if (x == std::string::npos || !ParseCount(V.substr(0, x), width) ||
                     !ParseCount(V.substr(x + 1), height) || width == 0 || height == 0)
                     Refuse("--viewport needs a width and a height in pixels, as 1366x768: '" + V +
                            "'");
                 Options.Viewport = std::pair{width, height};
                 given("--viewport");
             });
    AddValue(App, "--scroll", "MODE",
             "browser engine: which pages are scrolled before they are read, so that content "
             "loaded on scrolling arrives: auto (the default: pages that react to scrolling), "
             "always (every page taller than its window) or never; a task's Scroll key wins",
             [&Options, given](const std::string& V) {
                 // ParseScrollMode's result is stored before it is tested, so an unknown mode
                 // leaves Scroll empty and throws.
                 Options.Scroll = ParseScrollMode(V);
                 if (!Options.Scroll)
                     Refuse("--scroll needs always, auto or never: '" + V + "'");
                 given("--scroll");
             });
    // A switch with no value. It only sets NoScroll and leaves Scroll as it is, so any choice
    // between the two is made where the settle record is read.
    App.add_flag_callback(
           "--no-scroll",
           [&Options, given] {
               Options.NoScroll = true;
               given("--no-scroll");
           },
           "browser engine: --scroll never")
        ->trigger_on_parse();
}

void AddSettleOptions(CLI::App& App, TSettleOptions& Options) {
    AddSettleWaits(App, Options);
    AddPageOptions(App, Options);
}

/// --set KEY=VALUE, any number of times.
void AddSetOption(CLI::App& App, TRunArgs& Args) {
    AddValue(App, "-s,--set", "KEY=VALUE",
             "changes one task file key after loading, as if the file held that value; may be "
             "given more than once; with a batch list it applies to every task. The two "
             "connection files are Input.DBConnectionFileName and Output.DBConnectionFileName; "
             "Options keys reach the page waits.",
             [&Args](const std::string& V) {
                 // When there is no '=', eq is npos and key stays null, so the substr calls below
                 // only run with a real '='. "A=b=c" gives key "A" and value "b=c", because find
                 // stops at the first '='.
                 const auto eq = V.find('=');
                 const TTaskKey* key =
                     eq == std::string::npos ? nullptr : FindTaskKey(V.substr(0, eq));
                 if (!key)
                     Refuse("--set needs KEY=VALUE with a task file key (use "
                            "Input.DBConnectionFileName or Output.DBConnectionFileName for the "
                            "two connection files): '" +
                            V + "'");
                 // The key as written: FindTaskKey tells the two connection
                 // files apart by their prefix.
                 Args.Settings.push_back({"--set", V.substr(0, eq), V.substr(eq + 1)});
             })
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

/// The options that set one task key each.
void AddKeyOptions(CLI::App& App, TRunArgs& Args) {
    // Each row turns an option into a task key setting. The key is the third field, and the help
    // text is the fourth.
    const struct {
        const char* Names;
        const char* Value;
        const char* Key;
        const char* Text;
    } keyOptions[] = {
        {"--urls", "FILE|-", "URLMidListFileName",
         "the URL list file, the task key URLMidListFileName (- reads the list from stdin). With "
         "--urls the task file may be left out: the task is then the template task "
         "(Template/NewTask.lvt, or the defaults of every key where it is missing) with the keys "
         "that options set, MinRepeatTimes 0, relative names counting from the current folder, "
         "and its results on stdout unless -o names a file."},
        {"--select", "PATH", "LinkCollectionNodePath",
         "the NodePath (or css:SELECTOR) of the links to collect (LinkCollectionNodePath)"},
        {"--relative", "PATH", "LinkRelativeNodePath",
         "the NodePath (or css:SELECTOR) from each element --select finds to the element whose "
         "address and text are taken (LinkRelativeNodePath); the extra data's path is the key "
         "ExtraDataRelativeNodePath (--set)"},
        {"--next", "PATH", "NextPageNodePath",
         "the NodePath (or css:SELECTOR) of the next-page link (NextPageNodePath)"},
        {"--mask", "MASK", "LinkURL_Pattern", "the mask links must match (LinkURL_Pattern)"},
        {"--user-agent", "TEXT", "UserAgent",
         "the User-Agent of the static engine's requests, robots.txt's included, whose product "
         "token robots.txt is matched with (the key UserAgent)"},
        {"-o,--output", "FILE|-", "OutputTextFileName",
         "the result file (OutputTextFileName; - for stdout), written as text (OutputType 1); "
         "the links are appended to a file that exists. Without -f the name's extension "
         "chooses the format: .jsonl or .ndjson JSON Lines, .csv CSV, .tsv LinkURL TAB LinkText, "
         ".txt (or none) the task's own layout; another extension is refused"},
        {"-O,--overwrite", "FILE|-", "OutputTextFileName",
         "as -o, but a file that exists is emptied first"},
    };
    for (const auto& option : keyOptions) {
        const std::string names = option.Names;
        // The long name identifies the option in Settings. "-o,--output" gives "--output", and a
        // row without a short name starts at position 0.
        const std::string longName = names.substr(names.find("--"));
        AddValue(App, names, option.Value, option.Text,
                 [&Args, longName, key = std::string(option.Key)](const std::string& V) {
                     // -o and -O both set Output, and Overwrite follows whichever came last. "-O a
                     // -o b" leaves Output "b" with Overwrite false. Both still push their setting
                     // for the same key, in order.
                     if (longName == "--output" || longName == "--overwrite") {
                         Args.Output = V;
                         Args.Overwrite = longName == "--overwrite";
                     }
                     Args.Settings.push_back({longName, key, V});
                 });
    }
}

/// --sitemap URL, any number of times, and --canonical-urls.
void AddSitemapOptions(CLI::App& App, TRunArgs& Args) {
    AddValue(App, "--sitemap", "URL|robots",
             "visits the pages of a sitemap too (XML, sitemap index, .xml.gz or text; robots: the "
             "Sitemap lines of the robots.txt of the start page's host): a link table gets them "
             "as rows of level 0 that it does not hold yet, a list run visits them after its "
             "list, or alone without --urls. May be given more than once (the key SitemapURL)",
             [&Args](const std::string& V) {
                 // Further --sitemap values join the first setting, separated by a blank.
                 // "--sitemap a --sitemap robots" leaves one setting with value "a robots", so
                 // HasSitemap sees it once.
                 for (TKeySetting& setting : Args.Settings) {
                     if (setting.Option == "--sitemap") {
                         setting.Value += " " + V;
                         return;
                     }
                 }
                 Args.Settings.push_back({"--sitemap", "SitemapURL", V});
             })
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    // A switch that appends a fixed YES setting each time it is given.
    App.add_flag_callback(
           "--canonical-urls",
           [&Args] {
               Args.Settings.push_back({"--canonical-urls", "CanonicalURLs", "YES"});
           },
           "stores every address in canonical form (no fragment, no default port, host in lower "
           "case, without utm_*, gclid, fbclid and the parameters of the key "
           "CanonicalDropParams), and a link table each address once (the key CanonicalURLs)")
        ->trigger_on_parse();
}

// The order of these declarations is the order of options in help, synopsis and completion,
// because CommandOptions walks the table in declaration order.
void DeclareRun(CLI::App& App, TRunArgs& Args) {
    AddEngine(App, Args.Engine);
    AddSetOption(App, Args);
    AddKeyOptions(App, Args);
    AddSitemapOptions(App, Args);
    AddFormat(App, Args.Format, {"tsv", "jsonl", "csv"},
              "the layout of the result file: LinkURL TAB LinkText (LayoutType 3), JSON Lines "
              "(7) or CSV (8)");
    App.add_flag_callback(
           "--skip-error-pages",
           [&Args] {
               Args.Settings.push_back({"--skip-error-pages", "SkipErrorPages", "YES"});
           },
           "stores nothing from a page that answered with an HTTP error status, 4xx or 5xx (the "
           "key SkipErrorPages); a run with --urls and no task file does so unless --set "
           "SkipErrorPages=NO is given")
        ->trigger_on_parse();
    // These plain flags are bound straight to fields and need no callback. The last occurrence
    // decides the field's value.
    App.add_flag("-q,--quiet", Args.Quiet, "leaves out the progress and the summary");
    AddVerbose(App, Args.Verbose);
    AddNoProxy(App, Args.NoProxy);
    App.add_flag("--resume", Args.Resume,
                 "goes on with the interrupted run of the task (killed, stopped or ended by an "
                 "error) from the first entry it did not store whole, after cutting the result "
                 "files back to what it recorded (and deleting the link-table rows of that "
                 "entry), so every page is written exactly once; refused when there is none, or "
                 "when the list file, the task, a result file or those rows changed since. Without "
                 "it a run over a task with an interrupted run says so and starts "
                 "over. A batch list goes on from the task it was in");
    App.add_flag("--wait", Args.Wait,
                 "waits for another run of the same task (which holds its journal) to end, "
                 "instead of refusing to start while it runs");
    // --failed and --cut-list append a setting on each occurrence like the key options. Their
    // value is passed on as written.
    AddValue(App, "--failed", "FILE",
             "appends each entry that could not be loaded (after its retries) to FILE as the list "
             "file holds it, so that FILE works as the task's URL list (the key "
             "FailedListFileName)",
             [&Args](const std::string& V) {
                 Args.Settings.push_back({"--failed", "FailedListFileName", V});
             });
    AddValue(App, "--cut-list", "FILE",
             "appends each entry whose page was cut off (stored as far as it came, and so not "
             "in the --failed list) to FILE as the list file holds it (the key "
             "CutListFileName)",
             [&Args](const std::string& V) {
                 Args.Settings.push_back({"--cut-list", "CutListFileName", V});
             });
    AddSettleOptions(App, Args.Settle);
    // The operand is optional here. ParseRunArgs later requires a TASK, --urls or --sitemap.
    App.add_option("TASK", Args.File)->type_name("TASK.lvt|LIST.batch");
}

void DeclareQuery(CLI::App& App, TQueryArgs& Args) {
    AddEngine(App, Args.Engine);
    AddValue(App, "--base-url", "URL",
             "shows a local file as if it had been loaded from URL, so a saved page resolves its "
             "links as on its site, and gives a page read from stdin its address (static engine "
             "only)",
             [&Args](const std::string& V) { Args.BaseUrl = V; });
    AddValue(App, "--user-agent", "TEXT", "the User-Agent of the page's request",
             [&Args](const std::string& V) { Args.UserAgent = V; });
    AddFormat(App, Args.Format, {"tsv", "jsonl", "csv"},
              "jsonl prints one JSON object per selected element instead, with position, url and "
              "text (not escaped: JSON quotes them); csv prints a header line and one CSV record "
              "(RFC 4180) per element with the same fields");
    AddNoProxy(App, Args.NoProxy);
    AddVerbose(App, Args.Verbose);
    AddValue(App, "--page-memory", "MB",
             "the memory a page may take, its body, frames and document together (1024 by "
             "default); a page that needs more is listed as far as it came, with \"Page cut off "
             "after MB MB: URL\" on stderr and exit status 3",
             [&Args](const std::string& V) {
                 int mb = 0;
                 // ParseCount already refuses negatives; mb < 1 also refuses 0.
                 if (!ParseCount(V, mb) || mb < 1)
                     Refuse("--page-memory needs a whole number of megabytes from 1: '" + V + "'");
                 Args.PageMemoryMB = mb;
             });
    AddSettleOptions(App, Args.Settle);
    // Both operands are required, so CLI11 reports a missing PAGE or NODEPATH as a parse error.
    // ParseWith turns it into a usage error.
    App.add_option("PAGE", Args.Page)->type_name("PAGE|-")->required();
    App.add_option("NODEPATH", Args.NodePath)->type_name("NODEPATH")->required();
}

void DeclareQueue(CLI::App& App, TQueueArgs& Args) {
    App.add_flag("--json", Args.Json, "prints the status as one JSON object instead");
    App.add_option("TASK", Args.File)->type_name("TASK.lvt")->required();
}

void DeclareOperand(CLI::App& App, TOperandArgs& Args) {
    // check takes a NodePath. Every other command declared through here, such as show and new,
    // takes a task file.
    const bool path = App.get_name() == "check";
    App.add_option(path ? "NODEPATH" : "TASK", Args.Operand)
        ->type_name(path ? "NODEPATH" : "TASK.lvt")
        ->required();
}

/// Command's table, its options bound to a throwaway record: for what the
/// table says of itself. Nothing for a command without one.
std::unique_ptr<CLI::App> DescribedTable(const std::string& Command) {
    if (!HasOptionTable(Command))
        return nullptr;
    // Holds one record of each kind, so any command's options have something to bind to. Only the
    // record matching Command is used.
    struct TBound {
        TRunArgs Run;
        TQueryArgs Query;
        TOperandArgs Operand;
        TQueueArgs Queue;
    };
    // The table refers to the record; both live as long as the table.
    struct TTable final : CLI::App {
        using CLI::App::App;
        TBound Bound;
    };
    // Bound is a member of the table object, so the references the callbacks hold are released
    // together with the table.
    auto app = std::make_unique<TTable>("", Command);
    PrepareTable(*app);
    if (Command == "run")
        DeclareRun(*app, app->Bound.Run);
    else if (Command == "query")
        DeclareQuery(*app, app->Bound.Query);
    else if (Command == "queue")
        DeclareQueue(*app, app->Bound.Queue);
    else
        DeclareOperand(*app, app->Bound.Operand);
    return app;
}

/// The name the user wrote for the value option that ended the command line.
std::string SpellingOfLast(const std::vector<std::string>& Args) {
    // Reads Args.back(), so Args must not be empty. "--engine=x" gives "--engine", and "-qo" gives
    // "-o". A lone "-" or a one-letter word comes back unchanged.
    const std::string& last = Args.back();
    if (last.rfind("--", 0) == 0)
        return last.substr(0, last.find('='));
    // A cluster of short options ("-qo"): the value was the last one's.
    return last.size() > 1 ? std::string{'-', last.back()} : last;
}

/// Reads Args with Table, translating its refusals into usage errors.
std::optional<TUsageError> ParseWith(CLI::App& Table, const std::vector<std::string>& Args) {
    // CLI11 reads the arguments from the back; "--name=" gives an empty value
    // (CLI11 alone would take the next argument as the value).
    std::vector<std::string> words;
    bool optionsDone = false;
    for (const std::string& a : Args) {
        optionsDone = optionsDone || a == "--";
        // Only words before "--" are rewritten, and only ones of at least "--a=". "--engine="
        // becomes "--engine" followed by an empty word, while "--=" and operands after "--" pass
        // unchanged.
        if (!optionsDone && a.size() > 3 && a.rfind("--", 0) == 0 && a.back() == '=') {
            words.push_back(a.substr(0, a.size() - 1));
            words.emplace_back();
        } else {
            words.push_back(a);
        }
    }
    // CLI11's vector form of parse consumes from the end, so the words are handed over back to
    // front.
    std::reverse(words.begin(), words.end());
    try {
        // Callbacks run during this call, so Refuse's TUsageError comes out of parse itself. That
        // is why it is caught first.
        Table.parse(words);
    } catch (const TUsageError& e) {
        // ArgumentMismatch derives from ParseError, so its handler must come before the general
        // one or it would never be reached.
        return e;
    } catch (const CLI::ArgumentMismatch& e) {
        // Most often a value option that ends the line.
        const std::string last = SpellingOfLast(Args);
        const CLI::Option* option = Table.get_option_no_throw(last);
        // A positive maximum type size means the option takes a value. Flags report 0, so a
        // mismatch on a flag falls through to CLI11's own message.
        if (option && option->get_type_size_max() > 0)
            return TUsageError{"'" + last + "' needs a value"};
        return TUsageError{e.what()};
    } catch (const CLI::ParseError& e) {
        // An unknown option is what went wrong first, even where CLI11 finds
        // an operand missing before it looks at what is left over.
        bool operands = false;
        std::string extra;
        // remaining() holds what CLI11 left unused. A word starting with '-' before "--" is taken
        // as an unknown option. "--bogus=1" is reported as "--bogus", and a lone "-" is not an
        // option.
        for (const std::string& a : Table.remaining()) {
            if (a == "--") {
                operands = true;
            } else if (!operands && a.size() > 1 && a[0] == '-') {
                return TUsageError{"unknown option '" + a.substr(0, a.find('=')) + "'"};
            } else if (extra.empty()) {
                extra = a;
            }
        }
        // Only the first leftover operand is named. If the error was not about extras, CLI11's own
        // message is kept.
        if (dynamic_cast<const CLI::ExtrasError*>(&e) && !extra.empty())
            return TUsageError{"unexpected argument '" + extra + "'"};
        return TUsageError{e.what()};
    }
    return std::nullopt;
}

/// Text wrapped at 78 columns, each line indented by Indent blanks.
std::string Wrapped(const std::string& Text, size_t Indent) {
    // Words are split on single blanks and never broken, so a word longer than the room left stays
    // alone on an over-long line. With Indent 6, a line of text holds at most 72 characters.
    constexpr size_t Width = 78;
    std::string out;
    std::string line;
    size_t at = 0;
    while (at < Text.size()) {
        const size_t end = std::min(Text.find(' ', at), Text.size());
        const std::string word = Text.substr(at, end - at);
        // The 1 is the blank before the word. At Indent 6, a line of 68 characters takes a
        // 3-letter word (6 + 68 + 1 + 3 = 78) but not a 4-letter one.
        if (!line.empty() && Indent + line.size() + 1 + word.size() > Width) {
            out += std::string(Indent, ' ') + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        // Steps past the blank. For the last word end equals Text.size(), so at passes the end and
        // the loop stops.
        at = end + 1;
    }
    if (!line.empty())
        out += std::string(Indent, ' ') + line + "\n";
    return out;
}

/// An option's names with its value: "-e static|browser, --engine static|browser".
std::string NamesLine(const TOptionInfo& Option) {
    std::string line;
    for (const std::string& name : Option.Names) {
        line += (line.empty() ? "" : ", ") + name;
        if (!Option.Value.empty())
            line += " " + Option.Value;
    }
    return line;
}

/// What a value of the option is completed with: "file" for file names,
/// the choices of a value written a|b|c, "" for a value of the user's own;
/// nothing for a switch.
std::optional<std::vector<std::string>> ValueCompletion(const TOptionInfo& Option) {
    // An empty Value marks a switch, because CommandOptions fills it only for options that take a
    // value.
    if (Option.Value.empty())
        return std::nullopt;
    // "FILE|-" begins with FILE, so --urls, -o and -O complete file names.
    if (Option.Value.rfind("FILE", 0) == 0)
        return std::vector<std::string>{"file"};
    // A list in lower case is a set of literal choices. "static|browser" gives {static, browser},
    // while "URL|robots" and "WxH" contain capitals and name a value of the user's own.
    const bool lower = std::none_of(Option.Value.begin(), Option.Value.end(),
                                    [](char c) { return c >= 'A' && c <= 'Z'; });
    if (lower && Option.Value.find('|') != std::string::npos) {
        std::vector<std::string> choices;
        // The bound is <= so the last choice is taken when find returns npos. end then becomes
        // size, and at = size + 1 ends the loop.
        for (size_t at = 0; at <= Option.Value.size();) {
            const size_t end = std::min(Option.Value.find('|', at), Option.Value.size());
            choices.push_back(Option.Value.substr(at, end - at));
            at = end + 1;
        }
        return choices;
    }
    return std::vector<std::string>{};
}

std::string Joined(const std::vector<std::string>& Words, const std::string& Between = " ") {
    std::string out;
    for (const std::string& w : Words)
        out += (out.empty() ? "" : Between) + w;
    return out;
}

// The first word completes to the command names. After that, a value is completed when the
// previous word is an option that takes one; otherwise options are offered when the word starts
// with '-', and file names when it does not.
std::string BashScript(const std::vector<std::string>& Commands) {
    const std::string names = Joined(Commands);
    std::string out = "# bash completion for linkvane-cli, made from its option tables.\n"
                      "_linkvane_cli() {\n"
                      "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
                      "    COMPREPLY=()\n"
                      "    if [[ $COMP_CWORD -eq 1 ]]; then\n"
                      "        COMPREPLY=($(compgen -W \"" +
                      names +
                      " --help --version\" -- \"$cur\"))\n"
                      "        return\n"
                      "    fi\n"
                      "    local opts=\n"
                      "    case ${COMP_WORDS[1]} in\n";
    // A command without a table gets the command names, because help is the command that takes
    // one.
    for (const std::string& command : Commands) {
        if (!HasOptionTable(command)) {
            // help COMMAND
            out += "    " + command + ")\n        COMPREPLY=($(compgen -W \"" + names +
                   "\" -- \"$cur\"))\n        return ;;\n";
            continue;
        }
        const std::vector<TOptionInfo> options = CommandOptions(command);
        std::vector<std::string> all;
        for (const TOptionInfo& o : options)
            all.insert(all.end(), o.Names.begin(), o.Names.end());
        out +=
            "    " + command + ")\n        opts=\"" + Joined(all) + "\"\n        case $prev in\n";
        for (const TOptionInfo& o : options) {
            const auto values = ValueCompletion(o);
            if (!values)
                continue;
            // ':' is bash's no-op, so such an option returns with no reply rather than falling
            // through to options or files.
            std::string reply = ":"; // a value of the user's own: nothing to offer
            if (*values == std::vector<std::string>{"file"})
                reply = "COMPREPLY=($(compgen -f -- \"$cur\"))";
            else if (!values->empty())
                reply = "COMPREPLY=($(compgen -W \"" + Joined(*values) + "\" -- \"$cur\"))";
            // All names of one option share one case pattern, such as "-e|--engine) …".
            out += "        " + Joined(o.Names, "|") + ") " + reply + "; return ;;\n";
        }
        out += "        esac ;;\n";
    }
    out += "    esac\n"
           "    if [[ $cur == -* ]]; then\n"
           "        COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\"))\n"
           "    else\n"
           "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
           "    fi\n"
           "}\n"
           "complete -o filenames -F _linkvane_cli linkvane-cli\n";
    return out;
}

/// Text inside a single-quoted zsh _arguments description.
std::string ZshQuoted(const std::string& Text) {
    // Inside single quotes, a quote is written by closing, escaping and reopening. Backslash,
    // brackets and colon are escaped because _arguments reads them as parts of the spec.
    std::string out;
    for (const char c : Text) {
        if (c == '\'')
            out += "'\\''";
        else if (c == '\\' || c == '[' || c == ']' || c == ':')
            out += std::string{'\\', c};
        else
            out += c;
    }
    return out;
}

std::string ZshScript(const std::vector<std::string>& Commands) {
    std::string out = "#compdef linkvane-cli\n"
                      "# zsh completion for linkvane-cli, made from its option tables.\n"
                      "_linkvane_cli() {\n"
                      "    local -a commands=(" +
                      Joined(Commands) +
                      ")\n"
                      "    if (( CURRENT == 2 )); then\n"
                      "        _describe command commands\n"
                      "        return\n"
                      "    fi\n"
                      "    case $words[2] in\n";
    for (const std::string& command : Commands) {
        if (!HasOptionTable(command)) {
            out += "    " + command + ") _describe command commands ;;\n";
            continue;
        }
        out += "    " + command + ") _arguments \\\n";
        for (const TOptionInfo& o : CommandOptions(command)) {
            // The first clause of the text is enough for a menu.
            std::string text = o.Text.substr(0, o.Text.find_first_of(";("));
            // Cuts off trailing blanks. "the engine that loads the pages: static (the default…"
            // becomes "the engine that loads the pages: static", and ZshQuoted then escapes its
            // colon.
            text.erase(text.find_last_not_of(' ') + 1);
            text = ZshQuoted(text);
            std::string action;
            // A switch gets no action, a file value gets _files, a choice list gets its words, and
            // a free value gets a bare message.
            if (const auto values = ValueCompletion(o)) {
                if (*values == std::vector<std::string>{"file"})
                    action = ":file:_files";
                else if (!values->empty())
                    action = ":value:(" + Joined(*values) + ")";
                else
                    action = ":value: ";
            }
            // Each name gets its own spec, so -e and --engine are offered separately with the same
            // text.
            for (const std::string& name : o.Names)
                out += "        '" + name + "[" + text + "]" + action + "' \\\n";
        }
        // Operands complete as file names, any number of them.
        out += "        '*:file:_files' ;;\n";
    }
    out += "    esac\n"
           "}\n"
           "_linkvane_cli \"$@\"\n";
    return out;
}

} // namespace

// Detected through Settings, because --urls writes only a setting and no field of its own.
bool TRunArgs::HasUrls() const {
    return std::any_of(Settings.begin(), Settings.end(),
                       [](const TKeySetting& S) { return S.Option == "--urls"; });
}

bool TRunArgs::HasSitemap() const {
    return std::any_of(Settings.begin(), Settings.end(),
                       [](const TKeySetting& S) { return S.Option == "--sitemap"; });
}

// The commands with an option table: ParseOperandArgs and DescribedTable treat every one other
// than run, query and queue as taking a single operand.
bool HasOptionTable(const std::string& Command) {
    return Command == "run" || Command == "query" || Command == "check" || Command == "show" ||
           Command == "new" || Command == "queue";
}

std::optional<TUsageError> ParseRunArgs(const std::vector<std::string>& Args, TRunArgs& Out) {
    const auto table = NewTable("run");
    DeclareRun(*table, Out);
    if (auto error = ParseWith(*table, Args))
        return error;
    // These checks run only after a parse with no error, and the first one that fails is returned.
    if (Out.File.empty() && !Out.HasUrls() && !Out.HasSitemap())
        return TUsageError{"a task file, a batch list, --urls or --sitemap is needed"};
    if (Out.Overwrite && Out.Resume)
        return TUsageError{"--overwrite and --resume exclude each other"};
    // Skipped for stdout and whenever -f was given. Otherwise the extension must name a known
    // format, so "-o out.xml" is refused.
    if (Out.Output && *Out.Output != "-" && Out.Format.empty() &&
        FormatOfFileName(*Out.Output).empty())
        return TUsageError{"the format of '" + *Out.Output +
                           "' is not known by its extension (.jsonl, .ndjson, .csv, .tsv or "
                           ".txt): give -f"};
    return std::nullopt;
}

std::optional<TUsageError> ParseQueryArgs(const std::vector<std::string>& Args, TQueryArgs& Out) {
    const auto table = NewTable("query");
    DeclareQuery(*table, Out);
    return ParseWith(*table, Args);
}

std::optional<TUsageError> ParseQueueArgs(const std::vector<std::string>& Args, TQueueArgs& Out) {
    const auto table = NewTable("queue");
    DeclareQueue(*table, Out);
    return ParseWith(*table, Args);
}

std::optional<TUsageError> ParseOperandArgs(const std::string& Command,
                                            const std::vector<std::string>& Args,
                                            TOperandArgs& Out) {
    const auto table = NewTable(Command);
    DeclareOperand(*table, Out);
    return ParseWith(*table, Args);
}

bool AsksForHelp(const std::string& Command, const std::vector<std::string>& Args) {
    const auto table = DescribedTable(Command);
    if (!table)
        return false;
    const CLI::Option* help = table->get_help_ptr();
    for (const std::string& a : Args) {
        if (a == "--")
            break;
        // An argument counts when it is one of the help option's own names. Words after "--" are
        // operands and are never looked at.
        if (a.size() > 1 && a[0] == '-' && help->check_name(a))
            return true;
    }
    return false;
}

bool CommandLineAsksForBrowserEngine(const std::vector<std::string>& Args) {
    if (Args.empty())
        return false;
    const std::vector<std::string> rest(Args.begin() + 1, Args.end());
    if (Args[0] == "run") {
        TRunArgs run;
        // A usage error yields false even when --engine browser was given, because the parse
        // result is only trusted when it succeeded.
        return !ParseRunArgs(rest, run) && run.Engine == "browser";
    }
    if (Args[0] == "query") {
        TQueryArgs query;
        return !ParseQueryArgs(rest, query) && query.Engine == "browser";
    }
    return false;
}

// The entries come in declaration order with the help option last. Each entry lists its short
// names before its long ones, so Names.back() is the long name where one exists.
std::vector<TOptionInfo> CommandOptions(const std::string& Command) {
    std::vector<TOptionInfo> options;
    const auto table = DescribedTable(Command);
    if (!table)
        return options;
    for (const CLI::Option* option : table->get_options()) {
        if (option->get_positional() || option == table->get_help_ptr())
            continue;
        TOptionInfo info;
        for (const std::string& name : option->get_snames())
            info.Names.push_back("-" + name);
        for (const std::string& name : option->get_lnames())
            info.Names.push_back("--" + name);
        // Flags keep an empty Value, which the help, synopsis and completion code all read as "a
        // switch".
        if (option->get_type_size_max() > 0)
            info.Value = option->get_type_name();
        info.Text = option->get_description();
        info.Repeatable = option->get_multi_option_policy() == CLI::MultiOptionPolicy::TakeAll;
        options.push_back(std::move(info));
    }
    const CLI::Option* help = table->get_help_ptr();
    // The help entry is added by hand, because the loop skipped it so that it always comes last.
    options.push_back({{"-h", "--help"}, "", help->get_description(), false});
    return options;
}

std::string CommandSynopsis(const std::string& Command) {
    const auto table = DescribedTable(Command);
    if (!table)
        return Command;
    std::string line = Command;
    for (const TOptionInfo& option : CommandOptions(Command)) {
        // Recognizes the help entry appended by CommandOptions, leaving it out of the synopsis.
        if (option.Names.back() == "--help")
            continue;
        // An option given any number of times gets "...", as in "[--set KEY=VALUE]...".
        line += " [" + option.Names.back() + (option.Value.empty() ? "" : " " + option.Value) +
                "]" + (option.Repeatable ? "..." : "");
    }
    for (const CLI::Option* operand : table->get_options()) {
        if (!operand->get_positional())
            continue;
        const std::string name = operand->get_type_name();
        // The operand's type name stands for it: run shows "[TASK.lvt|LIST.batch]", while query
        // shows "PAGE|- NODEPATH" because both are required.
        line += operand->get_required() ? " " + name : " [" + name + "]";
    }
    return line;
}

std::string OptionsHelpText(const std::string& Command) {
    std::string text = "Options:\n";
    bool values = false;
    for (const TOptionInfo& option : CommandOptions(Command)) {
        // The names sit on a line indented 2 blanks, and the text below them wraps with an indent
        // of 6.
        text += "  " + NamesLine(option) + "\n" + Wrapped(option.Text, 6);
        values = values || !option.Value.empty();
    }
    // The note appears only when at least one listed option takes a value.
    if (values)
        text += "A long option's value may also follow an equals sign (--engine=browser).\n";
    return text;
}

std::string CompletionScript(const std::string& Shell, const std::vector<std::string>& Commands) {
    if (Shell == "bash")
        return BashScript(Commands);
    if (Shell == "zsh")
        return ZshScript(Commands);
    // Any other shell gets an empty script.
    return {};
}

} // namespace linkvane::cli
