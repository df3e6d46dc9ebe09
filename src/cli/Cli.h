// The command registry of linkvane-cli, its exit statuses and the helpers its commands share.
#pragma once

#include "browser/ScrollMode.h"
#include "support/EscapedText.h"

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace linkvane {
class TWebBrowser;
}

namespace linkvane::cli {

/// The exit statuses of linkvane-cli.
enum TExitStatus : int {
    ExitSuccess = 0,
    ExitFailure = 1,
    ExitUsage = 2,
    /// Finished, but some entries (or query's page) could not be loaded.
    ExitNotAllLoaded = 3,
    /// 128 + N: signal N stopped the run.
    ExitSignalBase = 128,
};

/// Of two exit statuses the one a script must hear about first: a stop by
/// a signal, then a usage error, a failure, some entries not loaded, success.
int WorseExitStatus(int A, int B);

/// One subcommand of linkvane-cli. Run gets the arguments after the command's
/// name and the streams to write to, and answers the exit status (TExitStatus).
struct TCliCommand {
    std::string Name;
    /// The line shown in the usage text, after "linkvane-cli ", for a
    /// command without an option table; the others' come from their table.
    std::string Usage;
    /// What the command does, as `help COMMAND` shows it before the options
    /// of its table: whole lines, each ended by a line break. The one source
    /// of a command's description (manual pages come from it too).
    std::string Help;
    std::function<int(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)>
        Run;
};

/// Each command file registers its command with a static TCliRegistrar.
struct TCliRegistrar {
    explicit TCliRegistrar(TCliCommand command);
};

/// Runs the command named by args[0] with the rest of args; "--help" and
/// "--version" in its place answer the usage text and the version, and the
/// hidden "--completion bash|zsh" the shell completion script.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

/// Set by linkvane-cli's main: the process ends right after the command, so
/// a command may tune the process for its one job (the heap for one large
/// page) and leave its last page for the system to reclaim. Never set when
/// commands run inside another program (the tests).
void SetOneShotProcess(bool Value);
bool OneShotProcess();

/// The usage text listing every command.
std::string UsageText();
/// A command's usage line and its help text; nothing for an unknown name.
std::optional<std::string> CommandHelpText(const std::string& Name);
/// "usage: linkvane-cli " and the command's usage line; for a command's
/// usage errors.
std::string CommandUsageLine(const std::string& Name);
/// The names of the commands, in the usage text's order.
std::vector<std::string> CommandNames();
/// A usage error of the command Name on err: "linkvane-cli NAME: Message"
/// (when there is one) and the usage line; answers ExitUsage.
int CommandUsageError(std::ostream& err, const std::string& Name, const std::string& Message);

/// The one message of every command for a task file or batch list Name
/// that does not exist, with its line end.
std::string MissingFileMessage(const std::string& Name);

/// The LayoutType (as the task file numbers it) of a --format name: tsv 3,
/// jsonl 7, csv 8; nothing for another name.
std::optional<int> FormatLayoutType(const std::string& Format);
/// The format a result file's name asks for, by its extension (any letter
/// case): "jsonl" for ".jsonl" and ".ndjson", "csv" for ".csv", "tsv" for
/// ".tsv", "txt" for ".txt" and a name without an extension (the task's own
/// layout); empty for another extension.
std::string FormatOfFileName(const std::string& FileName);

/// Copies every line this process writes to the error log to Err while it
/// lives (-v, and query's engine errors).
class TLogEchoScope {
public:
    explicit TLogEchoScope(std::ostream& Err);
    ~TLogEchoScope();
    TLogEchoScope(const TLogEchoScope&) = delete;
    TLogEchoScope& operator=(const TLogEchoScope&) = delete;

private:
    std::function<void(const std::string&)> m_previous;
};

/// Whether the servers of `run` and `query` are reached through the proxies
/// that http_proxy, https_proxy and no_proxy name (Use), or directly; for
/// both engines, set before the engine is made.
void UseEnvironmentProxies(bool Use);

/// The browser engine's settling options of `run` and `query`, as given.
struct TSettleOptions {
    std::optional<int> SettleMs;                 ///< --settle-ms N
    std::optional<int> SettleMaxMs;              ///< --settle-max-ms N
    std::optional<int> SettleTimerMs;            ///< --settle-timer-ms N
    std::optional<int> RenderAhead;              ///< --render-ahead N
    std::optional<std::pair<int, int>> Viewport; ///< --viewport WxH
    /// --scroll always|auto|never: which pages are scrolled before they
    /// count as settled.
    std::optional<TScrollMode> Scroll;
    /// --no-scroll: --scroll never.
    bool NoScroll = false;
    /// The first option given, for the message when the engine has none of them.
    std::string FirstGiven;
    bool Given() const { return !FirstGiven.empty(); }
};

/// Sets the options given on Browser; answers a usage error when they are
/// given for an engine that runs no scripts (empty when all is well).
std::string ApplySettleOptions(const TSettleOptions& Options, TWebBrowser& Browser);

} // namespace linkvane::cli
