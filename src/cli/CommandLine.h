// The option tables of every command and the argument records they fill.
#pragma once

// Every command's options, declared once in a table per command: parsing,
// the usage lines, the options part of the help texts and the shell
// completions all read those tables.
#include "cli/Cli.h"

#include <optional>
#include <string>
#include <vector>

namespace linkvane::cli {

/// A command line that its command's table refuses. Message says what is
/// wrong; empty when the usage line alone tells it.
struct TUsageError {
    std::string Message;
};

/// A task key that an option of `run` sets, in the order given.
struct TKeySetting {
    std::string Option; ///< the option's long name: "--set", "--urls", ...
    std::string Key;    ///< the task file key as written (FindTaskKey reads it)
    std::string Value;
};

/// A command line of `run`, as read.
struct TRunArgs {
    std::string Engine = "static";
    std::vector<TKeySetting> Settings; ///< --set and the options that set one key each
    std::optional<std::string> Output; ///< -o or -O
    bool Overwrite = false;            ///< -O: the result file starts empty
    std::string Format;                ///< -f
    bool Quiet = false;
    bool Verbose = false;
    bool NoProxy = false;
    bool Resume = false;
    /// Waits for another run of the same task to end instead of refusing.
    bool Wait = false;
    std::string File; ///< the task file or batch list; empty when left out
    TSettleOptions Settle;
    /// Whether --urls was given (the task file may then be left out).
    bool HasUrls() const;
    /// Whether --sitemap was given (the task file may then be left out too).
    bool HasSitemap() const;
};

/// A command line of `query`, as read.
struct TQueryArgs {
    std::string Engine = "static";
    std::string Format = "tsv";
    std::optional<std::string> BaseUrl;
    std::optional<std::string> UserAgent;
    bool Verbose = false;
    bool NoProxy = false;
    std::string Page;
    std::string NodePath;
    TSettleOptions Settle;
    std::optional<int> PageMemoryMB; ///< --page-memory MB
};

/// A command line of `check`, `show` or `new`: its one operand.
struct TOperandArgs {
    std::string Operand;
};

/// A command line of `queue`, as read.
struct TQueueArgs {
    bool Json = false;
    std::string File;
};

std::optional<TUsageError> ParseRunArgs(const std::vector<std::string>& Args, TRunArgs& Out);
std::optional<TUsageError> ParseQueryArgs(const std::vector<std::string>& Args, TQueryArgs& Out);
std::optional<TUsageError> ParseQueueArgs(const std::vector<std::string>& Args, TQueueArgs& Out);
/// Command is "check", "show" or "new".
std::optional<TUsageError> ParseOperandArgs(const std::string& Command,
                                            const std::vector<std::string>& Args,
                                            TOperandArgs& Out);

/// Whether the command has an option table (every command but `help`).
bool HasOptionTable(const std::string& Command);

/// Whether the command's help option stands among Args before "--".
bool AsksForHelp(const std::string& Command, const std::vector<std::string>& Args);

/// Whether Args (the whole command line after the program's name) ask for
/// the browser engine, as the command's table reads them.
bool CommandLineAsksForBrowserEngine(const std::vector<std::string>& Args);

/// One option of a command's table, as help texts and completions show it.
struct TOptionInfo {
    std::vector<std::string> Names; ///< short names first: "-e", "--engine"
    std::string Value;              ///< "static|browser", "FILE|-"; empty for a switch
    std::string Text;               ///< what it does, one paragraph
    bool Repeatable = false;
};

/// The options of Command's table in their order, the help option last.
std::vector<TOptionInfo> CommandOptions(const std::string& Command);

/// The command's usage line made from its table, after "linkvane-cli ":
/// each option with its long name, then the operands.
std::string CommandSynopsis(const std::string& Command);

/// The "Options:" part of the command's help: each option's names with
/// their value, then its text, indented and wrapped.
std::string OptionsHelpText(const std::string& Command);

/// The bash ("bash") or zsh ("zsh") completion script of linkvane-cli,
/// made from the tables of Commands; empty for another shell.
std::string CompletionScript(const std::string& Shell, const std::vector<std::string>& Commands);

} // namespace linkvane::cli
