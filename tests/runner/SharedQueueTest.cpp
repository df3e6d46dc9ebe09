// Several workers on one crawl queue: a link table with the fields ClaimedBy
// and ClaimedAt is shared by processes that claim each row before visiting
// it, on SQLite and on a real PostgreSQL server.

#include "testlib/DBTestSupport.h"

#include "SharedQueueFixture.h"

namespace linkvane::test {
namespace {

INSTANTIATE_TEST_SUITE_P(Providers, SharedQueueTest,
                         ::testing::Values(TDBProvider::SQLite, TDBProvider::PostgreSQL),
                         ProviderName);

TEST_P(SharedQueueTest, WorkersVisitEveryRowOnceAndStoreWhatOneWorkerStores) {
    site.Start();
    const std::string task = WriteTask();
    const std::vector<std::string> pages = site.Pages();
    ASSERT_EQ(pages.size(), 259u);
    for (const int workers : {2, 4}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        table.Exec("DELETE FROM Links");
        site.ClearVisits();
        // Without a unique index every worker that found the table empty
        // would add a seed of its own: the queue is seeded first.
        AddRow("/", 0);
        EXPECT_EQ(RunWorkers(workers, task, {}, KeepOpenUntilAllBegin(site)),
                  static_cast<int>(pages.size()) - 1);
        table.Exec("DELETE FROM Links WHERE PageLevel=9");
        const std::map<std::string, int> visits = site.Visits();
        EXPECT_EQ(visits.size(), pages.size());
        for (const auto& [path, count] : visits) {
            EXPECT_EQ(count, 1) << path;
        }
        EXPECT_EQ(CheckedRows(), pages);
    }
}

TEST_P(SharedQueueTest, WorkersOnAnEmptyTableWithAUniqueIndexShareOneSeed) {
    TTreeSite linked(5, 3, true); // pages link back to the root and their parent
    linked.Start();
    table.Exec(ExampleFile("links-unique.sql"));
    const std::vector<std::string> pages = linked.Pages();
    EXPECT_EQ(RunWorkers(4, WriteTask(linked)), static_cast<int>(pages.size()) - 1);
    for (const auto& [path, count] : linked.Visits()) {
        EXPECT_EQ(count, 1) << path;
    }
    EXPECT_EQ(linked.Visits().size(), pages.size());
    auto q = table.Query("SELECT LinkURL, PageLevel, Processed, ClaimedBy FROM Links");
    std::vector<std::string> rows;
    for (q->Open(); !q->Eof(); q->Next()) {
        rows.push_back(q->FieldByName("LinkURL").AsString().substr(linked.Url("").size()) + ":" +
                       q->FieldByName("PageLevel").AsString());
        EXPECT_TRUE(q->FieldByName("Processed").AsBoolean());
        EXPECT_TRUE(q->FieldByName("ClaimedBy").IsNull());
    }
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, pages);
}

TEST_P(SharedQueueTest, TheRowOfAKilledWorkerIsTakenOverAfterItsLease) {
    TTreeSite small(3, 1, false);
    small.Hold("/0");
    small.Start();
    const std::string task = WriteTask(small);
    AddRow(small, "/", 0);

    // The first worker claims /0 and dies while its page loads.
    // One row at a time: a worker that claims rows ahead would leave all
    // of them behind, and they would all wait for the lease.
    TCliProcess first({"run", "--set", "WorkerName=first", "--set", "PrefetchCount=0", task},
                      dir.Path());
    QElapsedTimer waited;
    waited.start();
    while (small.Visits()["/0"] == 0 && waited.elapsed() < 30000) {
        QThread::msleep(20);
    }
    ASSERT_EQ(small.Visits()["/0"], 1) << "the first worker never reached /0";
    first.Signal(SIGKILL);
    first.Finish();
    auto held = table.Query("SELECT ClaimedBy, Processed FROM Links WHERE LinkURL='" +
                            small.Url("/0") + "'");
    held->Open();
    EXPECT_EQ(held->FieldByName("ClaimedBy").AsString(), "first");
    EXPECT_FALSE(held->FieldByName("Processed").AsBoolean());
    held->Close();

    // The next worker finds /0 held, visits the rest, waits out the lease of
    // /0 and then visits it once more. The lease ends when the test says so
    // (the claim made an hour older), not when a slow machine lets time pass.
    TCliProcess second(
        {"run", "--set", "WorkerName=second", "--set", "ClaimLeaseSeconds=600", task}, dir.Path());
    waited.restart();
    while ((small.Visits()["/1"] == 0 || small.Visits()["/2"] == 0) && waited.elapsed() < 60000) {
        QThread::msleep(20);
    }
    auto claim = table.Query("SELECT * FROM Links WHERE LinkURL='" + small.Url("/0") + "'");
    claim->Open();
    claim->Edit();
    claim->FieldByName("ClaimedAt")
        .SetValue(TDBValue::DateTime(QDateTime::currentDateTime().addSecs(-3600)));
    claim->Post();
    claim->Close();
    ASSERT_TRUE(second.Finish());
    EXPECT_EQ(second.ExitCode(), 0) << second.Err();
    EXPECT_EQ(second.Out(), "Task Finished! Got 0 Records.\n") << second.Err();
    EXPECT_NE(
        second.Err().find(HeldRowText(QString::fromStdString(small.Url("/0")), 1).toStdString()),
        std::string::npos)
        << second.Err();
    EXPECT_EQ(small.Visits(),
              (std::map<std::string, int>{{"/", 1}, {"/0", 2}, {"/1", 1}, {"/2", 1}}));
    auto q = table.Query("SELECT LinkURL, Processed, ClaimedBy FROM Links");
    for (q->Open(); !q->Eof(); q->Next()) {
        EXPECT_TRUE(q->FieldByName("Processed").AsBoolean())
            << q->FieldByName("LinkURL").AsString();
        EXPECT_TRUE(q->FieldByName("ClaimedBy").IsNull()) << q->FieldByName("LinkURL").AsString();
    }
}

// A worker frozen (SIGSTOP) in the middle of a page for longer than its
// lease, as a suspended machine or a long pause would leave it: the other
// worker takes the row over and visits it; the frozen one, thawed, finds
// its claim gone and stores nothing of its page, so nothing is doubled.
TEST_P(SharedQueueTest, AClaimHoldsARowForOneWorkerUntilItIsDoneOrItsLeaseEnds) {
    AddRow("/a", 1);
    TRowClaims claims;
    const auto input = OpenQueue(claims);
    const TDBValue id = input->FieldByName("ID").Value();
    const auto claimedBy = [&] {
        auto q = table.Query("SELECT ClaimedBy FROM Links");
        q->Open();
        return q->FieldByName("ClaimedBy").AsString();
    };

    EXPECT_EQ(claims.Claim(id, false, "one", 600), TClaimResult::Claimed);
    EXPECT_EQ(claimedBy(), "one");
    // Nobody else gets it, a second process under the same name neither.
    EXPECT_EQ(claims.Claim(id, false, "two", 600), TClaimResult::Held);
    EXPECT_EQ(claims.Claim(id, false, "one", 600), TClaimResult::Held);
    // A claim older than the lease is taken over.
    SetField("/a", "ClaimedAt", TDBValue::DateTime(QDateTime::currentDateTime().addSecs(-601)));
    EXPECT_EQ(claims.Claim(id, false, "two", 600), TClaimResult::Claimed);
    EXPECT_EQ(claimedBy(), "two");
    // So is a fresh claim left behind by a worker that provably ended: one
    // of this very process table (same host and place) whose process is
    // gone (no process has such a number), or an earlier run of this
    // process. Not one of another host or place (another container may
    // reuse the host name and the number), nor a name that does not say
    // where it ran, nor a worker that still runs, nor the run under way.
    const std::string self = TRowClaims::NewWorkerName();
    const size_t pidAt = self.find(':');
    const size_t tokenAt = self.rfind(':');
    const std::string host = self.substr(0, pidAt);
    const std::string pid = self.substr(pidAt + 1, tokenAt - pidAt - 1);
    const std::string place = self.substr(tokenAt + 1, 8);
    const std::string otherPlace = std::string(1, place[0] == '0' ? '1' : '0') + place.substr(1);
    EXPECT_EQ(pid, std::to_string(QCoreApplication::applicationPid()));
    EXPECT_NE(TRowClaims::NewWorkerName(), self) << "each run has a name of its own";
    for (const auto& [holder, result] : std::vector<std::pair<std::string, TClaimResult>>{
             {host + ":999999999:" + place + "-0badcafe", TClaimResult::Claimed},
             {host + ":" + pid + ":" + place + "-0badcafe", TClaimResult::Claimed},
             {host + ":999999999:" + otherPlace + "-0badcafe", TClaimResult::Held},
             {"elsewhere:999999999:" + place + "-0badcafe", TClaimResult::Held},
             {host + ":999999999", TClaimResult::Held},
             {host + ":1:" + place + "-0badcafe", TClaimResult::Held},
             {host + ":999999999:" + place, TClaimResult::Held}}) {
        SCOPED_TRACE(holder);
        SetField("/a", "ClaimedBy", TDBValue::Text(holder));
        EXPECT_EQ(claims.Claim(id, false, "two", 600), result);
    }
    SetField("/a", "ClaimedBy", TDBValue::Text(self));
    EXPECT_EQ(claims.Claim(id, false, self, 600), TClaimResult::Held);
    SetField("/a", "ClaimedBy", TDBValue::Text("two"));
    EXPECT_EQ(claimedBy(), "two");
    // Released with the mark, the row is done for everyone.
    claims.Release(id, "two");
    input->Edit();
    input->FieldByName("Processed").SetAsBoolean(true);
    input->Post();
    input->Commit();
    EXPECT_EQ(claimedBy(), "");
    // A worker whose query saw the row unprocessed finds it visited since:
    // done for it. One whose query returns processed rows claims it anew.
    EXPECT_EQ(claims.Claim(id, false, "three", 600), TClaimResult::Done);
    EXPECT_EQ(claims.Claim(id, true, "three", 600), TClaimResult::Claimed);
    EXPECT_EQ(claims.Claim(id, true, "four", 600), TClaimResult::Held);
    claims.Release(id, "three");
    input->Commit();
    EXPECT_EQ(claims.Claim(TDBValue::Integer(id.AsInteger() + 1000), false, "three", 600),
              TClaimResult::Done);
    input->Close();

    // A table without the two fields takes no claims.
    table.Exec("DROP TABLE Links");
    table.Exec("CREATE TABLE Links (ID INTEGER PRIMARY KEY, LinkURL TEXT, PageLevel INTEGER, "
               "Processed BOOLEAN)");
    input->Open();
    EXPECT_FALSE(claims.Prepare(*input));
    EXPECT_FALSE(claims.Active());
}

INSTANTIATE_TEST_SUITE_P(Providers, SharedQueueRunTest,
                         ::testing::Values(TDBProvider::SQLite, TDBProvider::PostgreSQL),
                         ProviderName);

TEST_P(SharedQueueRunTest, RowsHeldByAnotherWorkerAreSkippedAndWaitedFor) {
    // /0/0 is held by a worker that is still on it; /0/1 is free. The other
    // worker finishes /0/0 (adding nothing) while this one waits.
    AddRow("/0/0", 2);
    AddRow("/0/1", 2);
    SetField("/0/0", "ClaimedBy", TDBValue::Text("other"));
    SetField("/0/0", "ClaimedAt", TDBValue::DateTime(QDateTime::currentDateTime()));
    Load();
    // The other worker lets go of its row only once this one waits for it,
    // after its last entry: a run that ended instead would never see it go.
    test::TFastClock clock;
    int finished = 0;
    bool released = false;
    events.AfterExectuteOneEntry = [&](const QString&, int, int) { ++finished; };
    clock.OnSleep = [&] {
        if (finished == 7 && !released) {
            released = true;
            SetField("/0/0", "Processed", TDBValue::Boolean(true));
            SetField("/0/0", "ClaimedBy", TDBValue());
        }
    };
    EXPECT_EQ(runner.Execute(), 6);
    EXPECT_TRUE(released);
    // The held row is neither visited nor counted, and reported once.
    EXPECT_EQ(entries[0], "/0/1 1/1");
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const std::string& e) { return e.rfind("/0/0 ", 0) == 0; }),
              0);
    EXPECT_EQ(entries.size(), 7u); // /0/1 and its six children
    EXPECT_EQ(held, (std::vector<std::string>{"/0/0 1"}));
    EXPECT_EQ(runner.HeldRowCount(), 1);
    EXPECT_EQ(site.Visits().count("/0/0"), 0u);

    // With ClaimRows off the task ignores claims: the held row is visited.
    table.Exec("DELETE FROM Links");
    AddRow("/1/0", 2);
    SetField("/1/0", "ClaimedBy", TDBValue::Text("other"));
    SetField("/1/0", "ClaimedAt", TDBValue::DateTime(QDateTime::currentDateTime()));
    Load();
    TTaskParams params = runner.Task().TaskParams();
    params.RunOptions.ClaimRows = false;
    runner.Task().SetTaskParams(params);
    entries.clear();
    held.clear();
    EXPECT_EQ(runner.Execute(), 6);
    EXPECT_EQ(entries.size(), 7u);
    EXPECT_TRUE(held.empty());
}

// Another worker takes the row over while its page still loads (this one
// was cut off for longer than its lease, say): the next renewal finds the
// claim gone and the entry ends at once, without waiting for the page or
// counting it as not loaded, and stores nothing; the run goes on.
TEST_P(SharedQueueRunTest, AQueryThatReturnsVisitedRowsRevisitsThemUntilStop) {
    for (const bool withClaims : {false, true}) {
        SCOPED_TRACE(withClaims ? "claim fields" : "no claim fields");
        table.Exec("DROP TABLE Links");
        if (!withClaims) {
            table.Exec(GetParam() == TDBProvider::SQLite
                           ? "CREATE TABLE Links (ID INTEGER PRIMARY KEY, LinkURL TEXT, LinkText "
                             "TEXT, PageLevel INTEGER, ParentID INTEGER, Processed BOOLEAN, "
                             "ExtractTime TEXT, ExtraData TEXT)"
                           : "CREATE TABLE Links (ID BIGINT GENERATED BY DEFAULT AS IDENTITY "
                             "PRIMARY KEY, LinkURL TEXT, LinkText TEXT, PageLevel INTEGER, "
                             "ParentID BIGINT, Processed BOOLEAN, ExtractTime TIMESTAMP, "
                             "ExtraData TEXT)");
        } else {
            table.Exec(ExampleFile(GetParam() == TDBProvider::SQLite ? "links-sqlite.sql"
                                                                     : "links-postgresql.sql"));
        }
        AddRow("/2/2/2", 3);
        AddRow("/2/2/1", 3);
        Load("SELECT ID, LinkURL, PageLevel, Processed FROM Links ORDER BY ID");
        entries.clear();
        events.AfterExectuteOneEntry = [this](const QString&, int no, int) {
            if (no == 5) {
                runner.Stop();
            }
        };
        EXPECT_EQ(runner.Execute(), 0);
        EXPECT_EQ(entries, (std::vector<std::string>{"/2/2/2 1/2", "/2/2/1 2/2", "/2/2/2 3/4",
                                                     "/2/2/1 4/4", "/2/2/2 5/6"}));
        EXPECT_EQ(runner.RunState(), TRunState::Stopped);
        EXPECT_EQ(table.Count("Processed=True"), 2);
        if (withClaims) {
            EXPECT_EQ(table.Count("ClaimedBy IS NULL AND ClaimedAt IS NULL"), 2);
        }
    }
}

// Two workers over a query that returns processed rows: each goes on
// revisiting until it is stopped; with the claim fields no row is ever
// visited by both at the same time.
TEST_P(SharedQueueTest, TwoWorkersRevisitProcessedRowsUntilStop) {
    for (const bool withClaims : {false, true}) {
        SCOPED_TRACE(withClaims ? "claim fields" : "no claim fields");
        TTreeSite small(3, 1, false);
        small.Slow(20);
        small.Start();
        table.Exec("DROP TABLE Links");
        table.Exec(withClaims
                       ? ExampleFile(GetParam() == TDBProvider::SQLite ? "links-sqlite.sql"
                                                                       : "links-postgresql.sql")
                       : std::string(GetParam() == TDBProvider::SQLite
                                         ? "CREATE TABLE Links (ID INTEGER PRIMARY KEY, "
                                           "LinkURL TEXT, LinkText TEXT, PageLevel "
                                           "INTEGER, ParentID INTEGER, Processed BOOLEAN, "
                                           "ExtractTime TEXT, ExtraData TEXT)"
                                         : "CREATE TABLE Links (ID BIGINT GENERATED BY "
                                           "DEFAULT AS IDENTITY PRIMARY KEY, LinkURL "
                                           "TEXT, LinkText TEXT, PageLevel INTEGER, "
                                           "ParentID BIGINT, Processed BOOLEAN, "
                                           "ExtractTime TIMESTAMP, ExtraData TEXT)"));
        // The unique index keeps the four pages at one row each.
        table.Exec(ExampleFile("links-unique.sql"));
        for (const char* path : {"/", "/0", "/1", "/2"}) {
            AddRow(small, path, path[1] == 0 ? 0 : 1);
        }
        const std::string task =
            WriteTask(small, "SELECT ID, LinkURL, PageLevel, Processed FROM Links ORDER BY ID");
        std::vector<std::unique_ptr<TCliProcess>> workers;
        for (const char* name : {"worker1", "worker2"}) {
            workers.push_back(std::make_unique<TCliProcess>(
                std::vector<std::string>{"run", "--quiet", "--set",
                                         std::string("WorkerName=") + name, task},
                dir.Path()));
        }
        // Each page three times over, then Ctrl+C to both.
        QElapsedTimer waited;
        waited.start();
        const auto least = [&] {
            int n = 1000;
            for (const auto& [path, count] : small.Visits()) {
                n = std::min(n, count);
            }
            return small.Visits().size() == 4 ? n : 0;
        };
        while (least() < 3 && waited.elapsed() < 60000) {
            QThread::msleep(20);
        }
        EXPECT_GE(least(), 3) << "the workers stopped revisiting";
        for (auto& w : workers) {
            w->Signal(SIGINT);
        }
        for (auto& w : workers) {
            EXPECT_TRUE(w->Finish());
            EXPECT_EQ(w->ExitCode(), 128 + SIGINT) << w->Err();
            EXPECT_EQ(w->Out().rfind("Task Stopped! Got 0 Records.", 0), 0u) << w->Out();
        }
        if (withClaims) {
            EXPECT_EQ(small.MostAtOnce(), 1);
            EXPECT_EQ(table.Count("ClaimedBy IS NULL"), 4);
        }
        EXPECT_EQ(table.Count("Processed=True"), 4);
    }
}

TEST(SharedQueueLockTest, ALinkTableLockedTooLongEndsTheEntryInsteadOfDroppingItsLinks) {
    // An SQLite table shared by workers has one writer at a time. When
    // another process holds the write lock for longer than a write waits,
    // the page's links cannot be stored: the run ends with that error, and
    // the row stays to be visited rather than being marked with its links
    // lost. A list run storing into the table ends alike, rather than
    // reporting success with no link stored.
    for (const bool listRun : {false, true}) {
        SCOPED_TRACE(listRun ? "list run" : "link-table run");
        TLinkTable table(TDBProvider::SQLite);
        TempDir dir;
        TTreeSite site(3, 1, false);
        site.Start();
        dir.Write("links.udl", "[oledb]\r\n" + table.ConnectionString() + "\r\n");
        dir.Write("list.txt", site.Url("/") + "\r\n");
        const std::string task =
            dir.Write("task.lvt", TaskKeysText({{"InputType", listRun ? "1" : "2"},
                                                {"URLMidListFileName", "list.txt"},
                                                {"Input.DBConnectionFileName", "links.udl"},
                                                {"URLSQL", kUnvisited},
                                                {"InitURL", site.Url("/")},
                                                {"LinkCollectionNodePath", ".A"},
                                                {"LinkURL_Pattern", site.Url("/*")},
                                                {"OutputType", "2"},
                                                {"Output.DBConnectionFileName", "links.udl"},
                                                {"TableSQL", "SELECT * FROM Links"},
                                                {"MinRepeatTimes", "0"}}));
        auto browser = CreateWebBrowser(QStringLiteral("static"));
        TURLExtractor runner;
        test::TRunEvents events{runner};
        ASSERT_TRUE(runner.Task().LoadParam(task));
        runner.SetWebBrowser(browser.get());
        // Once the first entry begins, another process takes the write lock
        // for a little longer than a write waits.
        QProcess locker;
        events.BeforeExectuteOneEntry = [&](const QString&, int, int) {
            if (locker.state() != QProcess::NotRunning) {
                return;
            }
            locker.start(QStringLiteral("sqlite3"),
                         {QString::fromStdString(table.Dir().File("links.db"))});
            ASSERT_TRUE(locker.waitForStarted());
            locker.write("BEGIN IMMEDIATE;\n.print locked\n.shell sleep 12\nCOMMIT;\n");
            locker.closeWriteChannel();
            while (!locker.readAllStandardOutput().contains("locked")) {
                ASSERT_TRUE(locker.waitForReadyRead(10000))
                    << locker.readAllStandardError().toStdString();
            }
        };
        const std::string error = ErrorOf([&] { runner.Execute(); });
        EXPECT_NE(error.find("is locked by another process"), std::string::npos) << error;
        locker.waitForFinished(20000);
        events.BeforeExectuteOneEntry = nullptr;
        if (listRun) {
            EXPECT_EQ(table.Count(), 0);
            EXPECT_EQ(runner.Execute(), 3);
            EXPECT_EQ(table.Count(), 3);
            continue;
        }
        EXPECT_EQ(table.Count(), 1);
        EXPECT_EQ(table.Count("Processed=False AND ClaimedBy IS NULL"), 1);
        EXPECT_EQ(runner.Execute(), 3);
        EXPECT_EQ(table.Count("Processed=True"), 4);
    }
}

} // namespace
} // namespace linkvane::test