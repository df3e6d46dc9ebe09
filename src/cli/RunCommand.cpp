// linkvane-cli run: runs a task file or a batch list headless.
#include "cli/Cli.h"
#include "cli/CommandLine.h"
#include "cli/RunProgress.h"

#include "browser/TWebBrowser.h"
#include "control/RunSession.h"
#include "control/TaskControl.h"
#include "control/TaskFileCommands.h"
#include "support/Exception.h"
#include "support/PathTools.h"
#include "support/ShowMsg.h"
#include "support/SystemTools.h"
#include "task/TaskFile.h"

#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <iostream>
#include <iterator>
#include <optional>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace linkvane::cli {
namespace {

std::atomic<int> g_interrupts{0};
/// The first stop signal's number: the exit status tells it.
std::atomic<int> g_firstSignal{0};

extern "C" void OnInterrupt(int Signal) {
    int none = 0;
    g_firstSignal.compare_exchange_strong(none, Signal);
    g_interrupts.fetch_add(1);
}

/// The signals that ask a run to stop: Ctrl+C, a polite kill, a closed terminal.
constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};

struct TSetting {
    const TTaskKey* Key;
    std::string Value;
};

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
    "batch.\n"
    "Where loading a task or list file changes what it says, a warning goes to\n"
    "stderr. A task file or list that does not exist is reported and ends the\n"
    "command with status 1.\n";

QElapsedTimer StartedClock() {
    QElapsedTimer clock;
    clock.start();
    return clock;
}

/// Line cut to the terminal's width, so that rewriting it in place works.
std::string FitToTerminal(std::string Line) {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 &&
        Line.size() >= size.ws_col) {
        Line.resize(size.ws_col - 1);
    }
    return Line;
}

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
    const int signal = g_firstSignal.load();
    return signal != 0 ? ExitSignalBase + signal : ExitFailure;
}

int RunRun(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    TRunArgs parsed;
    if (const auto error = ParseRunArgs(args, parsed))
        return CommandUsageError(err, "run", error->Message);
    const std::string& file = parsed.File;
    const bool quiet = parsed.Quiet;
    const bool resume = parsed.Resume;
    std::string format = parsed.Format;
    std::vector<TSetting> settings;
    for (const TKeySetting& s : parsed.Settings) {
        // --failed names a file of the current folder, --set's keys count
        // from the task file as the file's own keys do.
        settings.push_back({FindTaskKey(s.Key), s.Option == "--failed"
                                                    ? ExpandRelativePath(std::string(), s.Value)
                                                    : s.Value});
    }
    // A run without a task file starts from the template: fast page reads,
    // results on stdout unless -o says otherwise; the options come after.
    // Its file names count from the current folder, not the template's.
    if (file.empty()) {
        for (TSetting& setting : settings) {
            const std::string key = setting.Key->Key;
            if (key == "URLMidListFileName" || key == "OutputTextFileName") {
                setting.Value = ExpandRelativePath(std::string(), setting.Value);
            }
        }
        settings.insert(settings.begin(), {{FindTaskKey("InputType"), "1"},
                                           {FindTaskKey("MinRepeatTimes"), "0"},
                                           {FindTaskKey("OutputType"), "1"},
                                           {FindTaskKey("OutputTextFileName"), "-"}});
    }
    if (format.empty() && parsed.Output) {
        format = FormatOfFileName(*parsed.Output);
    }
    if (parsed.Output) {
        settings.push_back({FindTaskKey("OutputType"), "1"});
    }
    if (!format.empty()) {
        settings.push_back({FindTaskKey("LayoutType"), std::to_string(*FormatLayoutType(format))});
    }
    const bool batch = TTaskControl::IsBatchFile(file);

    std::unique_ptr<TWebBrowser> browser;
    try {
        browser = CreateWebBrowser(QString::fromStdString(parsed.Engine));
    } catch (const Exception& e) {
        return CommandUsageError(err, "run", e.Message());
    }
    if (const std::string refused = ApplySettleOptions(parsed.Settle, *browser); !refused.empty()) {
        return CommandUsageError(err, "run", refused);
    }

    // Messages of the run (the pre-run check, loading) go to this command's stream.
    const TMessageHandlerScope messages(std::make_shared<TStderrMessageHandler>(err));
    std::optional<TLogEchoScope> echo;
    if (parsed.Verbose) {
        echo.emplace(err);
    }
    TRunSession session("");
    session.SetBrowser(browser.get());
    // The closing lines below replace the report box.
    session.SetCloseAfterRun(true);
    // On a terminal the progress is one status line rewritten in place; any
    // other line first clears it, and it is drawn again with the next event.
    const bool terminal = !quiet && &err == &std::cerr && isatty(STDERR_FILENO);
    TRunProgress progress;
    const QElapsedTimer clock = StartedClock();
    bool statusShown = false;
    int64_t drawnMs = -1;
    const auto clearStatus = [&] {
        if (statusShown) {
            err << "\r\033[K" << std::flush;
            statusShown = false;
        }
    };
    // At most ten times a second: a fast run must not spend its time drawing.
    const auto drawStatus = [&] {
        const int64_t now = clock.elapsed();
        if (terminal && (!statusShown || now - drawnMs >= 100)) {
            const std::string slowed = SlowedHostMark(session.SlowedLimit()).toStdString();
            err << "\r" << FitToTerminal(progress.StatusLine(now) + slowed) << "\033[K"
                << std::flush;
            statusShown = true;
            drawnMs = now;
        }
    };
    QObject::connect(&session, &TRunSession::Warning, [&](const std::string& message) {
        clearStatus();
        err << message << std::endl;
    });
    QObject::connect(&session, &TRunSession::EntryNotLoaded,
                     [&](const QString&, const std::string& message) {
                         progress.NotLoaded(message);
                         clearStatus();
                         err << message << std::endl;
                         drawStatus();
                     });
    QObject::connect(&session, &TRunSession::TaskStarted,
                     [&] { progress.Start(clock.elapsed(), session.EntriesKnownInAdvance()); });
    QObject::connect(&session, &TRunSession::ExtractedOnePage,
                     [&](const QString&, int, int, int, int records) {
                         progress.PageExtracted(records);
                         drawStatus();
                     });
    QObject::connect(&session, &TRunSession::AfterExectuteOneEntry, [&](const QString&, int, int) {
        progress.EntryFinished();
        drawStatus();
    });
    if (terminal) {
        QObject::connect(&session, &TRunSession::LinkStored,
                         [&](const TLinkRecord& link) { progress.LinkStored(link.PageLevel); });
    }
    const auto applySettings = [&](TTaskParams& params) {
        auto& extract = params.ExtractParam;
        // A path that loading built from the keyword follows a new keyword,
        // as it would had the file held that keyword.
        const bool pathFromKeyword =
            extract.NextPageNodePath.empty() ||
            extract.NextPageNodePath == BuildNextPagePath(extract.NextPageNodeKeyword);
        bool keywordSet = false;
        bool pathSet = false;
        std::vector<std::string> warnings;
        for (const auto& s : settings) {
            SetTaskKeyFromText(*s.Key, params, s.Value, &warnings);
            keywordSet = keywordSet || s.Key == FindTaskKey("NextPageNodeKeyword");
            pathSet = pathSet || s.Key == FindTaskKey("NextPageNodePath");
        }
        if (keywordSet && !pathSet && pathFromKeyword) {
            extract.NextPageNodePath = extract.NextPageNodeKeyword.empty()
                                           ? std::string()
                                           : BuildNextPagePath(extract.NextPageNodeKeyword);
        }
        for (const std::string& warning : warnings) {
            err << "Warning: --set: " << warning << std::endl;
        }
    };
    // Applied as each task is read, so that nothing is checked or opened
    // for the values the settings replace (a connection file, say).
    if (!settings.empty()) {
        session.SetLoadAdjustment(applySettings);
    }
    // After the settings: a resumed run must be the task the journal holds.
    QObject::connect(&session, &TRunSession::TaskLoaded, [&](const std::string& name, bool) {
        if (resume) {
            // A batch resumes only the task it was in.
            if (!batch) {
                session.RequestResume();
            }
        } else if (const auto interrupted = session.InterruptedRun()) {
            err << "An interrupted run of '" << name << "' stopped before entry "
                << interrupted->NextEntry << " of " << interrupted->EntryCount
                << "; --resume goes on from there. This run starts over." << std::endl;
        }
    });
    QObject::connect(&session, &TRunSession::BeforeExectuteOneEntry,
                     [&](const QString&, int no, int count) {
                         progress.EntryStarted(no, count);
                         if (terminal) {
                             drawStatus();
                         } else if (!quiet) {
                             err << session.ProgressLine().toStdString() << std::endl;
                         }
                     });
    if (!quiet) {
        QObject::connect(&session, &TRunSession::RowHeld, [&](const QString& entry, int held) {
            clearStatus();
            err << HeldRowText(entry, held).toStdString() << std::endl;
        });
        QObject::connect(
            &session, &TRunSession::EntryRetry,
            [&](const QString& entry, int no, int count, int attempt, int tries, int,
                const std::string& message) {
                err << message << "\n"
                    << RetryProgressText(no, count, entry, attempt, tries).toStdString()
                    << std::endl;
            });
    }
    // The worst status of the tasks run so far.
    int status = ExitSuccess;
    QObject::connect(&session, &TRunSession::TaskFinished, [&](int records) {
        clearStatus();
        std::ostream& closing = session.WritesStandardOutput() ? err : out;
        closing << session.ClosingLines(records) << std::endl;
        if (!quiet) {
            err << progress.Summary(clock.elapsed()) << std::flush;
        }
        status = WorseExitStatus(status, TaskExitStatus(session.Outcome()));
    });

    // Ctrl+C acts as Stop: the page under way is finished and stored. A
    // second one stops loading that page at once (a page that never answers
    // would otherwise hold the run for the whole time-out) and, in a batch,
    // ends the whole batch.
    g_interrupts = 0;
    g_firstSignal = 0;
    std::vector<void (*)(int)> previous;
    for (const int signal : StopSignals) {
        previous.push_back(std::signal(signal, OnInterrupt));
    }
    int handled = 0;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        const int n = g_interrupts.load();
        if (n == handled) {
            return;
        }
        handled = n;
        session.Stop(n >= 2);
        if (n >= 2) {
            if (browser->Busy()) {
                browser->Stop();
            }
        }
    });
    poll.start();

    try {
        bool ran = false;
        if (!file.empty()) {
            ran = session.RunFile(ExpandRelativePath(std::string(), file), resume);
        } else if (const std::string templateFile = TTaskFileCommands::TemplateFile();
                   FileExists(templateFile)) {
            ran = session.NewTask() && session.Start();
        } else {
            // Without the template (the window's package brings it) every
            // key has its default.
            TTaskParams params = session.TaskParams();
            applySettings(params);
            session.SetTaskParams(params);
            ran = session.Start();
        }
        if (!ran) {
            status = WorseExitStatus(status, ExitFailure);
        }
    } catch (const std::exception& e) {
        err << "linkvane-cli: " << e.what() << "\n";
        status = WorseExitStatus(status, ExitFailure);
    }
    poll.stop();
    for (size_t i = 0; i < std::size(StopSignals); ++i) {
        std::signal(StopSignals[i], previous[i]);
    }
    return status;
}

const TCliRegistrar registrar({"run", "", Help, RunRun});

} // namespace
} // namespace linkvane::cli
