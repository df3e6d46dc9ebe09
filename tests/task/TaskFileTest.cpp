// Task files loaded and saved: every key, defaults, names and queries.
#include "task/TaskFile.h"
#include "browser/PageWaitSettings.h"
#include "runner/uURLExtractor.h"
#include "support/Exception.h"
#include "support/IniFile.h"
#include "support/ShowMsg.h"
#include "testlib/RecordingHandler.h"
#include "testlib/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

namespace linkvane {
namespace {

// Message boxes go to a recording handler, and the files of each test live in its own temporary
// folder.
class TaskFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        handler = std::make_shared<test::TRecordingHandler>();
        // The answer of the loader's boxes is not used.
        handler->BoxAnswer = TMsgResult::Ignore;
        // SetMessageHandler gives back the handler it replaces, and TearDown puts that one back so
        // that later tests do not report to this test's handler.
        previous = SetMessageHandler(handler);
    }
    void TearDown() override { SetMessageHandler(previous); }

    // Writes the body as task.lvt in the temporary folder and returns the path that LoadParam
    // takes.
    std::string Task(const std::string& body) { return dir.Write("task.lvt", body); }

    test::TempDir dir;
    std::shared_ptr<test::TRecordingHandler> handler;
    std::shared_ptr<TMessageHandler> previous;
};

// A runner that has loaded no file differs from a loaded file's defaults: node path empty against
// ".A", length limits 0 and 100 against 1 and 500, repeat count 0 against 100.
TEST_F(TaskFileTest, FreshRunnerHoldsItsStartingValues) {
    TURLExtractor r;
    const TTaskParams& p = r.Task().TaskParams();
    EXPECT_EQ(p.InputParam.InputType, TInputType::UrlList);
    EXPECT_EQ(p.ExtractParam.LinkCollectionNodePath, "");
    EXPECT_EQ(p.ExtractParam.LinkText_Length_Min, 0);
    EXPECT_EQ(p.ExtractParam.LinkText_Length_Max, 100);
    EXPECT_EQ(p.MinRepeatTimes, 0);
    EXPECT_EQ(r.Task().TaskFileName(), "");
}

TEST_F(TaskFileTest, FileWithOnlyInitURLGetsEveryDefault) {
    TURLExtractor r;
    // Every key the file lacks takes its default when the file is loaded.
    ASSERT_TRUE(r.Task().LoadParam(Task("[Input]\r\nInitURL=http://example.test/\r\n")));
    const TTaskParams& p = r.Task().TaskParams();
    EXPECT_EQ(p.InputParam.InitURL, "http://example.test/");
    EXPECT_EQ(p.InputParam.InputType, TInputType::UrlList);
    EXPECT_FALSE(p.InputParam.URLMidIsUnicode);
    EXPECT_EQ(p.ExtractParam.LinkCollectionNodePath, ".A");
    EXPECT_EQ(p.ExtractParam.LinkText_Length_Min, 1);
    EXPECT_EQ(p.ExtractParam.LinkText_Length_Max, 500);
    EXPECT_EQ(p.OutputParam.OutputType, TOutputType::TextFiles);
    EXPECT_EQ(p.OutputParam.LayoutType, TLayoutType::LinkURL);
    EXPECT_EQ(p.MinRepeatTimes, 100);
    EXPECT_EQ(p.MinWaitSeconds, 0);
    EXPECT_EQ(p.MaxWaitSeconds, 90);
    // Loading also passes the three speed values on to the shared page wait settings.
    const TPageWaitSettings w = PageWaitSettings();
    EXPECT_EQ(w.MinRepeatTimes, 100);
    EXPECT_EQ(w.MinWaitSeconds, 0);
    EXPECT_EQ(w.MaxWaitSeconds, 90);
    // Keys missing from the file raise no message box.
    EXPECT_TRUE(handler->Boxes().empty());
}

TEST_F(TaskFileTest, KeyValueEdgeCases) {
    // Of the boolean spellings here only yes reads as true, and Y and TRUE read as false. An
    // integer may be given in hex. A non-integer or empty number falls back to its default, an
    // empty node path stays empty, and quotes around a value are removed.
    const struct {
        const char* body;
        void (*check)(const TTaskParams&);
    } cases[] = {
        {"[Input]\nURLMidIsUnicode=yes\n",
         [](const TTaskParams& p) { EXPECT_TRUE(p.InputParam.URLMidIsUnicode); }},
        {"[Input]\nURLMidIsUnicode=Y\n",
         [](const TTaskParams& p) { EXPECT_FALSE(p.InputParam.URLMidIsUnicode); }},
        {"[Input]\nURLMidIsUnicode=TRUE\n",
         [](const TTaskParams& p) { EXPECT_FALSE(p.InputParam.URLMidIsUnicode); }},
        {"[Input]\nInputType=0x3\n",
         [](const TTaskParams& p) { EXPECT_EQ(p.InputParam.InputType, TInputType::PostUrlList); }},
        {"[Input]\nInputType=0\n",
         [](const TTaskParams& p) {
             // An input type of 0 is not replaced by the default; the expected value is built with
             // TypeFromIndex from 255.
             EXPECT_EQ(p.InputParam.InputType, TypeFromIndex<TInputType>(255));
         }},
        {"[Extract]\nLinkText_Length_Max=many\n",
         [](const TTaskParams& p) { EXPECT_EQ(p.ExtractParam.LinkText_Length_Max, 500); }},
        {"[Extract]\nLinkText_Length_Min=\n",
         [](const TTaskParams& p) { EXPECT_EQ(p.ExtractParam.LinkText_Length_Min, 1); }},
        {"[Extract]\nLinkCollectionNodePath=\n",
         [](const TTaskParams& p) { EXPECT_EQ(p.ExtractParam.LinkCollectionNodePath, ""); }},
        {"[Output]\nURLDataPattern=\"*id=*\"\n",
         [](const TTaskParams& p) { EXPECT_EQ(p.OutputParam.URLDataPattern, "*id=*"); }},
        {"[extract]\nnextpagenodekeyword=page=2\n",
         [](const TTaskParams& p) {
             // Section and key names match without letter case. With no NextPageNodePath a path is
             // built from the keyword: page=2 gives a PosHTML path here, and Next gives a PosText
             // one below.
             EXPECT_EQ(p.ExtractParam.NextPageNodePath, ".A(PosHTML('page=2')>0)[1#]");
         }},
        {"[Extract]\nNextPageNodeKeyword=Next\n",
         [](const TTaskParams& p) {
             // In the case after this one, a NextPageNodePath given in the file wins over the
             // keyword.
             EXPECT_EQ(p.ExtractParam.NextPageNodePath, ".A(PosText('Next')<10)[1#]");
         }},
        {"[Extract]\nNextPageNodeKeyword=Next\nNextPageNodePath=.DIV.A\n",
         [](const TTaskParams& p) { EXPECT_EQ(p.ExtractParam.NextPageNodePath, ".DIV.A"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // A fresh runner for each case, so no value is left over from the case before.
        TURLExtractor r;
        ASSERT_TRUE(r.Task().LoadParam(Task(c.body)));
        c.check(r.Task().TaskParams());
    }
}

TEST_F(TaskFileTest, SaveThenLoadGivesBackEveryField) {
    TTaskParams p;
    // The values hold quotes, blanks at both ends, semicolons and commas, so the comparison at the
    // end shows that saving and loading give each one back unchanged.
    p.InputParam = {"My \"task\"",
                    TInputType::PostUrlList,
                    "http://t/post",
                    " pre ",
                    "list.txt",
                    true,
                    "suf;fix",
                    "in.udl",
                    "SELECT * FROM Links WHERE Processed=0",
                    "'http://start/'",
                    "robots, http://s/map.xml.gz"};
    p.ExtractParam = {"\"quoted path\"",
                      ".TD",
                      "kw",
                      ".A(PosText('Next')<10)[1#]",
                      "*.html",
                      "\"next page\"",
                      "a;b",
                      "x y",
                      "",
                      3,
                      77,
                      "PARENTNODE('TR')"};
    p.OutputParam = {TOutputType::LinkTable, TLayoutType::TwoFiles, "out.udl",
                     "SELECT * FROM Links",  "res/out.txt",         "*id=*"};
    p.MaxWaitSeconds = 30;
    p.MinWaitSeconds = 2;
    p.MinRepeatTimes = 50;
    p.RunOptions = {16,
                    2,
                    8,
                    250,
                    true,
                    false,
                    30,
                    "worker \"a\"",
                    "",
                    "Bot/1 (x; y)",
                    3,
                    250,
                    "failed.txt",
                    "cut.txt",
                    512,
                    "never",
                    true,
                    168,
                    true,
                    "ref,mc_*"};

    TURLExtractor writer;
    writer.Task().SetTaskParams(p);
    const std::string file = dir.File("round.lvt");
    ASSERT_TRUE(writer.Task().SaveParam(file));

    TURLExtractor reader;
    ASSERT_TRUE(reader.Task().LoadParam(file));
    // The comparison relies on operator== of TTaskParams covering every field.
    EXPECT_EQ(reader.Task().TaskParams(), p);
}

TEST_F(TaskFileTest, SaveKeepsOtherLinesAndWritesEmptyValues) {
    const std::string file = Task("; my notes\r\n[Input]\r\nTaskName=Old\r\nCustom=keep\r\n"
                                  "[Extra]\r\nz=1\r\n");
    TURLExtractor r;
    ASSERT_TRUE(r.Task().LoadParam(file));
    // Saving into the loaded file keeps its comment, unknown keys and unknown sections in place.
    // New keys of [Input] follow the ones already there, and the missing [Extract] section is
    // added after [Extra].
    ASSERT_TRUE(r.Task().SaveParam(file));
    const std::string text = test::ReadFileBytes(file);
    EXPECT_EQ(
        text.rfind("; my notes\r\n[Input]\r\nTaskName=Old\r\nCustom=keep\r\nInputType=1\r\n", 0),
        0u)
        << text;
    EXPECT_NE(text.find("[Extra]\r\nz=1\r\n[Extract]\r\n"), std::string::npos) << text;
    // An empty value is written as "key=" rather than left out.
    EXPECT_NE(text.find("\r\nLinkRelativeNodePath=\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nMaxWaitSeconds=90\r\n"), std::string::npos);
}

TEST_F(TaskFileTest, DerivedNextPagePathIsSavedExplicitly) {
    const std::string file = Task("[Extract]\nNextPageNodeKeyword=More\n");
    TURLExtractor r;
    ASSERT_TRUE(r.Task().LoadParam(file));
    ASSERT_TRUE(r.Task().SaveParam(file));
    // The path built from the keyword is written as NextPageNodePath, so the file itself holds the
    // path that was used.
    EXPECT_NE(test::ReadFileBytes(file).find("NextPageNodePath=.A(PosText('More')<10)[1#]\r\n"),
              std::string::npos);
}

TEST_F(TaskFileTest, FailedSaveLeavesTheOldFileAndMemory) {
    const std::string file = Task("[Input]\r\nTaskName=Old\r\n");
    TURLExtractor r;
    ASSERT_TRUE(r.Task().LoadParam(file));
    ::chmod(file.c_str(), 0444);
    EXPECT_EQ(test::ErrorOf([&] { r.Task().SaveParam(file); }), "Unable to write to " + file);
    // The failed save leaves the read-only file's bytes as they were.
    EXPECT_EQ(test::ReadFileBytes(file), "[Input]\r\nTaskName=Old\r\n");
    // A task file's folder is not made when it is missing: SaveParam throws instead.
    EXPECT_THROW(r.Task().SaveParam(dir.File("missing/folder/t.lvt")), Exception);
    // Neither failed save changes the task's file name.
    EXPECT_EQ(r.Task().TaskFileName(), file);
}

TEST_F(TaskFileTest, MissingFileChangesNothing) {
    TURLExtractor r;
    ASSERT_TRUE(r.Task().LoadParam(Task("[Input]\nTaskName=Kept\n")));
    // LoadParam returns false for a missing file and keeps the parameters and file name of the
    // load before.
    EXPECT_FALSE(r.Task().LoadParam(dir.File("nothing.lvt")));
    EXPECT_EQ(r.Task().TaskParams().InputParam.TaskName, "Kept");
    EXPECT_EQ(r.Task().TaskFileName(), dir.File("task.lvt"));
}

TEST_F(TaskFileTest, RelativeNamesFollowTheFileLoadedLast) {
    const std::string file =
        dir.Write("tasks/t.lvt", "[Output]\nOutputTextFileName=res\\out.txt\n");
    TURLExtractor r;
    ASSERT_TRUE(r.Task().LoadParam(file));
    // The backslash in the stored name is read as a folder separator, and a relative name is
    // resolved against the folder of the task file.
    EXPECT_EQ(r.Task().OutputFileName(), dir.Path() + "/tasks/res/out.txt");
    // The URL file name is the output name with _URL before its extension.
    EXPECT_EQ(r.Task().URLFileName(), dir.Path() + "/tasks/res/out_URL.txt");
    // Saving under another name does not move relative names: they still follow tasks/, the folder
    // of the file loaded last.
    ASSERT_TRUE(r.Task().SaveParam(dir.File("elsewhere.lvt")));
    EXPECT_EQ(r.Task().GetOutputTextFileName(), dir.Path() + "/tasks/res/out.txt");
    EXPECT_EQ(r.Task().GetOutputFileName(), dir.Path() + "/tasks/res/out.txt");
}

TEST_F(TaskFileTest, ConnectionFilesOfLinkTableTasks) {
    dir.Write("links.udl", "[oledb]\r\n");
    TURLExtractor r;
    ASSERT_TRUE(
        r.Task().LoadParam(Task("[Input]\nInputType=2\nDBConnectionFileName=links.udl\n"
                                "URLSQL=SELECT * FROM Links\n"
                                "[Output]\nOutputType=2\nDBConnectionFileName=gone.udl\n")));
    // The input connection file exists, so its full path goes into the "FILE NAME=" connection
    // string.
    EXPECT_EQ(r.Task().InputQuery().ConnectionString, "FILE NAME=" + dir.File("links.udl"));
    EXPECT_EQ(r.Task().InputQuery().SQL, "SELECT * FROM Links");
    // The output connection file is missing, so its connection string stays empty and one box
    // reports it. The fixture answers Ignore, so loading goes on.
    EXPECT_EQ(r.Task().OutputQuery().ConnectionString, "");
    ASSERT_EQ(handler->Boxes().size(), 1u);
    EXPECT_EQ(handler->Boxes()[0].Text, "File not exist: " + dir.File("gone.udl"));
    EXPECT_EQ(handler->Boxes()[0].Caption, "LoadParam");
    EXPECT_EQ(handler->Boxes()[0].Buttons, TMsgButtons::AbortRetryIgnore);
    EXPECT_EQ(handler->Boxes()[0].Icon, TMsgIcon::None);
    // With a link table output, GetOutputFileName gives the full path of the connection file even
    // though that file does not exist.
    EXPECT_EQ(r.Task().GetOutputFileName(), dir.File("gone.udl"));
}

TEST_F(TaskFileTest, SpeedValuesReachThePageWaitSettings) {
    const std::string file =
        Task("[Options]\nMinRepeatTimes=5\nMinWaitSeconds=1\nMaxWaitSeconds=9\n");
    TURLExtractor r;
    ASSERT_TRUE(r.Task().LoadParam(file));
    r.Task().SetMinRepeatTimes(77);
    // ApplySpeedOptions passes the repeat count just set on to the page wait settings.
    r.Task().ApplySpeedOptions();
    EXPECT_EQ(PageWaitSettings().MinRepeatTimes, 77);
    // Loading again overwrites the settings with the file's values.
    ASSERT_TRUE(r.Task().LoadParam(file));
    EXPECT_EQ(PageWaitSettings().MinRepeatTimes, 5);
    EXPECT_EQ(PageWaitSettings().MinWaitSeconds, 1);
    EXPECT_EQ(PageWaitSettings().MaxWaitSeconds, 9);
}

TEST_F(TaskFileTest, SetKeyByName) {
    TTaskParams p;
    // Bare key names are found without regard to letter case.
    ASSERT_NE(FindTaskKey("layouttype"), nullptr);
    SetTaskKeyFromText(*FindTaskKey("LayoutType"), p, "3");
    EXPECT_EQ(p.OutputParam.LayoutType, TLayoutType::URLTabText);
    // A bare name that two sections share finds no key; "Section.Key" picks one, also without
    // regard to case.
    EXPECT_EQ(FindTaskKey("DBConnectionFileName"), nullptr); // two sections share it
    SetTaskKeyFromText(*FindTaskKey("Output.DBConnectionFileName"), p, "o.udl");
    SetTaskKeyFromText(*FindTaskKey("input.dbconnectionfilename"), p, "i.udl");
    EXPECT_EQ(p.OutputParam.DBConnectionFileName, "o.udl");
    EXPECT_EQ(p.InputParam.DBConnectionFileName, "i.udl");
    EXPECT_EQ(FindTaskKey("NoSuchKey"), nullptr);
    // Exactly 31 keys of the table have WrittenWhenSet false, and adding or removing such a key
    // changes this count.
    EXPECT_EQ(std::count_if(TaskKeys().begin(), TaskKeys().end(),
                            [](const TTaskKey& k) { return !k.WrittenWhenSet; }),
              31);
    // The table keeps a fixed order, and a key's qualified name puts its section before its name.
    EXPECT_EQ(TaskKeys()[7].QualifiedName(), "Input.DBConnectionFileName");
    SetTaskKeyFromText(*FindTaskKey("respectrobotstxt"), p, "yes");
    // Integers given as text may be in hex: 0x10 sets 16.
    SetTaskKeyFromText(*FindTaskKey("PrefetchCount"), p, "0x10");
    EXPECT_TRUE(p.RunOptions.RespectRobotsTxt);
    EXPECT_EQ(p.RunOptions.PrefetchCount, 16);
}

TEST_F(TaskFileTest, RunOptionKeysAreWrittenOnlyWhenSet) {
    // A task file of before these keys saves without them...
    const std::string file = Task("[Input]\r\nInitURL=http://x/\r\n");
    TURLExtractor r;
    ASSERT_TRUE(r.Task().LoadParam(file));
    EXPECT_EQ(r.Task().TaskParams().RunOptions, TRunOptions{});
    ASSERT_TRUE(r.Task().SaveParam(file));
    const std::string plain = test::ReadFileBytes(file);
    EXPECT_EQ(plain.find("Prefetch"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("Claim"), std::string::npos);
    // "MaxWaitSeconds=90\r\n" is 19 bytes, so this checks that it is the file's last line.
    EXPECT_EQ(plain.rfind("MaxWaitSeconds=90\r\n"), plain.size() - 19);

    // ...a set one is written after the speed values...
    TTaskParams p = r.Task().TaskParams();
    // Both values differ from the defaults (16 and YES, as the end of this test shows), so both
    // keys are written, in this order and with false as NO.
    p.RunOptions.PrefetchCount = 0;
    p.RunOptions.ClaimRows = false;
    r.Task().SetTaskParams(p);
    ASSERT_TRUE(r.Task().SaveParam(file));
    const std::string set = test::ReadFileBytes(file);
    EXPECT_NE(set.find("MaxWaitSeconds=90\r\nPrefetchCount=0\r\nClaimRows=NO\r\n"),
              std::string::npos)
        << set;

    // ...and a key the file holds is kept when it goes back to its default,
    // or loading the file again would bring the old value back.
    p.RunOptions = {};
    r.Task().SetTaskParams(p);
    ASSERT_TRUE(r.Task().SaveParam(file));
    // After going back to the defaults, the keys stay in the file with the default values, so
    // loading gives the default options back.
    ASSERT_TRUE(r.Task().LoadParam(file));
    EXPECT_EQ(r.Task().TaskParams().RunOptions, TRunOptions{});
    EXPECT_NE(test::ReadFileBytes(file).find("PrefetchCount=16\r\nClaimRows=YES\r\n"),
              std::string::npos);
}

TEST_F(TaskFileTest, ReadingWarnsWhereItChangesWhatTheFileSays) {
    // 2047 characters is the longest value read; cut is exactly that long.
    const std::string cut(2047, 'x');
    // "$20" raises no warning, so a $ prefix is read as an integer too, while "-0x5" is not an
    // integer. Each lower limit is checked by a case that goes just below it and a case that sits
    // on it. A file with none of the four known sections gives one warning, and a NUL byte marks
    // it as not a text file.
    const struct {
        std::string text;
        std::vector<std::string> warnings;
    } cases[] = {
        {"[Extract]\r\nLinkURL_Pattern=*\r\n[Options]\r\nMaxWaitSeconds=$20\r\n", {}},
        // Exactly 2047 characters, quoted or not, are read whole.
        {"[Extract]\r\nLinkURL_Pattern=" + cut + "\r\nURLDataPattern=\"" + cut + "\"\r\n", {}},
        {"[Extract]\r\nLinkURL_Pattern=" + cut + "y\r\n",
         {"the value of LinkURL_Pattern is longer than 2047 characters: only its first 2047 "
          "are read"}},
        {"[Output]\r\nDBConnectionFileName='" + cut + "yz'\r\n",
         {"the value of Output.DBConnectionFileName is longer than 2047 characters: only its "
          "first 2047 are read"}},
        {"[Options]\r\nMaxWaitSeconds=12abc\r\nMinWaitSeconds=\r\n",
         // In the order of the keys in a task file.
         {"the value of MinWaitSeconds, '', is not an integer: the default 0 is used",
          "the value of MaxWaitSeconds, '12abc', is not an integer: the default 90 is used"}},
        {"[Input]\r\nInputType=two\r\n",
         {"the value of InputType, 'two', is not an integer: the default 1 is used"}},
        {"[Options]\r\nMaxWaitSeconds=99999999999\r\nMinWaitSeconds=-0x5\r\n",
         {"the value of MinWaitSeconds, '-0x5', is not an integer: the default 0 is used",
          "the value of MaxWaitSeconds, '99999999999', is out of the range of an integer "
          "(-2147483648 to 2147483647): the default 90 is used"}},
        // Values that make no sense for the keys beyond the original file.
        {"[Options]\r\nPrefetchCount=-1\r\nPrefetchPerHost=0\r\nPrefetchMemoryMB=0\r\n"
         "HostDelayMs=-5\r\nClaimLeaseSeconds=-600\r\nRetryCount=-2\r\nRetryDelayMs=-1\r\n",
         {"the value of PrefetchCount, '-1', is less than 0: the default 16 is used",
          "the value of PrefetchPerHost, '0', is less than 1: the default 8 is used",
          "the value of PrefetchMemoryMB, '0', is less than 1: the default 64 is used",
          "the value of HostDelayMs, '-5', is less than 0: the default 0 is used",
          "the value of ClaimLeaseSeconds, '-600', is less than 1: the default 600 is used",
          "the value of RetryCount, '-2', is less than 0: the default 0 is used",
          "the value of RetryDelayMs, '-1', is less than 0: the default 1000 is used"}},
        {"[Options]\r\nPrefetchPerHost=1\r\nClaimLeaseSeconds=1\r\nHostDelayMs=0\r\n", {}},
        {"[Misc]\r\nInputType=2\r\n",
         {"the task file has none of the sections [Input], [Extract], [Output] and [Options]: "
          "every key takes its default"}},
        {std::string("[Input]\r\nTaskName=a\0b\r\n", 20), {"the task file is not a text file"}},
    };
    for (const auto& c : cases) {
        TIniFile ini;
        ini.SetText(c.text);
        TTaskParams params;
        std::vector<std::string> warnings;
        // ReadTaskKeys collects its warnings in this vector, and their content and order must both
        // match.
        ReadTaskKeys(ini, params, &warnings);
        EXPECT_EQ(warnings, c.warnings) << c.text.substr(0, 60);
    }
    // A type outside its range is kept as the file has it (held in 8 bits).
    for (const std::string value : {"0", "7", "255"}) {
        TIniFile ini;
        ini.SetText("[Input]\r\nInputType=" + value + "\r\n");
        TTaskParams read;
        ReadTaskKeys(ini, read);
        EXPECT_EQ(TaskKeyValueText(*FindTaskKey("InputType"), read), value);
    }
    // A value given on the command line is read as one in the file.
    TTaskParams params;
    std::vector<std::string> warnings;
    // Given a warnings vector, SetTaskKeyFromText makes the same checks as reading a file: the
    // non-integer falls back to the default 1, LinkURL.
    SetTaskKeyFromText(*FindTaskKey("LayoutType"), params, "three", &warnings);
    EXPECT_EQ(params.OutputParam.LayoutType, TLayoutType::LinkURL);
    EXPECT_EQ(warnings, (std::vector<std::string>{"the value of LayoutType, 'three', is not an "
                                                  "integer: the default 1 is used"}));
    warnings.clear();
    SetTaskKeyFromText(*FindTaskKey("URLSQL"), params, cut + "y", &warnings);
    // A value that is too long is cut to its first 2047 characters, and a warning says so.
    EXPECT_EQ(params.InputParam.URLSQL, cut);
    EXPECT_EQ(warnings, (std::vector<std::string>{"the value of URLSQL is longer than 2047 "
                                                  "characters: only its first 2047 are read"}));
    warnings.clear();
    SetTaskKeyFromText(*FindTaskKey("PrefetchPerHost"), params, "0", &warnings);
    // A value below the lower limit of 1 takes the default 8 and raises one warning.
    EXPECT_EQ(params.RunOptions.PrefetchPerHost, 8);
    EXPECT_EQ(warnings.size(), 1u);
}

} // namespace
} // namespace linkvane
