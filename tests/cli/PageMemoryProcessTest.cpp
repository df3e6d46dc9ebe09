// Hostile pages under an address-space limit of the test's own: a run keeps
// each page within its memory budget, reports it cut off and goes on.
#include "testlib/CliProcess.h"
#include "testlib/TaskKeysText.h"
#include "testlib/TestHttpServer.h"
#include "testlib/TestUtil.h"

#include <gtest/gtest.h>

#include <string>

namespace linkvane {
namespace {

TEST(PageMemoryProcessTest, HostilePagesAreCutOffWithinTheirBudget) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
#endif
    test::TestHttpServer server;
    server.HostilePages(2000000, 64);
    server.Page("/after", "<a href=/next>next</a>");
    server.Start();
    // What a process of the defaults may take: far below the peak that
    // building any of these pages whole would need.
    constexpr uint64_t Limit = uint64_t(1536) * 1024 * 1024;
    for (const char* path : {"/dense", "/endless", "/frames"}) {
        SCOPED_TRACE(path);
        test::TempDir dir;
        dir.Write("list.txt", server.Url(path) + "\r\n" + server.Url("/after") + "\r\n");
        const std::string task = dir.Write("t.lvt", test::RunnableTaskText({}));
        test::TCliProcess run({"run", "--quiet", task}, "", "", {}, Limit);
        ASSERT_TRUE(run.Finish()) << run.Err();
        // The run ends by itself: finished, whether or not the runner counts
        // a cut page among those not loaded (status 3); neither killed nor
        // failed.
        EXPECT_TRUE(run.ExitCode() == 0 || run.ExitCode() == 3) << run.ExitCode() << run.Err();
        EXPECT_EQ(run.Out().rfind("Task Finished! Got ", 0), 0u) << run.Out();
        EXPECT_NE(run.Err().find("Page cut off after 1024 MB: " + server.Url(path)),
                  std::string::npos)
            << run.Err();
        // The entry after it was visited.
        EXPECT_NE(test::ReadFileBytes(dir.File("out.txt")).find(server.Url("/next")),
                  std::string::npos);
    }
}

} // namespace
} // namespace linkvane
