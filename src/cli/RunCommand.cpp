// linkvane-cli run: runs a task file or a batch list headless.
#include "cli/Cli.h"
#include "cli/CommandLine.h"
#include "cli/RunSettings.h"
#include "cli/TerminalProgress.h"

#include "browser/TWebBrowser.h"
#include "control/RunSession.h"
#include "control/StopSignals.h"
#include "control/TaskControl.h"
#include "control/TaskFileCommands.h"
#include "support/Exception.h"
#include "support/PathTools.h"
#include "support/ShowMsg.h"
#include "support/SystemTools.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace linkvane::cli {
namespace {

constexpr const char* Help =
    "Loads a task file, or a \".batch\" list of task files (one per line; relative\n"
    "names count from the list's folder), checks that its URL list file and its\n"
    "result folder exist, and runs it. Progress goes to stderr: on a terminal\n"
    "one status line rewritten in place (entries done and known, the pass and\n"
    "level of a crawl, pages, pages/s, links, entries not loaded, the time\n"
    "left of a list run), elsewhere one line per\n"
    "entry (\"33.33% (1/3)  URL\"), and one per row of a shared link table that\n"
    "another worker holds (\"Held by another worker (1 so far): URL\"); after\n"
    "each task stdout (stderr when the results go to stdout) gets \"Task\n"
    "Finished! Got N Records.\", followed by \"N\n"
    "entries could not be loaded\" when some could not (each is also reported\n"
    "on stderr as \"Cannot open URL: reason\"), and stderr a summary: the time\n"
    "taken, pages, links, pages/s, and the entries not loaded by cause.\n"
    "Ctrl+C (or SIGTERM, SIGHUP) acts as Stop: the page under way is finished\n"
    "and stored, then the task ends with \"Task Stopped! Got N Records.\" and\n"
    "the exit status 128+N (130 for Ctrl+C); in a batch the next task still\n"
    "runs. A second one stops loading the page under way at once and ends the\n"
    "batch. A signal ignored when the run started (nohup, a background job of a\n"
    "script) stays ignored.\n"
    "Where loading a task or list file changes what it says, a warning goes to\n"
    "stderr. A task file or list that does not exist is reported and ends the\n"
    "command with status 1.\n";

/// A finished task's exit status.
int TaskExitStatus(TRunOutcome Outcome) {
    switch (Outcome) {
    case TRunOutcome::AllLoaded:
        return ExitSuccess;
    case TRunOutcome::SomeNotLoaded:
        return ExitNotAllLoaded;
    case TRunOutcome::NoneLoaded:
        return ExitFailure;
    case TRunOutcome::Stopped:
        break;
    }
    const int signal = TStopSignals::FirstSignal();
    return signal != 0 ? ExitSignalBase + signal : ExitFailure;
}

/// The engine the arguments name, with their settle times; nothing after a
/// usage error, which Err has heard.
std::unique_ptr<TWebBrowser> MakeBrowser(const TRunArgs& Args, std::ostream& Err) {
    std::unique_ptr<TWebBrowser> browser;
    try {
        browser = CreateWebBrowser(QString::fromStdString(Args.Engine));
    } catch (const Exception& e) {
        CommandUsageError(Err, "run", e.Message());
        return nullptr;
    }
    if (const std::string refused = ApplySettleOptions(Args.Settle, *browser); !refused.empty()) {
        CommandUsageError(Err, "run", refused);
        return nullptr;
    }
    return browser;
}

/// Each task loaded goes on from its interrupted run with --resume (a batch
/// resumes only the task it was in); without, a word that there is one.
void ConnectResume(TRunSession& Session, const TRunArgs& Args, std::ostream& Err) {
    const bool batch = TTaskControl::IsBatchFile(Args.File);
    const bool resume = Args.Resume;
    QObject::connect(&Session, &TRunSession::TaskLoaded, &Session,
                     [&Session, &Err, batch, resume](const std::string& name, bool) {
                         if (resume) {
                             if (!batch) {
                                 Session.RequestResume();
                             }
                         } else if (const auto interrupted = Session.InterruptedRun()) {
                             Err << "An interrupted run of '" << name << "' stopped before entry "
                                 << interrupted->NextEntry << " of " << interrupted->EntryCount
                                 << "; --resume goes on from there. This run starts over."
                                 << std::endl;
                         }
                     });
}

/// -O: each task's result files start empty.
void EmptyResultFilesAtStart(TRunSession& Session) {
    QObject::connect(&Session, &TRunSession::TaskStarted, &Session, [&Session] {
        for (const std::string& file : Session.ResultFilesToView()) {
            std::error_code ec;
            std::filesystem::resize_file(file, 0, ec);
        }
    });
}

/// Runs the task file, the batch list, or without either the template (or,
/// without the template, every key's default) with Settings; false when
/// nothing ran.
bool RunTasks(TRunSession& Session, const TRunArgs& Args, const TRunSettings& Settings,
              std::ostream& Err) {
    if (!Args.File.empty()) {
        const std::string file = ExpandRelativePath(std::string(), Args.File);
        if (!FileExists(file)) {
            Err << MissingFileMessage(Args.File);
            return false;
        }
        return Session.RunFile(file, Args.Resume);
    }
    if (FileExists(TTaskFileCommands::TemplateFile())) {
        return Session.NewTask() && Session.Start();
    }
    // Without the template every key has its default.
    TTaskParams params = DefaultTaskParams();
    Settings.Apply(params, Err);
    Session.SetTaskParams(params);
    return Session.Start();
}

int RunRun(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    TRunArgs parsed;
    if (const auto error = ParseRunArgs(args, parsed))
        return CommandUsageError(err, "run", error->Message);
    const TRunSettings settings(parsed);
    UseEnvironmentProxies(!parsed.NoProxy);
    const std::unique_ptr<TWebBrowser> browser = MakeBrowser(parsed, err);
    if (!browser) {
        return ExitUsage;
    }
    // Messages of the run (the pre-run check, loading) go to this command's stream.
    const TMessageHandlerScope messages(std::make_shared<TStderrMessageHandler>(err));
    std::optional<TLogEchoScope> echo;
    if (parsed.Verbose) {
        echo.emplace(err);
    }
    TRunSession session("");
    session.SetBrowser(browser.get());
    session.SetWaitForOtherRun(parsed.Wait);
    // A list given with --urls is one written for the command line: blank
    // lines and "#" comments are no addresses.
    session.SetListCommentsSkipped(parsed.HasUrls());
    // The closing lines replace the report box.
    session.SetCloseAfterRun(true);
    const TTerminalProgress progress(session, out, err, parsed.Quiet);
    // Applied as each task is read, so that nothing is checked or opened
    // for the values the settings replace (a connection file, say).
    if (!settings.Empty()) {
        session.SetLoadAdjustment(
            [&settings, &err](TTaskParams& params) { settings.Apply(params, err); });
    }
    // After the settings: a resumed run must be the task the journal holds.
    ConnectResume(session, parsed, err);
    if (parsed.Overwrite) {
        EmptyResultFilesAtStart(session);
    }
    // The worst status of the tasks run so far.
    int status = ExitSuccess;
    QObject::connect(&session, &TRunSession::TaskFinished, &session, [&](int) {
        status = WorseExitStatus(status, TaskExitStatus(session.Outcome()));
    });
    // A stop signal acts as Stop: the page under way is finished and stored.
    // A second one stops loading that page at once (a page that never
    // answers would otherwise hold the run for the whole time-out) and, in
    // a batch, ends the whole batch.
    const TStopSignals stopSignals([&](int count) {
        session.Stop(count >= 2);
        if (count >= 2 && browser->Busy()) {
            browser->Stop();
        }
    });
    try {
        if (!RunTasks(session, parsed, settings, err)) {
            status = WorseExitStatus(status, ExitFailure);
        }
    } catch (const std::exception& e) {
        err << "linkvane-cli: " << e.what() << "\n";
        status = WorseExitStatus(status, ExitFailure);
    }
    // A stop before the first page (a list awaited on a pipe) tells the
    // signal as a stopped run does.
    if (status == ExitFailure && TStopSignals::FirstSignal() != 0)
        status = ExitSignalBase + TStopSignals::FirstSignal();
    return status;
}

const TCliRegistrar registrar({"run", "", Help, RunRun});

} // namespace
} // namespace linkvane::cli
