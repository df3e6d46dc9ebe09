// linkvane-cli run: runs a task file or a batch list headless.
#include "cli/Cli.h"

#include "browser/TWebBrowser.h"
#include "control/RunDisplay.h"
#include "control/RunSession.h"
#include "control/TaskControl.h"
#include "runner/uURLExtractor.h"
#include "support/Exception.h"
#include "support/PathTools.h"
#include "support/ShowMsg.h"
#include "task/TaskFile.h"

#include <QTimer>
#include <atomic>
#include <csignal>
#include <iterator>
#include <vector>

namespace linkvane::cli {
namespace {

std::atomic<int> g_interrupts{0};

extern "C" void OnInterrupt(int) {
    g_interrupts.fetch_add(1);
}

/// The signals that ask a run to stop: Ctrl+C, a polite kill, a closed terminal.
constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};

struct TSetting {
    const TTaskKey* Key;
    std::string Value;
};

constexpr const char* Usage =
    "run [--engine static|browser] [--set KEY=VALUE]... [--quiet] [--resume] [--failed FILE]"
    " [--settle-ms N] [--settle-max-ms N] TASK.lvt|LIST.batch";

constexpr const char* Help =
    "Loads a task file, or a \".batch\" list of task files (one per line; relative\n"
    "names count from the list's folder), checks that its URL list file and its\n"
    "result folder exist, and runs it. Progress goes to stderr, one line per\n"
    "entry (\"33.33% (1/3)  URL\"), and one per row of a shared link table that\n"
    "another worker holds (\"Held by another worker (1 so far): URL\"); after\n"
    "each task stdout gets \"Task Finished! Got N Records.\", followed by \"N\n"
    "entries could not be loaded\" when some could not (each is also reported\n"
    "on stderr as \"Cannot open URL: reason\").\n"
    "Ctrl+C (or SIGTERM, SIGHUP) acts as Stop: the page under way is finished\n"
    "and stored, then the task ends; in a batch the next task still runs. A\n"
    "second one stops loading the page under way at once and ends the batch.\n"
    "Where loading a task or list file changes what it says, a warning goes to\n"
    "stderr. A task file or list that does not exist is reported and ends the\n"
    "command with status 1.\n"
    "\n"
    "Options:\n"
    "  --engine static|browser, --engine=NAME\n"
    "      the engine that loads the pages: static (the default; no scripts\n"
    "      run) or browser (scripts run, off screen)\n"
    "  --set KEY=VALUE, --set=KEY=VALUE\n"
    "      changes one task file key after loading, as if the file held that\n"
    "      value; may be given more than once; with a batch list it applies\n"
    "      to every task. The two connection files are\n"
    "      Input.DBConnectionFileName and Output.DBConnectionFileName;\n"
    "      Options keys reach the page waits.\n"
    "  --quiet\n"
    "      leaves out the progress lines\n"
    "  --resume\n"
    "      goes on with the interrupted run of the task (killed, stopped or\n"
    "      ended by an error) from the first entry it did not store whole,\n"
    "      after cutting the result files back to what it recorded, so every\n"
    "      page is written exactly once; refused when there is none, or when\n"
    "      the list file, the task or a result file changed since. Without\n"
    "      it a run over a task with an interrupted run says so and starts over\n"
    "  --failed FILE, --failed=FILE\n"
    "      appends each entry that could not be loaded (after its retries) to\n"
    "      FILE as the list file holds it, so that FILE works as the task's\n"
    "      URL list (the key FailedListFileName)\n";

int UsageError(std::ostream& err, const std::string& message) {
    if (!message.empty()) {
        err << "linkvane-cli run: " << message << "\n";
    }
    err << CommandUsageLine("run");
    return 2;
}

int RunRun(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    QString engine = QStringLiteral("static");
    std::vector<TSetting> settings;
    bool quiet = false;
    bool resume = false;
    std::string file;
    TSettleOptions settle;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string value;
        std::string error;
        if (TakeOptionValue(args, i, "--engine", value, error)) {
            if (!error.empty()) {
                return UsageError(err, error);
            }
            engine = QString::fromStdString(value);
        } else if (TakeOptionValue(args, i, "--set", value, error)) {
            if (!error.empty()) {
                return UsageError(err, error);
            }
            const auto eq = value.find('=');
            const TTaskKey* key =
                eq == std::string::npos ? nullptr : FindTaskKey(value.substr(0, eq));
            if (!key) {
                return UsageError(err, "--set needs KEY=VALUE with a task file key (use "
                                       "Input.DBConnectionFileName or "
                                       "Output.DBConnectionFileName for the two connection "
                                       "files): '" +
                                           value + "'");
            }
            settings.push_back({key, value.substr(eq + 1)});
        } else if (TakeSettleOption(args, i, settle, error)) {
            if (!error.empty()) {
                return UsageError(err, error);
            }
        } else if (TakeOptionValue(args, i, "--failed", value, error)) {
            if (!error.empty()) {
                return UsageError(err, error);
            }
            settings.push_back(
                {FindTaskKey("FailedListFileName"), ExpandRelativePath(std::string(), value)});
        } else if (a == "--quiet") {
            quiet = true;
        } else if (a == "--resume") {
            resume = true;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            return UsageError(err, "unknown option '" + a + "'");
        } else if (file.empty()) {
            file = a;
        } else {
            return UsageError(err, "");
        }
    }
    if (file.empty()) {
        return UsageError(err, "");
    }
    if (resume && TTaskControl::IsBatchFile(file)) {
        return UsageError(err, "--resume takes a task file, not a batch list");
    }

    std::unique_ptr<TWebBrowser> browser;
    try {
        browser = CreateWebBrowser(engine);
    } catch (const Exception& e) {
        return UsageError(err, e.Message());
    }
    if (const std::string refused = ApplySettleOptions(settle, *browser); !refused.empty()) {
        return UsageError(err, refused);
    }

    // Messages of the run (the pre-run check, loading) go to this command's stream.
    const TMessageHandlerScope messages(std::make_shared<TStderrMessageHandler>(err));
    TRunSession session("");
    TURLExtractor& runner = session.Runner();
    session.SetBrowser(browser.get());
    // The closing lines below replace the report box.
    session.Tasks().SetCloseAfterRun(true);
    QObject::connect(&session, &TRunSession::Warning,
                     [&err](const std::string& message) { err << message << std::endl; });
    QObject::connect(
        &session, &TRunSession::EntryNotLoaded,
        [&err](const QString&, const std::string& message) { err << message << std::endl; });

    if (!settings.empty()) {
        QObject::connect(&session, &TRunSession::TaskLoaded, [&] {
            TTaskParams params = runner.TaskParams();
            std::vector<std::string> warnings;
            for (const auto& s : settings) {
                SetTaskKeyFromText(*s.Key, params, s.Value, &warnings);
            }
            for (const std::string& warning : warnings) {
                err << "Warning: --set: " << warning << std::endl;
            }
            runner.SetTaskParams(params);
            runner.RefreshDerivedParams();
        });
    }
    QObject::connect(&session, &TRunSession::TaskLoaded, [&](const std::string& name, bool) {
        if (resume) {
            runner.RequestResume();
        } else if (const auto interrupted = runner.InterruptedRun()) {
            err << "An interrupted run of '" << name << "' stopped before entry "
                << interrupted->NextEntry << " of " << interrupted->EntryCount
                << "; --resume goes on from there. This run starts over." << std::endl;
        }
    });
    if (!quiet) {
        QObject::connect(&session, &TRunSession::BeforeExectuteOneEntry,
                         [&](const QString& entry, int no, int count) {
                             err << TRunSession::ProgressText(no, count, entry).toStdString()
                                 << std::endl;
                         });
        QObject::connect(&session, &TRunSession::RowHeld, [&](const QString& entry, int held) {
            err << HeldRowText(entry, held).toStdString() << std::endl;
        });
        QObject::connect(&session, &TRunSession::EntryRetry,
                         [&](const QString& entry, int no, int count, int attempt, int tries, int,
                             const std::string& message) {
                             err << message << "\n"
                                 << TRunSession::RetryProgressText(no, count, entry, attempt, tries)
                                        .toStdString()
                                 << std::endl;
                         });
    }
    QObject::connect(&session, &TRunSession::TaskFinished, [&](int records) {
        std::ostream& closing = runner.WritesStandardOutput() ? err : out;
        closing << session.ClosingLines(records) << std::endl;
    });

    // Ctrl+C acts as Stop: the page under way is finished and stored. A
    // second one stops loading that page at once (a page that never answers
    // would otherwise hold the run for the whole time-out) and, in a batch,
    // ends the whole batch.
    g_interrupts = 0;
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

    int status = 0;
    try {
        status = session.RunFile(ExpandRelativePath(std::string(), file)) ? 0 : 1;
    } catch (const std::exception& e) {
        err << "linkvane-cli: " << e.what() << "\n";
        status = 1;
    }
    poll.stop();
    for (size_t i = 0; i < std::size(StopSignals); ++i) {
        std::signal(StopSignals[i], previous[i]);
    }
    return status;
}

const TCliRegistrar registrar({"run", Usage, std::string(Help) + SettleOptionsHelp, RunRun});

} // namespace
} // namespace linkvane::cli
