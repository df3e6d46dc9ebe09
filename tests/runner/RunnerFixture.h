// The runner's test fixture: a task over local pages in a temporary folder.
#pragma once

#include "browser/TWebBrowser.h"
#include "runner/uURLExtractor.h"
#include "testlib/RunEvents.h"
#include "testlib/TaskKeysText.h"
#include "testlib/TestHttpServer.h"
#include "testlib/TestUtil.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace linkvane {

/// A task written into a temporary folder with the given keys (others take
/// their defaults), fast page waits, and pages beside it.
class RunnerTest : public ::testing::Test {
protected:
    /// What a run showed: its events and messages in order, its result
    /// file, its counts.
    struct TRunRecord {
        std::vector<std::string> Events;
        std::string Output;
        int Records = 0;
        int NotLoaded = 0;
        bool operator==(const TRunRecord&) const = default;
        friend void PrintTo(const TRunRecord& R, std::ostream* Os) {
            for (const std::string& e : R.Events)
                *Os << "\n  " << e;
            *Os << "\n  output " << ::testing::PrintToString(R.Output) << ", " << R.Records
                << " records, " << R.NotLoaded << " not loaded";
        }
    };

    void SetUp() override { browser = CreateWebBrowser(QStringLiteral("static")); }

    std::string Page(const std::string& name, const std::string& body) {
        return dir.Write(name, "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>" +
                                   body + "</body></html>");
    }
    std::string Url(const std::string& name) { return "file://" + dir.File(name); }

    /// The text of a task file with the given keys, and what a quick run
    /// needs unless given: "list.txt", "out.txt" and short page waits.
    static std::string TaskText(const std::map<std::string, std::string>& keys) {
        return test::RunnableTaskText(keys);
    }
    void LoadTask(const std::map<std::string, std::string>& keys) {
        ASSERT_TRUE(runner.Task().LoadParam(dir.Write("task.lvt", TaskText(keys))));
        runner.SetWebBrowser(browser.get());
    }
    void List(const std::string& text) { dir.Write("list.txt", text); }
    /// Sets the loaded task's PrefetchCount.
    void SetPrefetchCount(int Count) {
        TTaskParams params = runner.Task().TaskParams();
        params.RunOptions.PrefetchCount = Count;
        runner.Task().SetTaskParams(params);
    }
    std::string Output() { return test::ReadFileBytes(dir.File("out.txt")); }

    test::TempDir dir;
    // Before the browser, so the browser's connections close before the
    // server waits for them.
    test::TestHttpServer server;
    std::unique_ptr<TWebBrowser> browser;
    TURLExtractor runner;
    test::TRunEvents events{runner};
};

} // namespace linkvane
