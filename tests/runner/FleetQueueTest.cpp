// A fleet of workers on one crawl queue: claims renewed while their rows are under way,
// fenced when they were lost, rows fetched ahead once claimed, the queue's status.

#include "testlib/DBTestSupport.h"

#include "SharedQueueFixture.h"

namespace linkvane::test {
namespace {

// The rows of the first two levels still to be visited: a tree of 3 by 2
// gives 13 addresses, 4 of them visited.
const char* const kUpperLevels = "SELECT ID, LinkURL, PageLevel, Processed FROM Links WHERE "
                                 "Processed=False AND PageLevel<2 ORDER BY ID";

/// Waits (at most a minute) until Site was asked for Path Times times.
bool AskedFor(const TTreeSite& Site, const std::string& Path, int Times) {
    QElapsedTimer waited;
    waited.start();
    while (Site.Visits()[Path] < Times && waited.elapsed() < 60000) {
        QThread::msleep(20);
    }
    return Site.Visits()[Path] >= Times;
}

class FleetQueueTest : public SharedQueueTest {};
INSTANTIATE_TEST_SUITE_P(Providers, FleetQueueTest,
                         ::testing::Values(TDBProvider::SQLite, TDBProvider::PostgreSQL),
                         ProviderName);

TEST_P(FleetQueueTest, AWorkerFrozenPastItsLeaseStoresNothingOfItsPage) {
    TTreeSite tree(3, 2, false);
    tree.Hold("/0");
    tree.Start();
    const std::string task = WriteTask(tree, kUpperLevels);
    AddRow(tree, "/", 0);
    TCliProcess frozen({"run", "--set", "WorkerName=frozen", "--set", "ClaimLeaseSeconds=3", task},
                       dir.Path());
    ASSERT_TRUE(AskedFor(tree, "/0", 1)) << frozen.Err();
    frozen.Signal(SIGSTOP);
    const std::string row0 =
        QueryText(table.ConnectionString(),
                  table.Sql("SELECT ID FROM Links WHERE ClaimedBy='frozen' AND LinkURL='" +
                            tree.Url("/0") + "'"));
    ASSERT_FALSE(row0.empty()) << "the frozen worker holds no claim on /0";
    // The queue shows the claim, fresh, then stale once the lease is over.
    const auto queue = [&] {
        TCliProcess status({"queue", "--json", task}, dir.Path());
        EXPECT_TRUE(status.Finish());
        EXPECT_EQ(status.ExitCode(), 0) << status.Err();
        const QJsonObject o =
            QJsonDocument::fromJson(QByteArray::fromStdString(status.Out())).object();
        const QJsonObject w = o["workers"].toArray().at(0).toObject();
        return std::to_string(o["toDo"].toInt()) + " to do, " + std::to_string(o["done"].toInt()) +
               " done, " + std::to_string(o["stale"].toInt()) + " stale; " +
               w["worker"].toString().toStdString() + " " + std::to_string(w["rows"].toInt()) +
               " " + std::to_string(w["staleRows"].toInt());
    };
    // It claimed the rows it fetches ahead, all three.
    EXPECT_EQ(queue(), "3 to do, 1 done, 0 stale; frozen 3 0");
    // Its lease runs out while it is frozen: the claim is made older than
    // the lease rather than waited for.
    table.Exec("UPDATE Links SET ClaimedAt=" +
               std::string(GetParam() == TDBProvider::SQLite ? "'2000/01/01 00:00:00'"
                                                             : "TIMESTAMP '2000-01-01'") +
               " WHERE ClaimedBy='frozen'");
    EXPECT_EQ(queue(), "3 to do, 1 done, 3 stale; frozen 3 3");
    TCliProcess other(
        {"run", "--quiet", "--set", "WorkerName=other", "--set", "ClaimLeaseSeconds=3", task},
        dir.Path());
    ASSERT_TRUE(other.Finish());
    EXPECT_EQ(other.ExitCode(), 0) << other.Err();
    EXPECT_EQ(other.Out(), "Task Finished! Got 9 Records.\n") << other.Err();

    tree.OpenGate();
    frozen.Signal(SIGCONT);
    ASSERT_TRUE(frozen.Finish());
    EXPECT_EQ(frozen.ExitCode(), 0) << frozen.Err();
    EXPECT_EQ(frozen.Out(), "Task Finished! Got 3 Records.\n") << frozen.Err();
    EXPECT_NE(frozen.Err().find(LostClaimMessage(row0.substr(0, row0.size() - 1), "")),
              std::string::npos)
        << frozen.Err();
    // Pages it fetched ahead before it froze were fetched again by the
    // other worker, never more.
    const std::map<std::string, int> visits = tree.Visits();
    EXPECT_EQ(visits.size(), 4u);
    EXPECT_EQ(visits.at("/"), 1);
    EXPECT_EQ(visits.at("/0"), 2);
    for (const char* path : {"/1", "/2"}) {
        EXPECT_LE(visits.at(path), 2) << path;
    }
    ExpectEachAddressOnce(13, 4);
}

// Pages slower than the lease: each worker renews its claim while its page
// loads, so no row is taken over and no page is fetched twice.
TEST_P(FleetQueueTest, APageSlowerThanTheLeaseKeepsItsClaimAndIsFetchedOnce) {
    TTreeSite tree(3, 2, false);
    tree.Slow(3500, 1);
    tree.Start();
    AddRow(tree, "/", 0);
    EXPECT_EQ(RunWorkers(2, WriteTask(tree, kUpperLevels), {"ClaimLeaseSeconds=2"}), 12);
    EXPECT_EQ(tree.Visits(),
              (std::map<std::string, int>{{"/", 1}, {"/0", 1}, {"/1", 1}, {"/2", 1}}));
    EXPECT_EQ(tree.MostAtOnce(), 1);
    ExpectEachAddressOnce(13, 4);
}

// Three workers keep one host's delay together, booking their turns in the
// table beside the queue, while the rows of another host go on meanwhile.
TEST_P(FleetQueueTest, WorkersKeepAHostsDelayTogether) {
    constexpr int DelayMs = 600;
    TTreeSite a(3, 2, false), b(3, 2, false);
    a.Start();
    b.Start();
    const std::string task = WriteTask(a);
    AddRow(a, "/", 0);
    AddRow(b, "/", 0);
    std::vector<std::unique_ptr<TCliProcess>> workers;
    for (int i = 0; i < 3; ++i)
        workers.push_back(std::make_unique<TCliProcess>(
            std::vector<std::string>{"run", "--quiet", "--set",
                                     "HostDelayMs=" + std::to_string(DelayMs), "--set",
                                     "LinkURL_Pattern=http://127.0.0.1:*", task},
            dir.Path()));
    for (auto& worker : workers) {
        ASSERT_TRUE(worker->Finish());
        EXPECT_EQ(worker->ExitCode(), 0) << worker->Err();
    }
    EXPECT_EQ(table.Count("Processed=False"), 0);
    EXPECT_EQ(table.Count(), 26);
    const auto arrivalsA = a.Arrivals();
    const auto arrivalsB = b.Arrivals();
    ASSERT_EQ(arrivalsA.size(), 13u);
    ASSERT_EQ(arrivalsB.size(), 13u);
    // Each worker alone keeps the delay; together, without shared turns,
    // three workers come a third of it apart on average, and half the gaps
    // are shorter than half the delay. A request that leaves late on a busy
    // machine (its turn came, its process did not run) shortens one gap:
    // one such is allowed.
    std::vector<std::chrono::steady_clock::duration> gaps;
    for (size_t i = 1; i < arrivalsA.size(); ++i)
        gaps.push_back(arrivalsA[i] - arrivalsA[i - 1]);
    EXPECT_LE(
        std::count_if(gaps.begin(), gaps.end(),
                      [](const auto& gap) { return gap < std::chrono::milliseconds(DelayMs / 2); }),
        1);
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    EXPECT_GE(gaps[gaps.size() / 2], std::chrono::milliseconds(DelayMs * 9 / 10));
    // The other host did not wait for this one's turns.
    EXPECT_TRUE(std::any_of(arrivalsB.begin(), arrivalsB.end(), [&](const auto& t) {
        return t > arrivalsA.front() && t < arrivalsA.back();
    }));
}

TEST_P(FleetQueueTest, AClaimIsRenewedAndFencedOnlyWhileItsWorkerHoldsIt) {
    AddRow("/a", 1);
    AddRow("/b", 1);
    TRowClaims claims;
    const auto input = OpenQueue(claims);
    const TDBValue a = input->FieldByName("ID").Value();
    input->Next();
    const TDBValue b = input->FieldByName("ID").Value();
    const TDBValue gone = TDBValue::Integer(b.AsInteger() + 1000);
    ASSERT_EQ(claims.Claim(a, false, "one", 600), TClaimResult::Claimed);
    ASSERT_EQ(claims.Claim(b, false, "one", 600), TClaimResult::Claimed);
    const auto lostOf = [&](const std::vector<TDBValue>& ids) {
        bool reached = false;
        std::vector<std::string> lost;
        for (const auto& [id, holder] : claims.Renew(ids, "one", reached)) {
            lost.push_back(id.AsString() + " to " + holder);
        }
        EXPECT_TRUE(reached);
        return lost;
    };

    // Claims an hour old are renewed, so a lease of ten minutes holds them.
    const TDBValue hourAgo = TDBValue::DateTime(QDateTime::currentDateTime().addSecs(-3600));
    SetField("/a", "ClaimedAt", hourAgo);
    SetField("/b", "ClaimedAt", hourAgo);
    EXPECT_EQ(lostOf({a, b}), std::vector<std::string>{});
    EXPECT_EQ(claims.Claim(a, false, "two", 600), TClaimResult::Held);
    EXPECT_EQ(claims.Claim(b, false, "two", 600), TClaimResult::Held);

    // Taken over while "one" was away: the renewal names the new holder,
    // and a row taken over and let go, or gone, is lost as well.
    SetField("/a", "ClaimedBy", TDBValue::Text("two"));
    EXPECT_EQ(lostOf({a, b, gone}),
              (std::vector<std::string>{a.AsString() + " to two", gone.AsString() + " to "}));
    // The fence: "one" cannot mark the row, nor let go of "two"'s claim;
    // what it wrote in the batch besides goes with the rollback.
    std::string holder;
    EXPECT_FALSE(claims.MarkDone(a, "one", holder));
    EXPECT_EQ(holder, "two");
    claims.Release(a, "one");
    input->Commit();
    EXPECT_EQ(table.Count("ClaimedBy='two' AND Processed=False"), 1);
    EXPECT_TRUE(claims.MarkDone(b, "one", holder));
    EXPECT_TRUE(claims.MarkDone(a, "two", holder));
    input->Commit();
    EXPECT_EQ(table.Count("Processed=True AND ClaimedBy IS NULL AND ClaimedAt IS NULL"), 2);
    input->Close();
}

TEST_P(FleetQueueTest, AKeeperRenewsItsClaimsAtAThirdOfTheLeaseAndNoticesLostOnes) {
    AddRow("/a", 1);
    TRowClaims claims;
    const auto input = OpenQueue(claims);
    const TDBValue id = input->FieldByName("ID").Value();
    test::TFastClock clock;
    TClaimKeeper keeper(claims);
    std::vector<std::string> told;
    keeper.OnLost = [&](const TDBValue& lost, const std::string& holder) {
        told.push_back(lost.AsString() + " to " + holder);
    };
    keeper.Begin("one", 30);
    ASSERT_EQ(keeper.Claim(id, false), TClaimResult::Claimed);
    keeper.SetCurrent(id);
    const TDBValue hourAgo = TDBValue::DateTime(QDateTime::currentDateTime().addSecs(-3600));
    // Not yet due: the claim stays as old as it was made.
    SetField("/a", "ClaimedAt", hourAgo);
    clock.Sleep(9999);
    keeper.RenewIfDue();
    EXPECT_EQ(claims.Claim(id, false, "two", 600), TClaimResult::Claimed);
    SetField("/a", "ClaimedBy", TDBValue::Text("one"));
    // Due at a third of the lease.
    SetField("/a", "ClaimedAt", hourAgo);
    clock.Sleep(1);
    keeper.RenewIfDue();
    EXPECT_EQ(claims.Claim(id, false, "two", 600), TClaimResult::Held);
    EXPECT_NO_THROW(keeper.CheckCurrent());
    // The next renewal finds it taken over: told once, the entry ends.
    SetField("/a", "ClaimedBy", TDBValue::Text("two"));
    clock.Sleep(10000);
    keeper.RenewIfDue();
    keeper.RenewIfDue();
    EXPECT_EQ(told, std::vector<std::string>{id.AsString() + " to two"});
    EXPECT_EQ(keeper.LostTo(id), std::optional<std::string>("two"));
    EXPECT_FALSE(keeper.Holds(id));
    EXPECT_THROW(keeper.CheckCurrent(), TClaimLostError);
    std::string holder;
    EXPECT_FALSE(keeper.MarkDone(id, holder));
    EXPECT_EQ(holder, "two");
    input->Rollback();
    input->Close();
}

TEST_P(FleetQueueTest, TheQueueCountsRowsByHostAndLevelAndClaimsByWorker) {
    auto q = table.Query("SELECT * FROM Links");
    q->Open();
    for (const auto& [url, level] :
         std::vector<std::pair<std::string, int>>{{"http://a.example/", 0},
                                                  {"http://a.example/x", 1},
                                                  {"http://b.example:8080/y", 1},
                                                  {"http://b.example:8080/z", 1},
                                                  {"file:///tmp/page.html", 1}}) {
        TLinkTable::AppendLink(*q, url, level, 0);
    }
    q->Close();
    const auto set = [&](const std::string& url, const std::string& field, const TDBValue& value) {
        auto row = table.Query("SELECT * FROM Links WHERE LinkURL='" + url + "'");
        row->Open();
        row->Edit();
        row->FieldByName(field).SetValue(value);
        row->Post();
        row->Close();
    };
    const QDateTime now = QDateTime::currentDateTime();
    set("http://a.example/", "Processed", TDBValue::Boolean(true));
    set("http://a.example/x", "ClaimedBy", TDBValue::Text("w1"));
    set("http://a.example/x", "ClaimedAt", TDBValue::DateTime(now));
    set("http://b.example:8080/y", "ClaimedBy", TDBValue::Text("w2"));
    set("http://b.example:8080/y", "ClaimedAt", TDBValue::DateTime(now.addSecs(-700)));
    set("http://b.example:8080/z", "ExtractTime", TDBValue::DateTime(now.addSecs(-600)));
    set("file:///tmp/page.html", "ExtractTime", TDBValue::DateTime(now.addSecs(-3600)));
    TLoadedTask task([](const std::string&) {});
    ASSERT_TRUE(task.LoadParam(WriteTask()));
    const TQueueStatus status = ReadQueueStatus(task);
    EXPECT_TRUE(status.TakesClaims);
    EXPECT_EQ(status.LeaseSeconds, 600);
    EXPECT_EQ(
        std::vector<int64_t>({status.Rows, status.ToDo, status.Done, status.Claimed, status.Stale}),
        std::vector<int64_t>({5, 4, 1, 2, 1}));
    std::vector<std::string> workers;
    for (const TQueueWorker& w : status.Workers) {
        workers.push_back(w.Worker + " " + std::to_string(w.Rows) + " " +
                          std::to_string(w.StaleRows) + (w.OldestSeconds >= 700 ? " old" : ""));
    }
    EXPECT_EQ(workers, (std::vector<std::string>{"w1 1 0", "w2 1 1 old"}));
    std::vector<std::string> hosts;
    for (const TQueueHostLevel& h : status.Hosts) {
        hosts.push_back(h.Host + " " + std::to_string(h.Level) + " " + std::to_string(h.ToDo) +
                        "/" + std::to_string(h.Done));
    }
    EXPECT_EQ(hosts, (std::vector<std::string>{"a.example 0 0/1", "a.example 1 1/0",
                                               "b.example:8080 1 2/0", "file: 1 1/0"}));
    EXPECT_EQ(status.Added, (std::array<int64_t, 3>{3, 3, 4}));
    const std::string text = QueueStatusText(status);
    EXPECT_NE(text.find(": 5 rows, 4 to do, 1 done\nClaims: 2 rows claimed, 1 stale"),
              std::string::npos)
        << text;

    // Counted as the window counts it (no walk over the rows): the same
    // figures, by level instead of by host.
    const TQueueStatus counted = ReadQueueStatus(QueueSourceOf(task), false);
    EXPECT_TRUE(counted.Hosts.empty());
    EXPECT_EQ(std::vector<int64_t>(
                  {counted.Rows, counted.ToDo, counted.Done, counted.Claimed, counted.Stale}),
              std::vector<int64_t>({5, 4, 1, 2, 1}));
    EXPECT_EQ(counted.Added, status.Added);
    std::vector<std::string> levels;
    for (const TQueueLevel& l : counted.Levels)
        levels.push_back(std::to_string(l.Level) + " " + std::to_string(l.ToDo) + "/" +
                         std::to_string(l.Done));
    EXPECT_EQ(levels, (std::vector<std::string>{"0 0/1", "1 4/0"}));
    EXPECT_EQ(
        QueueStatusLine(counted),
        "Queue: 4 to do, 1 done; 2 claimed by 2 workers (1 stale); 3 added in the last 5 min");

    // Read on a thread of its own while rows are posted and not committed:
    // it neither waits for the batch nor sees its rows.
    auto writing = table.Query("SELECT * FROM Links");
    writing->Open();
    TLinkTable::AppendLink(*writing, "http://c.example/", 2, 0);
    ASSERT_TRUE(writing->InBatch());
    TQueueStatus during;
    std::thread([&] { during = ReadQueueStatus(QueueSourceOf(task), false); }).join();
    EXPECT_EQ(during.Rows, 5);
    writing->Commit();
    EXPECT_EQ(ReadQueueStatus(QueueSourceOf(task), false).Rows, 6);
    writing->Close();

    // A task that reads no link table has no queue.
    TTaskParams params = task.TaskParams();
    params.InputParam.InputType = TInputType::UrlList;
    task.SetTaskParams(params);
    EXPECT_EQ(ErrorOf([&] { ReadQueueStatus(task); }),
              "The task does not take its entries from a link table");
}

class FleetQueueRunTest : public SharedQueueRunTest {};
INSTANTIATE_TEST_SUITE_P(Providers, FleetQueueRunTest,
                         ::testing::Values(TDBProvider::SQLite, TDBProvider::PostgreSQL),
                         ProviderName);

TEST_P(FleetQueueRunTest, AClaimTakenOverWhileItsPageLoadsEndsTheEntryAtOnce) {
    site.Hold("/0/0/0"); // never answered: only the renewal can end its wait
    AddRow("/0/0/0", 3);
    AddRow("/0/0/1", 3);
    const std::string lostID =
        QueryText(table.ConnectionString(),
                  table.Sql("SELECT ID FROM Links WHERE LinkURL='" + site.Url("/0/0/0") + "'"));
    Load();
    TTaskParams params = runner.Task().TaskParams();
    params.RunOptions.ClaimLeaseSeconds = 1;
    // The page would be waited for an hour: a run that waited for it at
    // all is let go by the guard, and fails.
    params.MaxWaitSeconds = 3600;
    runner.Task().SetTaskParams(params);
    runner.Task().ApplySpeedOptions();
    bool guardFired = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &guard, [&] {
        guardFired = true;
        site.OpenGate();
    });
    guard.start(60000);
    events.BeforeExectuteOneEntry = [&](const QString& url, int, int) {
        entries.push_back(url.toStdString().substr(site.Url("").size()));
        if (entries.back() == "/0/0/0") {
            // The thief visits it meanwhile.
            SetField("/0/0/0", "ClaimedBy", TDBValue::Text("thief"));
            SetField("/0/0/0", "Processed", TDBValue::Boolean(true));
        }
    };
    std::vector<std::string> warnings;
    events.Warning = [&](const std::string& message) { warnings.push_back(message); };
    EXPECT_EQ(runner.Execute(), 0);
    EXPECT_FALSE(guardFired) << "the entry waited for its page after its claim was lost";
    EXPECT_EQ(warnings, std::vector<std::string>{
                            LostClaimMessage(lostID.substr(0, lostID.size() - 1), "thief")});
    EXPECT_EQ(entries, (std::vector<std::string>{"/0/0/0", "/0/0/1"}));
    EXPECT_EQ(runner.NotLoadedCount(), 0);
    EXPECT_EQ(table.Count("ClaimedBy='thief'"), 1);
    EXPECT_EQ(table.Count("Processed=True AND ClaimedBy IS NULL"), 1);
}

// A worker alone on a shared table fetches ahead as one without claims
// does, but only rows it has claimed: a row another worker holds is never
// requested, and the rows it claimed ahead and did not reach are let go
// when it stops, for others to take at once.
TEST_P(FleetQueueRunTest, OnlyClaimedRowsAreFetchedAheadAndTheRestLetGoAtStop) {
    for (int i = 0; i < 6; ++i) {
        AddRow("/0/" + std::to_string(i), 2);
    }
    SetField("/0/3", "ClaimedBy", TDBValue::Text("other"));
    SetField("/0/3", "ClaimedAt", TDBValue::DateTime(QDateTime::currentDateTime()));
    Load();
    std::vector<std::string> ahead;
    events.AfterExectuteOneEntry = [&](const QString&, int no, int) {
        if (no == 2) {
            // The pages of the rows it claimed ahead are under way or in.
            std::map<std::string, int> visits;
            QElapsedTimer waited;
            waited.start();
            while ((visits = site.Visits()).size() < 5 && waited.elapsed() < 30000) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            }
            for (const auto& [path, count] : visits) {
                ahead.push_back(path + " " + std::to_string(count));
            }
            runner.Stop();
        }
    };
    EXPECT_EQ(runner.Execute(), 12);
    EXPECT_EQ(entries, (std::vector<std::string>{"/0/0 1/6", "/0/1 2/6"}));
    EXPECT_EQ(ahead, (std::vector<std::string>{"/0/0 1", "/0/1 1", "/0/2 1", "/0/4 1", "/0/5 1"}));
    EXPECT_EQ(table.Count("Processed=True"), 2);
    EXPECT_EQ(table.Count("ClaimedBy IS NULL"), 17);
    EXPECT_EQ(table.Count("ClaimedBy='other'"), 1);
}

// Rows whose page was read already (fragment variants of a row before them)
// need no fetch: the rows claimed ahead for fetching reach past them to
// rows that do, so a pass of mostly such rows still fetches ahead.
TEST_P(FleetQueueRunTest, RowsClaimedAheadReachPastFragmentVariants) {
    AddRow("/0/0", 2);
    for (int i = 0; i < 20; ++i) {
        AddRow("/0/0#f" + std::to_string(i), 2);
    }
    AddRow("/0/1", 2);
    AddRow("/0/2", 2);
    Load();
    std::map<std::string, int> visits;
    events.AfterExectuteOneEntry = [&](const QString&, int no, int) {
        if (no == 1) {
            QElapsedTimer waited;
            waited.start();
            while (((visits = site.Visits()).count("/0/1") == 0 || visits.count("/0/2") == 0) &&
                   waited.elapsed() < 30000) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            }
            runner.Stop();
        }
    };
    runner.Execute();
    EXPECT_EQ(visits, (std::map<std::string, int>{{"/0/0", 1}, {"/0/1", 1}, {"/0/2", 1}}));
}

// URLSQL without a condition on Processed: the rows are visited again pass
// after pass until Stop, with the claim fields as without them.
} // namespace
} // namespace linkvane::test
