// What the task parameters dialog and the speed options dialog decide,
// without their windows: filling, the checks on OK, and what confirming
// changes in the runner.
#include "runner/RunnerFixture.h"
#include "testlib/TaskKeysText.h"

#include "browser/PageWaitSettings.h"
#include "control/TaskEditing.h"
#include "db/DBConnectionString.h"
#include "runner/EntryList.h"
#include "support/ShowMsg.h"
#include "support/SystemTools.h"
#include "task/ListFileName.h"

#include <QFile>

#include <functional>
#include <sstream>

namespace linkvane {

void PrintTo(const TParamProblem& p, std::ostream* os) {
    *os << static_cast<int>(p.Field) << " \"" << p.Message << "\"";
}

void PrintTo(const TParamFormValues& v, std::ostream* os) {
    *os << "{" << v.URLPrefix << "|" << v.URLListFileName << "|" << v.URLMidIsUnicode << "|"
        << v.URLSuffix << "|" << v.URLMask << "|" << v.TextMinLength << "|" << v.TextMaxLength
        << "|" << v.NextPageKeyword << "|" << v.TextIncludeKeywords << "|" << v.TextExcludeKeywords
        << "|" << v.URLIncludeKeywords << "|" << v.URLExcludeKeywords << "|" << v.OutputLayout
        << "|" << v.OutputFileName << "|" << v.TaskName << "|" << v.InputType << "|"
        << v.PostTargetURL << "|" << v.InitURL << "|" << v.InputDBConnectionFileName << "|"
        << v.URLSQL << "|" << v.LinkCollectionNodePath << "|" << v.LinkRelativeNodePath << "|"
        << v.NextPageNodePath << "|" << v.ExtraDataRelativeNodePath << "|" << v.URLDataPattern
        << "|" << v.OutputType << "|" << v.OutputDBConnectionFileName << "|" << v.TableSQL << "|"
        << v.MaxWaitSeconds << "}";
}

namespace {

// Each test loads a task into the base fixture's runner through Load, edits it the way the dialog
// would through Confirm, and reads the result back through Extract and OutputParams.
class TaskEditingTest : public RunnerTest {
protected:
    // The program folder is process-wide state that one test sets, so it is cleared here to keep
    // it from reaching the next test.
    void TearDown() override { SetProgramDir(""); }

    /// Loads a task with the given keys, each in its section.
    void Load(const std::map<std::string, std::string>& Keys) {
        // Every call writes the same task.lvt again, so a loop can call Load once per case and
        // start from a fresh task each time.
        ASSERT_TRUE(runner.Task().LoadParam(dir.Write("task.lvt", test::RunnableTaskText(Keys))));
    }

    /// Fills the dialog, lets Edit change the values, and applies them.
    void Confirm(const std::function<void(TParamFormValues&)>& Edit) {
        // shown is what the dialog would display for the task's current parameters.
        const TParamFormValues shown = FillParamForm(runner.Task().TaskParams());
        TParamFormValues confirmed = shown;
        Edit(confirmed);
        // ApplyParamForm gets both the shown and the confirmed values so it can compare them field
        // by field. The later tests rely on this: a new next-page keyword writes its derived path
        // unless the path was edited too, and unknown type numbers are kept while untouched.
        ApplyParamForm(runner.Task(), shown, confirmed);
    }
    // A fresh copy is read on each call, so an assertion made after a Confirm sees the task as
    // that Confirm left it.
    TURLExtractParam Extract() const {
        TURLExtractParam extract;
        runner.Task().GetExtractParam(extract);
        return extract;
    }
    // This reads the output parameters the same way Extract reads the extract parameters: a fresh
    // copy from the task on each call.
    TURLOutputParam OutputParams() const {
        TURLOutputParam output;
        runner.Task().GetOutputParam(output);
        return output;
    }

    // The stderr handler writes into this buffer. AdvancedFieldsChangeOnlyWhatTheUserEdited
    // searches it for the message about the missing in.udl.
    std::ostringstream messages;
    // The handler is declared after messages, so it is built after the buffer it writes to and
    // destroyed before it.
    const TMessageHandlerScope handler{std::make_shared<TStderrMessageHandler>(messages)};
};

TEST_F(TaskEditingTest, TheDialogIsFilledFromTheRunner) {
    // Some values are not given as keys here, such as the list and output file names and the
    // output type. They come out as the defaults the loaded task holds: list.txt, out.txt and 1.
    Load({{"TaskName", "Books"},
          {"URLPrefix", "http://shop/"},
          {"URLSuffix", ".html"},
          {"URLMidIsUnicode", "yes"},
          {"LinkURL_Pattern", "*.html"},
          {"LinkText_Length_Min", "3"},
          {"LinkText_Length_Max", "80"},
          {"NextPageNodeKeyword", "Next"},
          {"LinkText_Keywords_Include", "alpha beta;\"two words\""},
          {"LinkText_Keywords_Exclude", "x"},
          {"LinkURL_Keywords_Include", "a;;b"},
          {"LinkURL_Keywords_Exclude", ""},
          {"LayoutType", "3"},
          {"InputType", "3"},
          {"PostTargetURL", "http://shop/find"},
          {"InitURL", "http://shop/"},
          {"URLSQL", "SELECT 1"},
          {"LinkCollectionNodePath", "TABLE.A"},
          {"LinkRelativeNodePath", "PARENTNODE"},
          {"ExtraDataRelativeNodePath", "NEXTNODE"},
          {"URLDataPattern", "id=*"},
          {"MaxWaitSeconds", "33"}});
    TParamFormValues expected;
    expected.URLPrefix = "http://shop/";
    expected.URLListFileName = "list.txt";
    expected.URLMidIsUnicode = true;
    expected.URLSuffix = ".html";
    expected.URLMask = "*.html";
    expected.TextMinLength = "3";
    expected.TextMaxLength = "80";
    expected.NextPageKeyword = "Next";
    // Outside quotes a blank separates keywords, so "alpha beta" becomes two lines. The quoted
    // "two words" stays one line, without its quotes.
    expected.TextIncludeKeywords = "alpha\nbeta\ntwo words";
    expected.TextExcludeKeywords = "x";
    // The empty item between the two semicolons survives as an empty line.
    expected.URLIncludeKeywords = "a\n\nb";
    expected.URLExcludeKeywords = "";
    // The layout is shown as a position in the dialog's list, not as the number the file holds:
    // LayoutType 3 shows as 2.
    expected.OutputLayout = 2;
    expected.OutputFileName = "out.txt";
    expected.TaskName = "Books";
    expected.InputType = 3;
    expected.PostTargetURL = "http://shop/find";
    expected.InitURL = "http://shop/";
    expected.URLSQL = "SELECT 1";
    expected.LinkCollectionNodePath = "TABLE.A";
    expected.LinkRelativeNodePath = "PARENTNODE";
    // Derived from the keyword when the task was loaded.
    expected.NextPageNodePath = ".A(PosText('Next')<10)[1#]";
    expected.ExtraDataRelativeNodePath = "NEXTNODE";
    expected.URLDataPattern = "id=*";
    expected.OutputType = 1;
    expected.MaxWaitSeconds = 33;
    // The path derived at load uses ".A" and "<10". The dialog derives ".a" and ">0" from a typed
    // keyword in ANewNextPageKeywordWritesItsPathAnUnchangedOneKeepsThePath, so the two
    // derivations give different paths.
    EXPECT_EQ(FillParamForm(runner.Task().TaskParams()), expected);
}

TEST_F(TaskEditingTest, KeywordListsGoThroughTheMemosOneItemALine) {
    struct TCase {
        const char* List;    // as the task holds it
        const char* Memo;    // as the dialog shows it
        const char* Written; // as confirming writes it back
    };
    // Worked example: in "\"say \"\"hi\"\"\"" the doubled quotes inside a quoted item stand for
    // one quote, so the memo shows say "hi" and writing it back doubles the quotes again. The last
    // two cases show items lost on the way back: a trailing empty item, and a list holding only
    // one empty quoted item.
    const TCase cases[] = {
        // A hand-written list with blanks between words: one keyword a word.
        {"alpha beta;gamma", "alpha\nbeta\ngamma", "alpha;beta;gamma"},
        {"\"two words\";x", "two words\nx", "\"two words\";x"},
        {"\"a;b\"", "a;b", "\"a;b\""},
        {"\"say \"\"hi\"\"\"", "say \"hi\"", "\"say \"\"hi\"\"\""},
        {"a;;b", "a\n\nb", "a;;b"},
        // An empty last item becomes the memo's last line break, which is no item.
        {"a;", "a\n", "a"},
        {"", "", ""},
        {"\"\"", "", ""},
    };
    // Both directions are checked on their own. Written differs from List whenever blanks become
    // ";" or empty items drop out.
    for (const TCase& c : cases) {
        EXPECT_EQ(KeywordMemoText(c.List), c.Memo) << c.List;
        EXPECT_EQ(MemoKeywordListText(c.Memo), c.Written) << c.List;
    }

    struct TMemoCase {
        const char* Memo;
        const char* Written;
    };
    // Worked example: "a\n\n" is the line "a", then an empty line, then the final break. It writes
    // "a;". A lone "\n" is one empty item, which must be written as "\"\"" because plain "" means
    // no items at all.
    const TMemoCase memos[] = {
        {"a\r\nb", "a;b"},
        {"a\n\n", "a;"}, // an empty line before the last break is an item
        {"\n", "\"\""},  // one empty line: one empty item
        {"next page", "\"next page\""},
        // A line longer than any memo is wide is still one keyword.
        {"a keyword much longer than the memo that shows it is wide, with blanks and words",
         "\"a keyword much longer than the memo that shows it is wide, with blanks and words\""},
    };
    // "\r\n" counts as a single line break, and a line is never wrapped into several keywords,
    // however long it is.
    for (const TMemoCase& m : memos)
        EXPECT_EQ(MemoKeywordListText(m.Memo), m.Written) << m.Memo;
    // A phrase with a blank or ";" comes back as one line the next time.
    for (const char* phrase : {"next page", "a;b", "tab\there"})
        EXPECT_EQ(KeywordMemoText(MemoKeywordListText(phrase)), phrase) << phrase;
}

// The only difference after confirming is "alpha beta" turning into "alpha;beta", because the memo
// splits at the blank. The quoted "x y" list comes back as it was, the hand-written next-page path
// stays because the keyword is unchanged, and MinRepeatTimes, which the form does not show, is
// untouched.
TEST_F(TaskEditingTest, ConfirmingWithoutEditsNormalisesTheListsAndKeepsEverythingElse) {
    Load({{"TaskName", "Books"},
          {"InputType", "2"},
          {"LinkCollectionNodePath", "TABLE[2#].TR.TD[1].A"},
          {"NextPageNodeKeyword", "Next"},
          {"NextPageNodePath", "DIV(PosText('more')>0).A"},
          {"LinkText_Keywords_Include", "alpha beta"},
          {"LinkURL_Keywords_Exclude", "\"x y\";z"},
          {"URLDataPattern", "id=*"},
          {"MaxWaitSeconds", "33"},
          {"MinRepeatTimes", "7"}});
    // Starting from the whole loaded TTaskParams means the comparison below also proves that no
    // other field moved.
    TTaskParams expected = runner.Task().TaskParams();
    expected.ExtractParam.LinkText_Keywords_Include = "alpha;beta";
    Confirm([](TParamFormValues&) {});
    EXPECT_EQ(runner.Task().TaskParams(), expected);
}

TEST_F(TaskEditingTest, ANewNextPageKeywordWritesItsPathAnUnchangedOneKeepsThePath) {
    struct TCase {
        const char* What;
        std::map<std::string, std::string> Keys;
        const char* Typed;
        const char* Keyword;
        const char* Path;
    };
    // The "Next"/"next" case shows that a change of letter case alone counts as a new keyword. A
    // path derived at load for "page=2" uses PosHTML, while the same text typed in the dialog gets
    // PosText. Clearing the keyword clears the path as well.
    const TCase cases[] = {
        {"unchanged keyword, hand-written path",
         {{"NextPageNodeKeyword", "Next"}, {"NextPageNodePath", "DIV.A[2]"}},
         "Next",
         "Next",
         "DIV.A[2]"},
        {"unchanged keyword, path derived at load",
         {{"NextPageNodeKeyword", "page=2"}},
         "page=2",
         "page=2",
         ".A(PosHTML('page=2')>0)[1#]"},
        {"only the letter case changed",
         {{"NextPageNodeKeyword", "Next"}, {"NextPageNodePath", "DIV.A[2]"}},
         "next",
         "next",
         ".a(PosText('next')>0)[1#]"},
        {"a keyword with \"=\" gets the dialog's form too",
         {{"NextPageNodeKeyword", "Next"}},
         "page=2",
         "page=2",
         ".a(PosText('page=2')>0)[1#]"},
        {"cleared",
         {{"NextPageNodeKeyword", "Next"}, {"NextPageNodePath", "DIV.A[2]"}},
         "",
         "",
         ""},
        {"a first keyword", {}, "Weiter", "Weiter", ".a(PosText('Weiter')>0)[1#]"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        // Each case reloads, so the previous Confirm leaves nothing behind.
        Load(c.Keys);
        // Only the keyword is set. NextPageNodePath stays as shown, so ApplyParamForm sees the
        // path as unedited.
        Confirm([&](TParamFormValues& v) { v.NextPageKeyword = c.Typed; });
        EXPECT_EQ(Extract().NextPageNodeKeyword, c.Keyword);
        EXPECT_EQ(Extract().NextPageNodePath, c.Path);
    }
}

TEST_F(TaskEditingTest, LengthsAreIntegersOrTheDialogStopsAfterTheInputGroup) {
    struct TCase {
        const char* Min;
        const char* Max;
        const char* Error;
        int32_t MinValue, MaxValue;
    };
    // Worked examples: a leading blank and the "0x" and "$" prefixes are accepted, so " 7" gives 7
    // and both "0x10" and "$10" give 16. A trailing blank, an empty text, a fraction, and
    // 99999999999 (beyond int32_t) raise the error. MinValue and MaxValue are only read for the
    // cases that pass.
    const TCase cases[] = {
        {"7", "300", "", 7, 300},
        {" 7", "0x10", "", 7, 16},
        {"$10", "-3", "", 16, -3}, // no range check
        {"50", "5", "", 50, 5},    // nor a check of the order
        {"", "300", "'' is not a valid integer value", 0, 0},
        {"abc", "300", "'abc' is not a valid integer value", 0, 0},
        {"7 ", "300", "'7 ' is not a valid integer value", 0, 0},
        {"7", "1.5", "'1.5' is not a valid integer value", 0, 0},
        {"7", "99999999999", "'99999999999' is not a valid integer value", 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Min) + " / " + c.Max);
        // The mask is set to "*.html" so the failing cases can show that the mask was left alone.
        Load({{"LinkURL_Pattern", "*.html"}});
        // ErrorOf gives the text of the error the lambda raised, and "" when it raised none, as
        // the passing cases expect.
        const std::string error = test::ErrorOf([&] {
            Confirm([&](TParamFormValues& v) {
                v.URLPrefix = "http://new/";
                v.URLMask = "*.pdf";
                v.TextMinLength = c.Min;
                v.TextMaxLength = c.Max;
                v.OutputFileName = "other.txt";
            });
        });
        EXPECT_EQ(error, c.Error);
        // The prefix changes even when the lengths fail, because the input group is applied before
        // the lengths are parsed and the error stops everything after them.
        EXPECT_EQ(runner.Task().InputParam().URLPrefix, "http://new/");
        if (error.empty()) {
            EXPECT_EQ(Extract().LinkText_Length_Min, c.MinValue);
            EXPECT_EQ(Extract().LinkText_Length_Max, c.MaxValue);
            EXPECT_EQ(Extract().LinkURL_Pattern, "*.pdf");
            EXPECT_EQ(runner.Task().OutputFileName(), dir.File("other.txt"));
        } else {
            EXPECT_EQ(Extract().LinkURL_Pattern, "*.html");
            // The task still holds the relative name out.txt, and OutputFileName() expands it
            // against the task's folder.
            EXPECT_EQ(OutputParams().OutputTextFileName, "out.txt");
            EXPECT_EQ(runner.Task().OutputFileName(), dir.File("out.txt"));
        }
    }
}

/// Values that pass every check in dir: a list run into text files.
TParamFormValues PassingValues() {
    // Relative names here count from the folder passed to CheckParamForm. Each test that uses
    // these values writes list.txt there first.
    TParamFormValues v;
    v.URLListFileName = "list.txt";
    v.OutputFileName = "out.txt";
    v.TextMinLength = "0";
    v.TextMaxLength = "100";
    v.LinkCollectionNodePath = ".A";
    return v;
}

TEST_F(TaskEditingTest, OKChecksWhatTheTaskTypesUseAndNamesTheFieldInError) {
    // Writing sub/keep creates the folder sub. That lets "sub/out.txt" pass, and lets "sub" stand
    // for a list name that is a folder.
    dir.Write("list.txt", "x\r\n");
    dir.Write("sub/keep", "");
    using F = TParamField;
    struct TCase {
        const char* Name;
        std::function<void(TParamFormValues&)> Edit;
        F Field;
        std::string Warning;
    };
    const TCase cases[] = {
        {"as is", [](TParamFormValues&) {}, F::None, ""},
        {"output in a folder", [](TParamFormValues& v) { v.OutputFileName = "sub/out.txt"; },
         F::None, ""},
        {"full names",
         [&](TParamFormValues& v) {
             // Absolute names are not joined to the base folder, so they pass as long as the file
             // and folder exist.
             v.URLListFileName = dir.File("list.txt");
             v.OutputFileName = dir.File("sub/new.txt");
         },
         F::None, ""},
        {"list missing", [](TParamFormValues& v) { v.URLListFileName = "missing.txt"; },
         F::URLListFileName, "URL midfix list file not exist: 'missing.txt'!"},
        {"list unnamed", [](TParamFormValues& v) { v.URLListFileName = ""; }, F::URLListFileName,
         "URL midfix list file not exist: ''!"},
        {"list a folder", [](TParamFormValues& v) { v.URLListFileName = "sub"; },
         F::URLListFileName, "URL midfix list file not exist: 'sub'!"},
        {"list missing, lines typed for it",
         [](TParamFormValues& v) {
             // A missing list file passes when lines were typed for it (URLListEdited) and are not
             // empty, since they are saved under that name.
             v.URLListFileName = "new.txt";
             v.URLListText = "http://h/1";
             v.URLListEdited = true;
         },
         F::None, ""},
        {"list missing, lines of another file",
         [](TParamFormValues& v) {
             // Without URLListEdited the text counts as read from some other file, so the name
             // itself must still exist.
             v.URLListFileName = "new.txt";
             v.URLListText = "http://h/1";
         },
         F::URLListFileName, "URL midfix list file not exist: 'new.txt'!"},
        {"list missing, lines typed and cleared",
         [](TParamFormValues& v) {
             v.URLListFileName = "new.txt";
             // Edited but empty, there are no lines to save, so the missing file fails again.
             v.URLListEdited = true;
         },
         F::URLListFileName, "URL midfix list file not exist: 'new.txt'!"},
        {"list unnamed, lines without a file",
         [](TParamFormValues& v) {
             // Typed lines with no name fail here.
             // AnUntitledTaskIsCheckedAgainstTheWorkFolderNeverTheProgramFolder shows the same
             // values passing once Untitled is set.
             v.URLListFileName = "";
             v.URLListText = "http://h/1";
             v.URLListEdited = true;
         },
         F::URLListFileName, "URL midfix list file not exist: ''!"},
        {"POST list missing",
         [](TParamFormValues& v) {
             // Input type 3 still reads the list, so its name is checked.
             v.InputType = 3;
             v.URLListFileName = "missing.txt";
         },
         F::URLListFileName, "URL midfix list file not exist: 'missing.txt'!"},
        {"link table needs no list",
         [](TParamFormValues& v) {
             // Input type 2 does not use the list, so even a missing URLList.txt is not checked.
             v.InputType = 2;
             v.URLListFileName = "URLList.txt";
         },
         F::None, ""},
        {"output folder missing", [](TParamFormValues& v) { v.OutputFileName = "no/out.txt"; },
         F::OutputFileName, "Directory not exist for output file: 'no/out.txt'!"},
        {"output unnamed", [](TParamFormValues& v) { v.OutputFileName = ""; }, F::OutputFileName,
         "Directory not exist for output file: ''!"},
        {"link table output needs no file",
         [](TParamFormValues& v) {
             // Output type 2 does not write a text file, so an empty name passes.
             v.OutputType = 2;
             v.OutputFileName = "";
         },
         F::None, ""},
        {"length not a number", [](TParamFormValues& v) { v.TextMaxLength = "1O0"; },
         F::TextMaxLength, "'1O0' is not a valid integer value"},
        {"length empty", [](TParamFormValues& v) { v.TextMinLength = ""; }, F::TextMinLength,
         "'' is not a valid integer value"},
        {"length in hexadecimal", [](TParamFormValues& v) { v.TextMaxLength = "0x40"; }, F::None,
         ""},
        {"mask", [](TParamFormValues& v) { v.URLMask = "[z-"; }, F::URLMask, URLMaskProblem("[z-")},
        {"collection path", [](TParamFormValues& v) { v.LinkCollectionNodePath = "A(("; },
         F::LinkCollectionNodePath, "LinkCollectionNodePath: " + NodePathProblem("A((")},
        {"next page path", [](TParamFormValues& v) { v.NextPageNodePath = ".A[x"; },
         F::NextPageNodePath, "NextPageNodePath: " + NodePathProblem(".A[x")},
        {"extra data path", [](TParamFormValues& v) { v.ExtraDataRelativeNodePath = "..."; },
         F::ExtraDataRelativeNodePath, "ExtraDataRelativeNodePath: " + NodePathProblem("...")},
        // Tab by tab: the list before the lengths.
        {"two faults",
         [](TParamFormValues& v) {
             // The list is checked before the lengths, so it is the list that is named, even
             // though the minimum length is also wrong.
             v.URLListFileName = "missing.txt";
             v.TextMinLength = "x";
         },
         F::URLListFileName, "URL midfix list file not exist: 'missing.txt'!"},
    };
    // Each case starts from PassingValues. The base folder is passed with its trailing "/". A pass
    // is F::None with an empty message.
    for (const TCase& c : cases) {
        TParamFormValues v = PassingValues();
        c.Edit(v);
        EXPECT_EQ(CheckParamForm(v, dir.Path() + "/"), (TParamProblem{c.Field, c.Warning}))
            << c.Name;
    }
    // The faulty texts really are faulty.
    for (const char* path : {"A((", ".A[x", "..."})
        EXPECT_FALSE(NodePathProblem(path).empty()) << path;
    // These checks guard the expected messages above, which are built from NodePathProblem and
    // URLMaskProblem: if those returned "" for these texts, the faulty cases would wrongly expect
    // a pass.
    EXPECT_FALSE(URLMaskProblem("[z-").empty());
}

TEST_F(TaskEditingTest, TheListLinesAreReadAndSavedAsTheRunReadsThem) {
    // The same steps run for the plain and the unicode list encodings, so "ä" must survive both.
    for (const bool unicode : {false, true}) {
        const std::string base = dir.Path() + "/";
        // A list file that does not exist reads as an empty text rather than as an error.
        EXPECT_EQ(URLListText("new.txt", unicode, base), "");
        TParamFormValues v = PassingValues();
        v.URLListFileName = "new.txt";
        v.URLMidIsUnicode = unicode;
        // Saved when edited, not otherwise.
        v.URLListText = "http://h/ä\n\nhttp://h/2\n";
        // Text that was not edited counts as read from the file and is never written back.
        EXPECT_FALSE(URLListNeedsSaving(v));
        v.URLListEdited = true;
        EXPECT_TRUE(URLListNeedsSaving(v));
        // An empty result means the save succeeded.
        ASSERT_EQ(SaveURLListText("new.txt", unicode, v.URLListText, base), "");
        // ReadEntryListFile is the reader the run uses. It keeps the empty middle line and makes
        // no item of the final line break.
        EXPECT_EQ(ReadEntryListFile(dir.File("new.txt"), unicode),
                  (QStringList{"http://h/ä", "", "http://h/2"}));
        // Reading back into the memo drops the final line break that was saved.
        EXPECT_EQ(URLListText("new.txt", unicode, base), "http://h/ä\n\nhttp://h/2");
        v.URLListFileName = "";
        // With no name there is nothing to save to, even when the text was edited.
        EXPECT_FALSE(URLListNeedsSaving(v)) << "no name";
        // Removing the file means the next pass of the loop starts again with a missing file, as
        // the first check of the loop expects.
        QFile::remove(QString::fromStdString(dir.File("new.txt")));
    }
    const std::string problem = SaveURLListText("no/l.txt", false, "x", dir.Path() + "/");
    // Only the start of the message is fixed. The rest is the reason the write failed. rfind at
    // position 0 tests for that prefix.
    EXPECT_EQ(problem.rfind("Cannot write '" + dir.File("no/l.txt") + "': ", 0), 0u) << problem;
}

TEST_F(TaskEditingTest, AnUntitledTaskIsCheckedAgainstTheWorkFolderNeverTheProgramFolder) {
    test::TempDir program;
    test::TempDir work;
    SetProgramDir(program.Path());
    // With no task file the anchor is the work folder. With one, it is the folder of that file.
    // Both come back with a trailing "/".
    EXPECT_EQ(TaskAnchorFolder("", work.Path()), work.Path() + "/");
    EXPECT_EQ(TaskAnchorFolder(dir.File("task.lvt"), work.Path()), dir.Path() + "/");

    TParamFormValues v = PassingValues();
    dir.Write("list.txt", "x\r\n");
    // list.txt exists beside the task and in the program folder but not in the work folder. The
    // untitled check below still fails, which proves the program folder is never consulted.
    program.Write("list.txt", "x\r\n");
    EXPECT_EQ(CheckParamForm(v, TaskAnchorFolder("", work.Path())).Message,
              "URL midfix list file not exist: 'list.txt'!");
    EXPECT_FALSE(CheckParamForm(v, TaskAnchorFolder(dir.File("task.lvt"), work.Path())));
    work.Write("list.txt", "x\r\n");
    EXPECT_FALSE(CheckParamForm(v, TaskAnchorFolder("", work.Path())));
    // Lines typed for a task without a file pass without any file or name.
    v.URLListFileName.clear();
    v.URLListText = "http://h/1";
    // With Untitled set, typed lines need no list name at all, unlike the unnamed case of the
    // OK-check test.
    v.Untitled = true;
    EXPECT_FALSE(CheckParamForm(v, TaskAnchorFolder("", work.Path())));

    // The browse buttons start in the folder of the name, relative names
    // counting from the same folder.
    EXPECT_EQ(BrowseStartDir("", program.Path() + "/"), program.Path() + "/");
    // An empty name starts at the base, a relative name at the base joined with its own folder,
    // and an absolute name at its own folder.
    EXPECT_EQ(BrowseStartDir("sub/list.txt", program.Path() + "/"), program.Path() + "/sub/");
    EXPECT_EQ(BrowseStartDir("/data/list.txt", program.Path() + "/"), "/data/");
}

TEST_F(TaskEditingTest, AdvancedFieldsChangeOnlyWhatTheUserEdited) {
    // links.udl exists for the output connection, while in.udl is never written. That is the
    // source of the "File not exist" message checked below.
    dir.Write("links.udl", "Provider=SQLite;Data Source=links.db\r\n");
    Load({{"NextPageNodeKeyword", "Next"},
          {"NextPageNodePath", "DIV.A[2]"},
          {"LinkCollectionNodePath", "TABLE.A"},
          {"MaxWaitSeconds", "33"}});

    // A new keyword gives its path unless the path was edited too.
    Confirm([](TParamFormValues& v) { v.NextPageKeyword = "More"; });
    // The keyword alone was edited, so its derived path replaces the hand-written "DIV.A[2]".
    EXPECT_EQ(Extract().NextPageNodePath, ".a(PosText('More')>0)[1#]");
    // When the keyword and the path are both edited, the typed path is kept and nothing is
    // derived.
    Confirm([](TParamFormValues& v) {
        v.NextPageKeyword = "Later";
        v.NextPageNodePath = "SPAN.A";
    });
    EXPECT_EQ(Extract().NextPageNodeKeyword, "Later");
    EXPECT_EQ(Extract().NextPageNodePath, "SPAN.A");

    // Every other key of the task file.
    const TTaskParams before = runner.Task().TaskParams();
    // The page waits are first set to values the task does not hold, so the checks after Confirm
    // show that Confirm copied the task's values into them.
    SetPageWaitSettings(1, 2, 3);
    Confirm([](TParamFormValues& v) {
        v.TaskName = "Crawl";
        v.InputType = 4;
        v.PostTargetURL = "http://h/post";
        v.InitURL = "http://h/";
        v.InputDBConnectionFileName = "in.udl";
        v.URLSQL = "SELECT * FROM Links";
        v.LinkCollectionNodePath = "DIV.A";
        v.LinkRelativeNodePath = "PARENTNODE";
        v.ExtraDataRelativeNodePath = "NEXTNODE";
        v.URLDataPattern = "id=*";
        v.OutputType = 2;
        v.OutputDBConnectionFileName = "links.udl";
        v.TableSQL = "SELECT * FROM Links";
        v.MaxWaitSeconds = 12;
    });
    // Input type 4 maps to PostLinkTable and output type 2 maps to LinkTable. Everything not
    // listed stays as it was before.
    TTaskParams expected = before;
    expected.InputParam.TaskName = "Crawl";
    expected.InputParam.InputType = TInputType::PostLinkTable;
    expected.InputParam.PostTargetURL = "http://h/post";
    expected.InputParam.InitURL = "http://h/";
    expected.InputParam.DBConnectionFileName = "in.udl";
    expected.InputParam.URLSQL = "SELECT * FROM Links";
    expected.ExtractParam.LinkCollectionNodePath = "DIV.A";
    expected.ExtractParam.LinkRelativeNodePath = "PARENTNODE";
    expected.ExtractParam.ExtraDataRelativeNodePath = "NEXTNODE";
    expected.OutputParam.URLDataPattern = "id=*";
    expected.OutputParam.OutputType = TOutputType::LinkTable;
    expected.OutputParam.DBConnectionFileName = "links.udl";
    expected.OutputParam.TableSQL = "SELECT * FROM Links";
    expected.MaxWaitSeconds = 12;
    EXPECT_EQ(runner.Task().TaskParams(), expected);
    // The link tables and the page waits follow at once, as after loading.
    EXPECT_NE(messages.str().find("File not exist: " + dir.File("in.udl")), std::string::npos)
        << messages.str();
    // The relative name links.udl is expanded against the task's folder inside the connection
    // string.
    EXPECT_EQ(runner.Task().OutputQuery().ConnectionString, "FILE NAME=" + dir.File("links.udl"));
    EXPECT_EQ(runner.Task().OutputQuery().SQL, "SELECT * FROM Links");
    EXPECT_EQ(PageWaitSettings().MaxWaitSeconds, 12);
    EXPECT_EQ(PageWaitSettings().MinRepeatTimes, runner.Task().MinRepeatTimes());

    // Values no type list knows are shown and kept as they are.
    Load({{"InputType", "9"}, {"OutputType", "7"}, {"LayoutType", "10"}});
    const TParamFormValues shown = FillParamForm(runner.Task().TaskParams());
    EXPECT_EQ(shown.InputType, 9);
    EXPECT_EQ(shown.OutputType, 7);
    // Input and output types are shown as their raw numbers, but an unknown layout has no position
    // in the list, so it shows as -1.
    EXPECT_EQ(shown.OutputLayout, -1);
    // Nothing was edited, so the numbers are kept exactly as loaded, including the layout's 10,
    // even though the form showed -1.
    Confirm([](TParamFormValues&) {});
    EXPECT_EQ(runner.Task().InputParam().InputType, TypeFromFileNumber<TInputType>(9));
    EXPECT_EQ(OutputParams().OutputType, TypeFromFileNumber<TOutputType>(7));
    EXPECT_EQ(OutputParams().LayoutType, TypeFromFileNumber<TLayoutType>(10));
    // Once edited, the values replace the unknown ones: input 1 becomes UrlList and list position
    // 5 becomes SourceTabURL.
    Confirm([](TParamFormValues& v) {
        v.InputType = 1;
        v.OutputLayout = 5;
    });
    EXPECT_EQ(runner.Task().InputParam().InputType, TInputType::UrlList);
    EXPECT_EQ(OutputParams().LayoutType, TLayoutType::SourceTabURL);
}

TEST_F(TaskEditingTest, NodePathsAndMasksAreCheckedAsTyped) {
    struct TCase {
        const char* Text;
        const char* Problem;
    };
    const TCase paths[] = {
        {"", ""},
        {".A", ""},
        {"TABLE[2#].TR.TD[1].A", ""},
        {".A(PosText('next')<10)[1#]", ""},
        {"TABLE.FOO", "Unknown TagName : FOO !"},
        {"TD(PosText('x')>0.A", "NodePath express 'TD(PosText('x')>0' does not exist or it is not "
                                "a middle node, or the TAG is not correct!"},
    };
    for (const TCase& c : paths)
        EXPECT_EQ(NodePathProblem(c.Text), c.Problem) << c.Text;
    // The mask "[z-" has three characters, and its error names position 4.
    const TCase masks[] = {
        {"", ""},
        {"*.html", ""},
        {"http://*/item/[0-9]*", ""},
        {"[z-", "'[z-' is an invalid mask at (4)"},
    };
    for (const TCase& c : masks)
        EXPECT_EQ(URLMaskProblem(c.Text), c.Problem) << c.Text;
}

TEST_F(TaskEditingTest, SpeedOptionsConvertTheWaitFirstAndKeepTheMaximum) {
    Load({{"MinRepeatTimes", "100"}, {"MinWaitSeconds", "2"}, {"MaxWaitSeconds", "90"}});
    // Only the first two texts are given, and the fields not given keep their default values.
    EXPECT_EQ(FillSpeedOptions(runner.Task().TaskParams()), (TSpeedOptionTexts{"100", "2"}));
    struct TCase {
        const char* Repeat;
        const char* Wait;
        const char* Error;
        int32_t RepeatValue, WaitValue;
    };
    // "7" is accepted even though it is not one of the list items, and negative values pass as
    // well. With "fast" and "slow" both wrong it is "slow" that is reported, because the wait is
    // converted first.
    const TCase cases[] = {
        {"100", "2", "", 100, 2}, // unchanged
        {"7", "2", "", 7, 2},     // not one of the items
        {"-1", "0", "", -1, 0},   // no range check
        {"fast", "2", "'fast' is not a valid integer value", 0, 0},
        {"fast", "slow", "'slow' is not a valid integer value", 0, 0},
        {"7", "", "'' is not a valid integer value", 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Repeat) + " / " + c.Wait);
        Load({{"MinRepeatTimes", "100"}, {"MinWaitSeconds", "2"}, {"MaxWaitSeconds", "90"}});
        // This is the maximum read right after loading, 90. The apply call gets it so it can
        // restore it.
        const int32_t remembered = runner.Task().MaxWaitSeconds();
        // Confirming copies the values to the page waits again, even unchanged.
        SetPageWaitSettings(1, 1, 1);
        // The task's maximum is changed to 5 so that the passing cases can show
        // ApplySpeedOptionTexts putting back the remembered 90.
        runner.Task().SetMaxWaitSeconds(5);
        const std::string error = test::ErrorOf([&] {
            ApplySpeedOptionTexts(runner, remembered, {c.Repeat, c.Wait});
        });
        EXPECT_EQ(error, c.Error);
        const TPageWaitSettings waits = PageWaitSettings();
        if (error.empty()) {
            EXPECT_EQ(runner.Task().MinRepeatTimes(), c.RepeatValue);
            EXPECT_EQ(runner.Task().MinWaitSeconds(), c.WaitValue);
            EXPECT_EQ(runner.Task().MaxWaitSeconds(), 90);
            EXPECT_EQ(waits.MinRepeatTimes, c.RepeatValue);
            EXPECT_EQ(waits.MinWaitSeconds, c.WaitValue);
            EXPECT_EQ(waits.MaxWaitSeconds, 90);
        } else {
            // On error the task keeps the loaded repeat and wait, and the page waits keep the 1
            // set above, so nothing was copied.
            EXPECT_EQ(runner.Task().MinRepeatTimes(), 100);
            EXPECT_EQ(runner.Task().MinWaitSeconds(), 2);
            EXPECT_EQ(waits.MinRepeatTimes, 1);
        }
    }
}

TEST_F(TaskEditingTest, ANewDataLinkFileReachesTheDatabaseItNames) {
    // The database named in the data link file is relative, so it is found in the folder of the
    // udl file, sub/links.db.
    const std::string udl = dir.Write("sub/links.udl", DataLinkText(false, "links.db"));
    const TDBConnectionInfo sqlite = ResolveConnectionString("FILE NAME=" + udl);
    EXPECT_EQ(sqlite.Provider, TDBProvider::SQLite);
    EXPECT_EQ(sqlite.FileName, dir.File("sub/links.db"));
    const std::string pg =
        dir.Write("pg.udl", DataLinkText(true, "postgresql://crawler@db.example:5433/links"));
    EXPECT_EQ(ResolveConnectionString("FILE NAME=" + pg).Provider, TDBProvider::PostgreSQL);

    struct TCase {
        bool PostgreSQL;
        const char* Target;
        bool Fine;
    };
    // For SQLite, a blank name and a name with ";" are refused. For PostgreSQL, only the URI form
    // passes: the key=value form and an empty target are refused.
    for (const TCase& c : {TCase{false, "links.db", true}, TCase{false, " ", false},
                           TCase{false, "a;b.db", false}, TCase{true, "postgresql://h/db", true},
                           TCase{true, "host=h dbname=db", false}, TCase{true, "", false}})
        EXPECT_EQ(DataLinkTargetProblem(c.PostgreSQL, c.Target).empty(), c.Fine) << c.Target;
}

TEST_F(TaskEditingTest, FetchOptionsSayWhyTheWindowsBrowserIgnoresThem) {
    EXPECT_EQ(FetchOptionsUnusedReason(true), "");
    // When false is passed, the reason points to the command-line runner by its command text.
    EXPECT_NE(FetchOptionsUnusedReason(false).find("linkvane-cli run"), std::string::npos);
}

TEST_F(TaskEditingTest, SpeedOptionTextsAreCheckedInTheOrderTheyAreApplied) {
    using F = TSpeedField;
    // These texts pass every check and serve as the base that each case spoils in one field.
    const TSpeedOptionTexts good{"100", "0", "4", "2", "250", true};
    EXPECT_EQ(CheckSpeedOptionTexts(good), std::make_pair(F::None, std::string()));
    struct TCase {
        std::string TSpeedOptionTexts::*Text;
        F Field;
    };
    // Each case puts "1.5" into one field through a pointer to that member, and that field alone
    // is named.
    for (const TCase& c : {TCase{&TSpeedOptionTexts::MinWaitSeconds, F::MinWaitSeconds},
                           TCase{&TSpeedOptionTexts::MinRepeatTimes, F::MinRepeatTimes},
                           TCase{&TSpeedOptionTexts::PrefetchCount, F::PrefetchCount},
                           TCase{&TSpeedOptionTexts::PrefetchPerHost, F::PrefetchPerHost},
                           TCase{&TSpeedOptionTexts::HostDelayMs, F::HostDelayMs}}) {
        TSpeedOptionTexts texts = good;
        texts.*c.Text = "1.5";
        EXPECT_EQ(CheckSpeedOptionTexts(texts),
                  std::make_pair(c.Field, std::string("'1.5' is not a valid integer value")));
    }
    // Two at fault: the one applied first is named.
    TSpeedOptionTexts both = good;
    // Both the first and the last field applied are wrong, and the first one, the wait, is the one
    // named.
    both.HostDelayMs = both.MinWaitSeconds = "x";
    EXPECT_EQ(CheckSpeedOptionTexts(both).first, F::MinWaitSeconds);
}

TEST_F(TaskEditingTest, SpeedOptionsCarryTheFetchOptions) {
    Load({{"PrefetchCount", "8"}, {"HostDelayMs", "300"}});
    TSpeedOptionTexts texts = FillSpeedOptions(runner.Task().TaskParams());
    EXPECT_EQ(texts.PrefetchCount, "8");
    // No PrefetchPerHost key is given, and the field shows the PrefetchCount value "8".
    EXPECT_EQ(texts.PrefetchPerHost, "8");
    EXPECT_EQ(texts.HostDelayMs, "300");
    EXPECT_FALSE(texts.RespectRobotsTxt);
    const TTaskParams before = runner.Task().TaskParams();
    texts.PrefetchPerHost = "many";
    texts.MinRepeatTimes = "3";
    // The per-host count fails while the repeat text "3" is valid.
    EXPECT_EQ(test::ErrorOf([&] { ApplySpeedOptionTexts(runner, 90, texts); }),
              "'many' is not a valid integer value");
    // The whole set of parameters is unchanged, the repeat included, so every text is checked
    // before any is applied.
    EXPECT_EQ(runner.Task().TaskParams(), before);
    texts.PrefetchPerHost = "2";
    texts.RespectRobotsTxt = true;
    // The 90 passed here is the remembered maximum that ApplySpeedOptionTexts keeps.
    ApplySpeedOptionTexts(runner, 90, texts);
    const TRunOptions& run = runner.Task().TaskParams().RunOptions;
    EXPECT_EQ(run.PrefetchCount, 8);
    EXPECT_EQ(run.PrefetchPerHost, 2);
    EXPECT_EQ(run.HostDelayMs, 300);
    EXPECT_TRUE(run.RespectRobotsTxt);
    EXPECT_EQ(runner.Task().MinRepeatTimes(), 3);
}

} // namespace
} // namespace linkvane
