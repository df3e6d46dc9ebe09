// Reading the state of a crawl queue of 100,000 rows (SQLite), as the window
// reads it every few seconds during a link-table run (counting queries
// only), as `linkvane-cli queue` reads it (with the rows by host, a walk
// over every address), and, for comparison, a walk over every row of
// "SELECT *" as the status was read before the counting queries.

#include "BenchLinkTable.h"

#include "runner/QueueStatus.h"

#include <benchmark/benchmark.h>

namespace {

using linkvane::TDBQuery;
using linkvane::TQueueSource;

constexpr int64_t kRows = 100000;

/// The queue, with a few rows claimed by two workers.
TQueueSource Queue() {
    static const TQueueSource source = [] {
        const std::string connection = linkvane::bench::LinkTableDatabase(kRows, false, false);
        linkvane::bench::ExecSQL(connection,
                                 "UPDATE Links SET ClaimedBy = 'worker-' || (ID % 2), ClaimedAt "
                                 "= '2026/01/02 03:04:05' WHERE ID % 1000 = 1 AND Processed = 0");
        TQueueSource s;
        s.ConnectionString = connection;
        s.URLSQL = "SELECT ID, LinkURL, PageLevel, Processed FROM Links WHERE Processed=False "
                   "ORDER BY ID";
        s.LeaseSeconds = 600;
        return s;
    }();
    return source;
}

void BM_QueueStatus(benchmark::State& state) {
    const TQueueSource source = Queue();
    const bool perHost = state.range(0) != 0;
    for (auto _ : state) {
        const linkvane::TQueueStatus status = linkvane::ReadQueueStatus(source, perHost);
        if (status.Rows != kRows)
            state.SkipWithError("the queue lost rows");
        benchmark::DoNotOptimize(status);
    }
}
BENCHMARK(BM_QueueStatus)->ArgName("hosts")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RowWalk(benchmark::State& state) {
    const TQueueSource source = Queue();
    for (auto _ : state) {
        TDBQuery rows;
        rows.ConnectionString = source.ConnectionString;
        rows.SQL = "SELECT * FROM Links";
        int64_t done = 0;
        for (rows.Open(); !rows.Eof(); rows.Next()) {
            done += rows.FieldByName("Processed").AsBoolean() ? 1 : 0;
            benchmark::DoNotOptimize(rows.FieldByName("LinkURL").AsString());
            benchmark::DoNotOptimize(rows.FieldByName("ClaimedBy").AsString());
            benchmark::DoNotOptimize(rows.FieldByName("ExtractTime").AsDateTime());
        }
        benchmark::DoNotOptimize(done);
    }
}
BENCHMARK(BM_RowWalk)->Unit(benchmark::kMillisecond);

} // namespace
