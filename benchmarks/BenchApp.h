// The Qt application object of the benchmarks that run on Qt's event loop, made by their setup.
#pragma once

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <cerrno>

namespace linkvane::bench {

/// Google Benchmark's own main runs these programs, so the application
/// object is made by the setup of the first benchmark run (give it as
/// ->Setup(bench::CoreApplication)). It lives to the end of the process:
/// objects kept in statics, such as a page shown to several benchmarks, must
/// not outlive it.
inline void CoreApplication(const benchmark::State&) {
    static int argc = 1;
    static char* argv[] = {program_invocation_name, nullptr};
    [[maybe_unused]] static const QCoreApplication* app = new QCoreApplication(argc, argv);
}

} // namespace linkvane::bench
