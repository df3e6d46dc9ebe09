// The window's own cost in a run: a list run of small local pages in the
// main window (progress display and results list included) beside the same
// run as the command-line tool makes it.
#include "BenchTask.h"

#include "browser/TStaticWebBrowser.h"
#include "control/RunSession.h"
#include "control/TaskControl.h"
#include "gui/frmMain.h"
#include "runner/uURLExtractor.h"
#include "support/ShowMsg.h"

#include <QAction>
#include <QApplication>
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <sstream>

namespace linkvane {
namespace {

using bench::TBenchTask;
constexpr int Pages = 200;

/// The closing report and other boxes are answered at once.
class TSilentHandler final : public TMessageHandler {
public:
    TMsgResult MessageBox(const std::string&, const std::string&, TMsgButtons, TMsgIcon) override {
        return TMsgResult::OK;
    }
    bool MessageDlg(const std::string&, const std::string&, int, int, const std::string&) override {
        return true;
    }
};

template <typename TRun> void TimeRuns(benchmark::State& state, const TBenchTask& task, TRun Run) {
    double totalMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Run();
        totalMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        state.PauseTiming();
        std::filesystem::remove(task.Output());
        state.ResumeTiming();
    }
    state.counters["ms_per_page"] = totalMs / static_cast<double>(state.iterations() * Pages);
}

/// As `linkvane-cli run` runs a task: the task control, and a progress line
/// for each entry.
void BM_ListRunAsTheCommandLine(benchmark::State& state) {
    TMessageHandlerScope silent(std::make_shared<TSilentHandler>());
    TBenchTask task(Pages, bench::SmallLinkPage());
    TStaticWebBrowser browser;
    TRunSession session("");
    session.SetBrowser(&browser);
    std::ostringstream progress;
    QObject::connect(&session, &TRunSession::BeforeExectuteOneEntry, &session,
                     [&progress](const QString& URL, int No, int Count) {
                         progress << ProgressText(No, Count, URL).toStdString() << '\n';
                     });
    session.LoadTask(task.Task(), false);
    TimeRuns(state, task, [&] { session.Start(); });
}
BENCHMARK(BM_ListRunAsTheCommandLine)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The same run started from the window's Start action.
void BM_ListRunInTheWindow(benchmark::State& state) {
    TMessageHandlerScope silent(std::make_shared<TSilentHandler>());
    TBenchTask task(Pages, bench::SmallLinkPage());
    TMain_Frm window(std::make_unique<TStaticWebBrowser>(), nullptr,
                     {QString::fromStdString(task.Task())});
    window.show();
    QAction* start = window.findChild<QAction*>(QStringLiteral("Start_A"));
    TimeRuns(state, task, [&] { start->trigger(); });
}
BENCHMARK(BM_ListRunInTheWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace linkvane

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
