/*
 * Drives the show command through RunCli in memory and checks what it writes. Show prints a task
 * as saving it into a new file would: sections and keys with defaults filled in and CRLF line
 * ends. Comments and keys it does not know are dropped, and run options appear only when the task
 * sets them. The exit status tells a missing file apart from a usage error.
 */
#include "cli/Cli.h"

#include "testlib/TaskKeysText.h"
#include "testlib/TestUtil.h"

#include <gtest/gtest.h>
#include <sstream>

namespace linkvane {
namespace {

// Runs the command line with string streams for stdout and stderr. It hands both texts back and
// returns the exit status.
int RunCommand(const std::vector<std::string>& args, std::string& out, std::string& err) {
    std::ostringstream o, e;
    const int rc = cli::RunCli(args, o, e);
    out = o.str();
    err = e.str();
    return rc;
}

TEST(ShowCommandTest, PrintsWhatSavingIntoANewFileWrites) {
    test::TempDir dir;
    // The comment line and the unknown Odd key must vanish from the output. InitURL must be kept.
    const std::string task = dir.Write("t.lvt", "; comment\n[Input]\nInitURL=http://x/\nOdd=1\n");
    std::string out, err;
    ASSERT_EQ(RunCommand({"show", task}, out, err), 0) << err;
    EXPECT_EQ(out.rfind("[Input]\r\nTaskName=\r\nInputType=1\r\n", 0), 0u) << out;
    EXPECT_NE(out.find("InitURL=http://x/\r\n[Extract]\r\nLinkCollectionNodePath=.A\r\n"),
              std::string::npos);
    EXPECT_EQ(out.find("Odd"), std::string::npos);
    EXPECT_EQ(out.find("comment"), std::string::npos);
    EXPECT_NE(
        out.find("[Options]\r\nMinRepeatTimes=100\r\nMinWaitSeconds=0\r\nMaxWaitSeconds=90\r\n"),
        std::string::npos);
    // The run options appear only where the task sets them.
    EXPECT_EQ(out.find("Prefetch"), std::string::npos);
    // HostDelayMs is set, so it follows MaxWaitSeconds. ClaimRows still stays out of the output.
    const std::string set =
        dir.Write("s.lvt", test::TaskKeysText({{"HostDelayMs", "500"}, {"ClaimRows", "yes"}}));
    ASSERT_EQ(RunCommand({"show", set}, out, err), 0) << err;
    EXPECT_NE(out.find("MaxWaitSeconds=90\r\nHostDelayMs=500\r\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("ClaimRows"), std::string::npos);
}

// The shipped template must come back byte for byte, so its key order and line ends match what
// show writes.
TEST(ShowCommandTest, TemplateTaskShowsAsItIsStored) {
    const std::string templ = test::BinDir() + "/Template/NewTask.lvt";
    std::string out, err;
    ASSERT_EQ(RunCommand({"show", templ}, out, err), 0) << err;
    EXPECT_EQ(out, test::ReadFileBytes(templ));
}

TEST(ShowCommandTest, MissingFileAndUsageErrors) {
    std::string out, err;
    // An unreadable file gives status 1 and names the path on stderr. A missing argument, no
    // command at all or an unknown command each give status 2.
    EXPECT_EQ(RunCommand({"show", "/no/such/task.lvt"}, out, err), 1);
    EXPECT_NE(err.find("/no/such/task.lvt"), std::string::npos);
    EXPECT_EQ(RunCommand({"show"}, out, err), 2);
    EXPECT_EQ(RunCommand({}, out, err), 2);
    EXPECT_EQ(RunCommand({"frobnicate"}, out, err), 2);
}

} // namespace
} // namespace linkvane
