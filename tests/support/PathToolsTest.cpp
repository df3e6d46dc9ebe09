/*
 * Tests path helpers on plain strings: expanding a name relative to the folder of a task file,
 * choosing a connection string from a file's extension, and swapping a file's extension for a
 * suffix.
 */
#include "support/PathTools.h"

#include "testlib/TestUtil.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace linkvane {
namespace {

TEST(PathToolsTest, ExpandRelativePath) {
    test::TempDir dir;
    const std::string task = dir.Write("tasks/t.lvt", "");
    const std::string cwd = std::filesystem::current_path().string();
    // The current folder is captured beforehand so the fallback cases and the final check can
    // compare against it.
    EXPECT_EQ(ExpandRelativePath(task, "list.txt"), dir.Path() + "/tasks/list.txt");
    EXPECT_EQ(ExpandRelativePath(task, "../out/r.txt"), dir.Path() + "/out/r.txt");
    // Backslashes count as separators, and dot segments are resolved, even in an absolute name.
    EXPECT_EQ(ExpandRelativePath(task, "sub\\list.txt"), dir.Path() + "/tasks/sub/list.txt");
    EXPECT_EQ(ExpandRelativePath(task, "/abs/./x/../y.txt"), "/abs/y.txt");
    EXPECT_EQ(ExpandRelativePath(task, ""), "");
    // An empty task name, or one whose folder does not exist, falls back to the current folder.
    EXPECT_EQ(ExpandRelativePath("", "a.txt"), cwd + "/a.txt");
    EXPECT_EQ(ExpandRelativePath("/no/such/folder/t.lvt", "a.txt"), cwd + "/a.txt");
    // The process's current folder is never changed.
    EXPECT_EQ(std::filesystem::current_path().string(), cwd);
}

TEST(PathToolsTest, ConnectionStringForFile) {
    EXPECT_EQ(ConnectionStringForFile("/d/Links.udl"), "FILE NAME=/d/Links.udl");
    EXPECT_EQ(ConnectionStringForFile("/d/LINKS.UDL"), "FILE NAME=/d/LINKS.UDL");
    EXPECT_EQ(ConnectionStringForFile("/d/db.MDB"),
              "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/d/db.MDB;");
    EXPECT_EQ(ConnectionStringForFile("/d/links.db"), "Provider=SQLite;Data Source=/d/links.db");
    EXPECT_EQ(ConnectionStringForFile("/d/Links.SQLite"),
              "Provider=SQLite;Data Source=/d/Links.SQLite");
    EXPECT_EQ(ConnectionStringForFile("/d/l.sqlite3"), "Provider=SQLite;Data Source=/d/l.sqlite3");
    EXPECT_EQ(ConnectionStringForFile("/d/db.accdb"), "");
    EXPECT_EQ(ConnectionStringForFile("/d/links.txt"), "");
    // The extension is taken from the file name only; /d.udl/noext has none, so the result is
    // empty.
    EXPECT_EQ(ConnectionStringForFile("/d.udl/noext"), "");
}

TEST(PathToolsTest, ChangeFileExt) {
    EXPECT_EQ(ChangeFileExt("/d/out.txt", "_URL.txt"), "/d/out_URL.txt");
    EXPECT_EQ(ChangeFileExt("/d/out", "_URL.txt"), "/d/out_URL.txt");
    EXPECT_EQ(ChangeFileExt("/d.x/out", "_URL.txt"), "/d.x/out_URL.txt");
    // Only the last extension is replaced, so a.b.c becomes a.b_URL.txt, and a name with no
    // extension simply gets the suffix appended.
    EXPECT_EQ(ChangeFileExt("/d/a.b.c", "_URL.txt"), "/d/a.b_URL.txt");
}

} // namespace
} // namespace linkvane
