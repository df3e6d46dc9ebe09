// Editing tasks in the window, off screen: the task parameters dialog, New,
// Open, Save, Save As, the Reopen menu and the speed options. Modal dialogs
// are answered by a timer that finds the open one.
#include "browser/PageWaitSettings.h"
#include "control/RunSession.h"
#include "control/TaskControl.h"
#include "gui/frmMain.h"
#include "gui/frmNewConnection.h"
#include "gui/frmOptions.h"
#include "gui/frmParam.h"
#include "runner/RunTexts.h"
#include "runner/uURLExtractor.h"
#include "support/ShowMsg.h"
#include "support/SystemTools.h"
#include "task/RecentFilesList.h"
#include "testlib/RecordingHandler.h"
#include "testlib/SessionProbe.h"
#include "testlib/TaskKeysText.h"
#include "testlib/TestUtil.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include <gtest/gtest.h>

#include "GuiTestUtil.h"
#include "WindowFixture.h"

#include <filesystem>
#include <map>

namespace linkvane {
namespace {

/// Whether Field is where the keyboard goes in its dialog. The dialog's own
/// focus widget counts, not the application's: on a busy machine the
/// offscreen platform may activate the dialog only after the test looks.
bool HasDialogFocus(const QWidget* Field) {
    // Counts focus on any widget inside Field as well, so an editor held inside a combo box still
    // counts as Field. A dialog with no focus widget yet gives false.
    const QWidget* focused = Field->window()->focusWidget();
    return focused && (focused == Field || Field->isAncestorOf(focused));
}

using test::ChooseFile;
using test::WhenModal;

/// Runs Command and answers whether it opened no modal dialog (one that it
/// opens is closed).
bool ShowsNoDialog(const std::function<void()>& Command) {
    // A timer polls every 10 ms for a modal widget. A dialog that Command opens runs its own event
    // loop, where the timer still fires. The dialog is closed there so Command can return, and
    // shown records that it appeared. Messages sent through the fixture's recording handler are no
    // modal widgets, so they do not count.
    bool shown = false;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            shown = true;
            modal->close();
        }
    });
    // Started before Command, because a dialog would block inside Command. The timer is destroyed
    // on return, so it stops polling when ShowsNoDialog ends.
    timer.start();
    Command();
    return !shown;
}

// Uses EXPECT, not ASSERT, because gtest's ASSERT macros need a void function. A missing object is
// reported by its name, and the call still returns, giving nullptr.
template <typename T> T* Child(QObject* Parent, const char* Name) {
    T* child = Parent->findChild<T*>(QLatin1String(Name));
    EXPECT_NE(child, nullptr) << Name;
    return child;
}

// Item texts in index order. An empty combo box gives an empty list.
QStringList Items(const QComboBox* Combo) {
    QStringList items;
    for (int i = 0; i < Combo->count(); ++i)
        items << Combo->itemText(i);
    return items;
}

/// A caption as shown: without its mnemonic mark.
QString Shown(QString Caption) {
    // The "&&" escape is parked on a placeholder, every other '&' is dropped, and the placeholder
    // turns back into one '&'. Example: "R&&D &Tools" becomes "R\x01D &Tools", then "R\x01D
    // Tools", then "R&D Tools".
    return Caption.replace(QStringLiteral("&&"), QStringLiteral("\x01"))
        .remove(u'&')
        .replace(u'\x01', u'&');
}

// findChildren searches recursively, so labels on every tab and in every group of Parent are
// collected, whether shown or not. Their texts are compared without mnemonic marks.
QStringList Labels(const QWidget* Parent) {
    QStringList texts;
    for (const QLabel* label : Parent->findChildren<QLabel*>())
        texts << Shown(label->text());
    return texts;
}

// Each test starts from a list file naming a.html by its absolute file URL. The two links of that
// page, x.html and y.html, are what the runs extract.
class TaskEditingWindowTest : public test::TWindowFixture {
protected:
    void SetUp() override {
        // The list holds a full file URL, so a run finds a.html whatever URL prefix or work folder
        // a test sets.
        dir.Write("list.txt", "file://" + dir.File("a.html") + "\r\n");
        dir.Write("a.html", "<a href=\"x.html\">x</a><a href=\"y.html\">y</a>");
    }

    /// A task file beside the list file, writing "out.txt" there; Keys add
    /// to that.
    std::string Task(const std::string& Name, std::map<std::string, std::string> Keys = {}) {
        // std::map::insert leaves keys already present alone, so the caller's Keys win over these
        // defaults. For example, Keys {"OutputTextFileName", "r.txt"} keeps r.txt.
        Keys.insert({{"URLMidListFileName", "list.txt"},
                     {"LinkCollectionNodePath", ".A"},
                     {"NextPageNodePath", "DIV.A[2]"},
                     {"OutputTextFileName", "out.txt"},
                     {"MinRepeatTimes", "0"}});
        // The path of the written file, which the tests hand to LoadTask or OpenTaskOrBatch.
        return dir.Write(Name, test::TaskKeysText(Keys));
    }
    QAction* Action(const char* Name) { return Child<QAction>(window.get(), Name); }
    // Found as a child of the window, so the dialog can be inspected without being opened.
    TParam_Frm* ParamForm() { return Child<TParam_Frm>(window.get(), "Param_Frm"); }
    TOptions_Frm* OptionsForm() { return Child<TOptions_Frm>(window.get(), "Options_Frm"); }
    QMenu* Reopen() { return Child<QMenu>(window.get(), "Reopen_MI"); }
    /// The visible entries of the Reopen menu.
    QStringList ReopenEntries() {
        // Only the visible actions count, because entries the menu hides are skipped here. Texts
        // keep their "&&" escapes, as the Reopen test expects.
        QStringList entries;
        for (const QAction* a : Reopen()->actions())
            if (a->isVisible())
                entries << a->text();
        return entries;
    }
    TURLExtractParam Extract() {
        TURLExtractParam extract;
        // The copy is taken at the moment of the call, so a test compares the parameters the
        // session held then.
        extract = window->Session().TaskParams().ExtractParam;
        return extract;
    }
    // Each call returns the texts shown since the previous call. A later call that comes back
    // empty therefore proves nothing new was said.
    std::vector<std::string> Messages() { return messages->TakeTexts(); }
    /// Opens the task dialog with Edit and lets Work do its part on it.
    void Edit(std::function<void(TParam_Frm*)> Work) {
        // The handler must be armed before the trigger, because the dialog's exec blocks inside
        // trigger(). reached proves that the dialog opened at all.
        bool reached = false;
        WhenModal([&](QWidget* Modal) {
            reached = true;
            auto* dialog = qobject_cast<TParam_Frm*>(Modal);
            ASSERT_NE(dialog, nullptr);
            Work(dialog);
            // Work may have closed the dialog with OK or Cancel. If it did not, the dialog is
            // rejected so that trigger() can return.
            if (dialog->isVisible())
                dialog->reject();
        });
        Action("Edit_A")->trigger();
        EXPECT_TRUE(reached);
    }
};

TEST_F(TaskEditingWindowTest, TheTaskDialogAsDesigned) {
    Open();
    // The dialog object exists before it is ever shown, so its design is checked without opening
    // it.
    TParam_Frm* frm = ParamForm();
    ASSERT_NE(frm, nullptr);
    EXPECT_EQ(frm->windowTitle(), QStringLiteral("Task Parameters"));
    EXPECT_EQ(frm->layout()->sizeConstraint(), QLayout::SetFixedSize);
    auto* tabs = Child<QTabWidget>(frm, "PageControl");
    QStringList tabTexts;
    for (int i = 0; i < tabs->count(); ++i)
        tabTexts << Shown(tabs->tabText(i));
    EXPECT_EQ(tabTexts, (QStringList{"Input URLs", "How to Extract", "Output", "Advanced"}));

    // These Child calls only check that each named field exists. A missing one fails with its
    // name.
    for (const char* name :
         {"URLPrefix_Edt", "URLListFileName_Edt", "URLSuffix_Edt", "URLMask_Edt",
          "NextPageKeyword_Edt", "OutputFileName_Edt", "TaskName_Edt", "PostTargetURL_Edt",
          "InitURL_Edt", "InputDBConnection_Edt", "URLSQL_Edt", "LinkCollectionNodePath_Edt",
          "LinkRelativeNodePath_Edt", "NextPageNodePath_Edt", "ExtraDataRelativeNodePath_Edt",
          "URLDataPattern_Edt", "OutputDBConnection_Edt", "TableSQL_Edt"})
        Child<QLineEdit>(frm, name);
    for (const char* name : {"TextIncludeKeywords_Memo", "TextExcludeKeywords_Memo",
                             "URLIncludeKeywords_Memo", "URLExcludeKeywords_Memo"}) {
        auto* memo = Child<QPlainTextEdit>(frm, name);
        // Long keywords wrap at the memo's width instead of scrolling sideways. The wrapping test
        // below depends on that.
        EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth) << name;
        EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn) << name;
    }
    Child<QSpinBox>(frm, "MaxWaitSeconds_Spn");
    EXPECT_EQ(Shown(Child<QCheckBox>(frm, "URLMidIsUnicode_Chk")->text()),
              QStringLiteral("Unicode File"));
    EXPECT_EQ(Child<QPushButton>(frm, "Open_Btn")->toolTip(), QStringLiteral("Open"));
    Child<QPushButton>(frm, "OpenOutputFile_Btn");
    EXPECT_EQ(Child<QLineEdit>(frm, "NextPageKeyword_Edt")->toolTip(),
              QStringLiteral("Empty means no next page link"));
    auto* ok = Child<QPushButton>(frm, "OK_Btn");
    EXPECT_EQ(ok->text(), QStringLiteral("&OK"));
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(Child<QPushButton>(frm, "Cancel_Btn")->text(), QStringLiteral("Cancel"));

    const auto* minLength = Child<QComboBox>(frm, "TextMinLength_Cbo");
    EXPECT_TRUE(minLength->isEditable());
    // The editable combo boxes list suggestions, and any typed number is still accepted.
    EXPECT_EQ(Items(minLength).join(u' '),
              QStringLiteral("0 1 2 3 4 5 6 7 8 9 10 15 20 25 30 35 40"));
    const auto* maxLength = Child<QComboBox>(frm, "TextMaxLength_Cbo");
    EXPECT_TRUE(maxLength->isEditable());
    EXPECT_EQ(Items(maxLength).join(u' '),
              QStringLiteral("10 20 30 40 50 100 150 200 300 400 500 600 800 1000"));
    const auto* layout = Child<QComboBox>(frm, "OutputLayout_Cbo");
    EXPECT_FALSE(layout->isEditable());
    // The layout combo box is not editable. The index of an item is what the task stores; index 2
    // is "LinkURL {Tab} LinkText", which the save test maps to URLTabText.
    EXPECT_EQ(Items(layout), (QStringList{"LinkURL", "LinkText", "LinkURL {Tab} LinkText",
                                          "LinkText {Tab} LinkURL", "LinkText & LinkURL 2 Files",
                                          "SourceURL {Tab} LinkURL", "JSON Lines", "CSV"}));

    // Labels are compared as shown, so "&URL Prefix" would still match "URL Prefix".
    const QStringList labels = Labels(frm);
    for (const char* text :
         {"URL Prefix (optional):", "URL (Midfix) List Filename:",
          "(This is a text file. One URL or midfix per line. )",
          "URL Suffix (optional):", "One URL = One line in URL List Text File", "OR",
          "One URL =   Prefix  +   One Midfix  +   Suffix",
          "You may set the URL as \".\"  to extract the links on the current opened page",
          "URL Mask:", "Min Length of Link Text:", "Max Length of Link Text:",
          "Keyword in \"Next Page\" Link:", "( e.g. Next )",
          "Include Links with below Keywords/Phases:", "Exclude Links with below Keywords/Phases:",
          "one  per line", "Output Data:", "Output File:"})
        EXPECT_TRUE(labels.contains(QString::fromUtf8(text))) << text;
    QStringList groups;
    for (const QGroupBox* group : frm->findChildren<QGroupBox*>())
        groups << group->title();
    for (const char* title : {" Targeted Links ", " Next Page (optional) ",
                              " Link Text Filters (optional) ", " Link URL Filters (optional) "})
        EXPECT_TRUE(groups.contains(QString::fromLatin1(title))) << title;

    // One file dialog for both browse buttons; the file need not exist.
    const std::unique_ptr<QFileDialog> files = frm->NewOpenDialog();
    EXPECT_EQ(files->defaultSuffix(), QStringLiteral("txt"));
    EXPECT_EQ(files->fileMode(), QFileDialog::AnyFile);
    EXPECT_EQ(files->nameFilters(),
              (QStringList{"Text Files (*.txt)", "CSV Files (*csv)", "Any Files (*.*)"}));
}

TEST_F(TaskEditingWindowTest, TheSpeedOptionsDialogAsDesigned) {
    Open();
    TOptions_Frm* frm = OptionsForm();
    ASSERT_NE(frm, nullptr);
    EXPECT_EQ(frm->windowTitle(), QStringLiteral("Speed Options"));
    const auto* repeat = Child<QComboBox>(frm, "MinRepeatTimes_Cbo");
    EXPECT_TRUE(repeat->isEditable());
    EXPECT_EQ(Items(repeat).join(u' '),
              QStringLiteral("0 1 2 3 4 5 10 20 30 40 50 60 70 80 90 100 150 200 250 300 350 400 "
                             "450 500 550 600 650 700 750 800"));
    const auto* wait = Child<QComboBox>(frm, "MinWaitSeconds_Cbo");
    EXPECT_TRUE(wait->isEditable());
    EXPECT_EQ(Items(wait).join(u' '),
              QStringLiteral("0 1 2 3 4 5 6 7 8 9 10 15 20 25 30 40 50 60"));
    const QStringList labels = Labels(frm);
    for (const char* text : {"Min Repeat Count", "Min Wait Seconds",
                             "You may need set them larger  for slow websites."})
        EXPECT_TRUE(labels.contains(QString::fromLatin1(text))) << text;
    // The same hint appears once beside each of the two combo boxes, hence exactly two.
    EXPECT_EQ(labels.count(QStringLiteral("(The smaller the faster)")), 2);
    EXPECT_EQ(Child<QGroupBox>(frm, "Wait_Grp")->title(),
              QStringLiteral("To wait for loading page ready"));
    auto* ok = Child<QPushButton>(frm, "OK_Btn");
    EXPECT_EQ(ok->text(), QStringLiteral("&OK"));
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(Child<QPushButton>(frm, "Cancel_Btn")->text(), QStringLiteral("Cancel"));
}

TEST_F(TaskEditingWindowTest, TheFetchOptionsHaveAGroupOfTheirOwnAndReachTheRunner) {
    Open();
    ASSERT_TRUE(window->Session().LoadTask(Task("shop.lvt"), false));
    TOptions_Frm* frm = OptionsForm();
    // The fetch combo boxes are looked up inside the group itself, so this also proves that they
    // sit in it.
    auto* group = Child<QGroupBox>(frm, "Fetch_Grp");
    EXPECT_EQ(group->title(), QStringLiteral("To fetch pages"));
    for (const char* name : {"PrefetchCount_Cbo", "PrefetchPerHost_Cbo", "HostDelayMs_Cbo"}) {
        const auto* combo = Child<QComboBox>(group, name);
        EXPECT_TRUE(combo->isEditable()) << name;
    }
    EXPECT_EQ(Shown(Child<QCheckBox>(group, "RespectRobotsTxt_Chk")->text()),
              QStringLiteral("Respect robots.txt"));
    const QStringList labels = Labels(group);
    for (const char* text : {"Fetch Ahead", "At Once Per Host", "Host Delay"})
        EXPECT_TRUE(labels.contains(QString::fromLatin1(text))) << text;

    // Count and Delay are captured by value ([=]) because the handler runs later, inside the
    // trigger call, after answer has returned. They are string literals, so the pointers stay
    // valid.
    const auto answer = [](const char* Count, const char* Delay, bool OK) {
        WhenModal([=](QWidget* Modal) {
            auto* options = qobject_cast<TOptions_Frm*>(Modal);
            ASSERT_NE(options, nullptr);
            // The task's values are shown: the defaults; the static engine
            // fetches by them.
            EXPECT_TRUE(options->PrefetchCount_Cbo->isEnabled());
            EXPECT_EQ(options->PrefetchCount_Cbo->currentText(), QStringLiteral("16"));
            EXPECT_EQ(options->PrefetchPerHost_Cbo->currentText(), QStringLiteral("8"));
            EXPECT_FALSE(options->RespectRobotsTxt_Chk->isChecked());
            options->PrefetchCount_Cbo->setEditText(QString::fromLatin1(Count));
            options->HostDelayMs_Cbo->setEditText(QString::fromLatin1(Delay));
            options->RespectRobotsTxt_Chk->setChecked(true);
            (OK ? options->OK_Btn : options->Cancel_Btn)->click();
            // A text that is no number keeps the dialog open on its field.
            if (options->isVisible()) {
                // After a rejected value the dialog puts the keyboard on the field in error, here
                // the host delay.
                EXPECT_TRUE(HasDialogFocus(options->HostDelayMs_Cbo));
                options->Cancel_Btn->click();
            }
        });
    };
    // "soon" fails the integer check. The message is shown, the dialog stays open and is then
    // cancelled, so RunOptions keeps its defaults.
    answer("4", "soon", true);
    Action("SpeedOptions_A")->trigger();
    EXPECT_EQ(Messages(), std::vector<std::string>{"'soon' is not a valid integer value"});
    EXPECT_EQ(window->Session().TaskParams().RunOptions, TRunOptions());
    // A valid value that is cancelled also leaves RunOptions at its defaults.
    answer("4", "250", false);
    Action("SpeedOptions_A")->trigger();
    EXPECT_EQ(window->Session().TaskParams().RunOptions, TRunOptions());
    // Accepted: PrefetchCount becomes 4 and HostDelayMs 250. PrefetchPerHost is untouched, so it
    // keeps the 8 that was shown.
    answer("4", "250", true);
    Action("SpeedOptions_A")->trigger();
    const TRunOptions& run = window->Session().TaskParams().RunOptions;
    EXPECT_EQ(run.PrefetchCount, 4);
    EXPECT_EQ(run.PrefetchPerHost, 8);
    EXPECT_EQ(run.HostDelayMs, 250);
    EXPECT_TRUE(run.RespectRobotsTxt);
}

TEST_F(TaskEditingWindowTest, OKStaysOpenUntilTheFilesAreThereThenAppliesAndOffersSave) {
    Open();
    ASSERT_TRUE(window->Session().LoadTask(Task("shop.lvt"), false));
    // A task just loaded has no changes, so Save is off.
    EXPECT_FALSE(Action("Save_A")->isEnabled());
    std::vector<std::vector<std::string>> warnings;
    std::vector<bool> stillOpen;
    Edit([&](TParam_Frm* frm) {
        EXPECT_EQ(frm->PageControl->currentIndex(), 0);
        EXPECT_EQ(frm->URLListFileName_Edt->text(), QStringLiteral("list.txt"));
        frm->URLPrefix_Edt->setText(QStringLiteral("http://prefix/"));
        // A list file that does not exist is caught on OK. The dialog stays open with every edit
        // kept.
        frm->URLListFileName_Edt->setText(QStringLiteral("missing.txt"));
        frm->OK_Btn->click();
        warnings.push_back(Messages());
        stillOpen.push_back(frm->isVisible());
        frm->URLListFileName_Edt->setText(QStringLiteral("list.txt"));
        // Relative names count from the task's folder, and no-folder does not exist there, so the
        // output check refuses it too.
        frm->OutputFileName_Edt->setText(QStringLiteral("no-folder/out.txt"));
        frm->OK_Btn->click();
        warnings.push_back(Messages());
        stillOpen.push_back(frm->isVisible());
        frm->OutputFileName_Edt->setText(QStringLiteral("result.txt"));
        // Index 2 of the layout combo box, "LinkURL {Tab} LinkText", is expected as
        // TLayoutType::URLTabText below.
        frm->OutputLayout_Cbo->setCurrentIndex(2);
        frm->OK_Btn->click();
        stillOpen.push_back(frm->isVisible());
    });
    // One warning per refused OK, each taken right after its click, so each message belongs to the
    // step that caused it.
    EXPECT_EQ(warnings, (std::vector<std::vector<std::string>>{
                            {"URL midfix list file not exist: 'missing.txt'!"},
                            {"Directory not exist for output file: 'no-folder/out.txt'!"}}));
    EXPECT_EQ(stillOpen, (std::vector<bool>{true, true, false}));
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(window->Session().TaskParams().InputParam.URLPrefix, "http://prefix/");
    // The runner sees the output name resolved against the task's folder: result.txt becomes
    // dir/result.txt.
    EXPECT_EQ(test::TRunSessionProbe::Runner(window->Session()).Task().OutputFileName(),
              dir.File("result.txt"));
    TURLOutputParam output;
    output = window->Session().TaskParams().OutputParam;
    EXPECT_EQ(output.LayoutType, TLayoutType::URLTabText);
    EXPECT_TRUE(Action("Save_A")->isEnabled());
    EXPECT_TRUE(Action("SaveAs_A")->isEnabled());
    EXPECT_TRUE(Action("Start_A")->isEnabled());
}

TEST_F(TaskEditingWindowTest, BrowseButtonsStartInTheFoldersOfTheNamesAndPutInFullNames) {
    Open();
    ASSERT_TRUE(window->Session().LoadTask(Task("shop.lvt"), false));
    dir.Write("sub/other.txt", "");
    QStringList started;
    Edit([&](TParam_Frm* frm) {
        // Pick is copied into the handler, because the handler runs inside Button->click(). There,
        // Pick is typed into the file dialog's own name field, found by its object name, and
        // accept is invoked on the dialog.
        const auto browse = [&](QPushButton* Button, const std::string& Pick) {
            WhenModal([&, Pick](QWidget* Modal) {
                auto* files = qobject_cast<QFileDialog*>(Modal);
                started << files->directory().absolutePath();
                files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                    ->setText(QString::fromStdString(Pick));
                QMetaObject::invokeMethod(files, "accept");
            });
            Button->click();
        };
        // The folder of this relative name, dir/sub, is where the first browse starts, even though
        // list.txt is not there.
        frm->URLListFileName_Edt->setText(QStringLiteral("sub/list.txt"));
        browse(frm->Open_Btn, dir.File("sub/other.txt"));
        EXPECT_EQ(frm->URLListFileName_Edt->text().toStdString(), dir.File("sub/other.txt"));
        // A result file that does not exist yet may be picked.
        frm->OutputFileName_Edt->setText(QStringLiteral("out.txt"));
        browse(frm->OpenOutputFile_Btn, dir.File("new-result.txt"));
        EXPECT_EQ(frm->OutputFileName_Edt->text().toStdString(), dir.File("new-result.txt"));
        frm->reject();
    });
    // Only the start folders are checked here; the picked names were checked inside the dialog.
    EXPECT_EQ(started, (QStringList{QString::fromStdString(dir.File("sub")),
                                    QString::fromStdString(dir.Path())}));
}

TEST_F(TaskEditingWindowTest, CancelChangesNothingAndTheDialogAlwaysOpensOnItsFirstTab) {
    Open();
    ASSERT_TRUE(window->Session().LoadTask(Task("shop.lvt"), false));
    // The parameters are copied whole, so any field that Cancel changed would show up in the
    // comparison below.
    const TTaskParams before = window->Session().TaskParams();
    Edit([](TParam_Frm* frm) {
        // The tab is moved away from the first one on purpose. The next opening must still start
        // on the first tab.
        frm->PageControl->setCurrentIndex(3);
        frm->URLPrefix_Edt->setText(QStringLiteral("http://typed/"));
        frm->Cancel_Btn->click();
    });
    // Cancel discards every typed value and leaves Save disabled.
    EXPECT_EQ(window->Session().TaskParams(), before);
    EXPECT_FALSE(Action("Save_A")->isEnabled());
    Edit([](TParam_Frm* frm) {
        EXPECT_EQ(frm->PageControl->currentIndex(), 0);
        EXPECT_EQ(frm->URLPrefix_Edt->text(), QString()); // refilled from the task
        frm->reject();
    });
}

TEST_F(TaskEditingWindowTest, AKeywordWrappedInItsMemoStaysOneKeyword) {
    Open();
    ASSERT_TRUE(window->Session().LoadTask(Task("shop.lvt"), false));
    // The text contains spaces and a comma, and is wide enough to wrap in the memo.
    const QString keyword =
        QStringLiteral("a keyword far longer than the memo is wide, so that it wraps onto "
                       "the next lines of the memo");
    int displayedLines = 0;
    Edit([&](TParam_Frm* frm) {
        frm->PageControl->setCurrentIndex(1);
        frm->TextIncludeKeywords_Memo->setPlainText(keyword + QStringLiteral("\nsecond\n"));
        // The memo is laid out only once events are processed. Without this, lineCount would not
        // yet show the wrapping.
        QCoreApplication::processEvents();
        displayedLines =
            frm->TextIncludeKeywords_Memo->document()->firstBlock().layout()->lineCount();
        frm->OK_Btn->click();
    });
    EXPECT_GT(displayedLines, 1);
    // Memo lines are joined with ';'. The wrapped line stays one keyword and is stored in quotes,
    // while "second" is stored bare.
    EXPECT_EQ(Extract().LinkText_Keywords_Include, "\"" + keyword.toStdString() + "\";second");
}

TEST_F(TaskEditingWindowTest, AdvancedFieldsAreCheckedAsTypedAndKeptUnlessEdited) {
    Open();
    ASSERT_TRUE(window->Session().LoadTask(Task("shop.lvt", {{"TaskName", "Shop"}}), false));
    // The caption shows the file name and, in brackets, the task name.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("shop.lvt(Shop) - Linkvane"));
    struct TSeen {
        QString Tip;
        bool Invalid;
    };
    std::vector<TSeen> seen;
    Edit([&](TParam_Frm* frm) {
        // Reads the message label's tooltip and the field's "invalid" property right after
        // setText. This shows that checking happens while typing, not only on OK.
        const auto look = [&](QLineEdit* Field, const char* Message) {
            seen.push_back(
                {Child<QLabel>(frm, Message)->toolTip(), Field->property("invalid").toBool()});
        };
        // An unknown tag name is marked invalid, and the next, valid path clears both the tip and
        // the mark.
        frm->LinkCollectionNodePath_Edt->setText(QStringLiteral("TABLE.FOO"));
        look(frm->LinkCollectionNodePath_Edt, "LinkCollectionNodePath_Msg");
        frm->LinkCollectionNodePath_Edt->setText(QStringLiteral("TABLE.A"));
        look(frm->LinkCollectionNodePath_Edt, "LinkCollectionNodePath_Msg");
        // An unclosed character class is refused as a mask. The mask is cleared again below so
        // that OK is stopped only by the node path.
        frm->URLMask_Edt->setText(QStringLiteral("[z-"));
        look(frm->URLMask_Edt, "URLMask_Msg");
        frm->LinkRelativeNodePath_Edt->setText(QStringLiteral("PARENTNODE.FOO"));
        look(frm->LinkRelativeNodePath_Edt, "LinkRelativeNodePath_Msg");
        frm->URLMask_Edt->clear();
        frm->TaskName_Edt->setText(QStringLiteral("Books"));
        // A path the parser refuses keeps the dialog open on that path.
        frm->PageControl->setCurrentIndex(0);
        frm->OK_Btn->click();
        EXPECT_TRUE(frm->isVisible());
        // The message names the field first, followed by the parser's text that the label's
        // tooltip also shows.
        EXPECT_EQ(Messages(), (std::vector<std::string>{"LinkRelativeNodePath: Unknown TagName : "
                                                        "FOO !"}));
        EXPECT_EQ(frm->PageControl->currentWidget()->objectName(), QStringLiteral("Advanced_Tab"));
        EXPECT_TRUE(HasDialogFocus(frm->LinkRelativeNodePath_Edt));
        frm->LinkRelativeNodePath_Edt->setText(QStringLiteral("PARENTNODE.B"));
        frm->OK_Btn->click();
        EXPECT_FALSE(frm->isVisible());
    });
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].Tip, QStringLiteral("Unknown TagName : FOO !"));
    EXPECT_TRUE(seen[0].Invalid);
    EXPECT_EQ(seen[1].Tip, QString());
    EXPECT_FALSE(seen[1].Invalid);
    EXPECT_EQ(seen[2].Tip, QStringLiteral("'[z-' is an invalid mask at (4)"));
    EXPECT_TRUE(seen[2].Invalid);
    // No invalid mark is read for this entry; the dialog's refusal on OK is checked in the handler
    // instead.
    EXPECT_EQ(seen[3].Tip, QStringLiteral("Unknown TagName : FOO !"));
    EXPECT_EQ(Extract().LinkCollectionNodePath, "TABLE.A");
    EXPECT_EQ(Extract().LinkRelativeNodePath, "PARENTNODE.B");
    // NextPageNodePath is written into the task file by the fixture. It survives an OK that never
    // touched its field.
    EXPECT_EQ(Extract().NextPageNodePath, "DIV.A[2]"); // hand-written, not edited
    // The new task name shows in the caption, and "*" marks the unsaved change.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("*shop.lvt(Books) - Linkvane"));
}

TEST_F(TaskEditingWindowTest, NewLoadsTheTemplateAndEditsItOrWarnsWithoutIt) {
    Open();
    const std::string templateFile = programDir.Path() + "/Template/NewTask.lvt";
    // Without the template file, New shows only a message and opens no dialog.
    EXPECT_TRUE(ShowsNoDialog([&] { Action("New_A")->trigger(); }));
    EXPECT_EQ(Messages(), std::vector<std::string>{"File not found: '" + templateFile + "'"});

    // A new task's relative names count from the folder the user works in,
    // never from the program's.
    programDir.Write("Template/NewTask.lvt",
                     test::TaskKeysText({{"TaskName", "Fresh"},
                                         {"URLMidListFileName", "list.txt"},
                                         {"OutputTextFileName", "out.txt"}}));
    test::TempDir work;
    work.Write("list.txt", "file://" + dir.File("a.html") + "\r\n");
    // The work folder is set apart from both the task's folder and the program folder, so BaseDir
    // below can show which one a new task counts from.
    window->Session().SetWorkFolder(work.Path());
    const std::string shop = Task("shop.lvt", {{"TaskName", "Books"}});
    ASSERT_TRUE(window->Session().LoadTask(shop, false));
    const QString title = window->windowTitle();
    std::string baseDir;
    QString titleShown;
    WhenModal([&](QWidget* Modal) {
        // Read while the dialog is open. The caption already shows the template's task, which has
        // no file name yet.
        baseDir = qobject_cast<TParam_Frm*>(Modal)->BaseDir();
        titleShown = window->windowTitle();
        // Rejecting the dialog abandons the new task. The checks below expect the earlier task
        // back, unchanged and unmodified.
        qobject_cast<QDialog*>(Modal)->reject();
    });
    Action("New_A")->trigger();
    EXPECT_EQ(baseDir, work.Path() + "/");
    EXPECT_EQ(titleShown, QStringLiteral("(Fresh) - Linkvane"));
    // Cancelled: the task loaded before is back, as it was.
    EXPECT_EQ(window->Session().CurrentTaskFile(), shop);
    EXPECT_EQ(window->windowTitle(), title);
    EXPECT_EQ(window->Session().TaskParams().InputParam.TaskName, "Books");
    EXPECT_FALSE(Action("Save_A")->isEnabled());
    EXPECT_FALSE(Action("SaveAs_A")->isEnabled());
    EXPECT_TRUE(Action("Start_A")->isEnabled());

    // Accepting the dialog keeps the new task. It has no file yet, so both Save and Save As are
    // enabled.
    WhenModal([](QWidget* Modal) { qobject_cast<TParam_Frm*>(Modal)->OK_Btn->click(); });
    Action("New_A")->trigger();
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(Action("Save_A")->isEnabled());
    EXPECT_TRUE(Action("SaveAs_A")->isEnabled());
}

TEST_F(TaskEditingWindowTest, ANewTaskGetsItsListTypedInPlaceAndRuns) {
    // The template names a list that exists nowhere.
    programDir.Write("Template/NewTask.lvt",
                     test::TaskKeysText({{"URLMidListFileName", "URLList.txt"},
                                         {"LinkCollectionNodePath", ".A"},
                                         {"LinkText_Length_Min", "1"},
                                         {"LinkText_Length_Max", "500"},
                                         {"OutputTextFileName", dir.File("out.txt")},
                                         {"MinRepeatTimes", "0"}}));
    Open();
    bool focusedOnLength = false;
    WhenModal([&](QWidget* Modal) {
        // The template's list file exists nowhere, so the dialog shows an empty memo to type the
        // list into.
        auto* frm = qobject_cast<TParam_Frm*>(Modal);
        EXPECT_TRUE(frm->URLList_Memo->toPlainText().isEmpty());
        frm->URLList_Memo->setPlainText(QString::fromStdString("file://" + dir.File("a.html")));
        frm->URLMask_Edt->setText(QStringLiteral("*y.html"));
        // "5OO" contains letters O, not zeros, so the integer check refuses it.
        frm->TextMaxLength_Cbo->setEditText(QStringLiteral("5OO"));
        frm->OK_Btn->click();
        // Open on the field in error, every edit kept.
        focusedOnLength = frm->isVisible() &&
                          frm->PageControl->currentWidget()->objectName() == "HowToExtract_Tab" &&
                          HasDialogFocus(frm->TextMaxLength_Cbo) &&
                          !frm->URLList_Memo->toPlainText().isEmpty() &&
                          frm->URLMask_Edt->text() == QStringLiteral("*y.html");
        // With the length fixed, the second OK is accepted and the dialog closes.
        frm->TextMaxLength_Cbo->setEditText(QStringLiteral("500"));
        frm->OK_Btn->click();
    });
    Action("New_A")->trigger();
    EXPECT_TRUE(focusedOnLength);
    EXPECT_EQ(Messages(), std::vector<std::string>{"'5OO' is not a valid integer value"});
    // The lines stay with the task until it is saved: no list is written,
    // least of all into the program folder.
    EXPECT_EQ(window->Session().TaskParams().InputParam.URLMidListFileName, "");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(programDir.File("URLList.txt"))));
    Action("Start_A")->trigger();
    // Only y.html matches the mask "*y.html", so one link is reported and written.
    EXPECT_EQ(Messages(), std::vector<std::string>{FinishedReport(1)});
    EXPECT_EQ(test::ReadFileBytes(dir.File("out.txt")), "file://" + dir.File("y.html") + "\r\n");

    // The dialog shows them again; saved, they go beside the task file.
    Edit([&](TParam_Frm* frm) {
        EXPECT_EQ(frm->URLList_Memo->toPlainText().toStdString(), "file://" + dir.File("a.html"));
        frm->URLList_Memo->appendPlainText(QStringLiteral("http://h/2"));
        frm->OK_Btn->click();
    });
    // Saving writes the held lines beside the task file, as fresh.urls.txt for fresh.lvt, with
    // "\r\n" after each line, and the task then names that file.
    window->Session().SaveAs(dir.File("fresh.lvt"));
    EXPECT_EQ(test::ReadFileBytes(dir.File("fresh.urls.txt")),
              "file://" + dir.File("a.html") + "\r\nhttp://h/2\r\n");
    EXPECT_EQ(window->Session().TaskParams().InputParam.URLMidListFileName, "fresh.urls.txt");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(programDir.File("URLList.txt"))));
}

// The "*" of the caption says the task has changes not saved: OK without
// a change adds none, and Save As takes it away.
TEST_F(TaskEditingWindowTest, TheModifiedMarkFollowsRealChangesOnly) {
    Open();
    // The caption right after loading is the reference that the later checks compare with.
    ASSERT_TRUE(window->Session().LoadTask(Task("shop.lvt"), false));
    const QString saved = window->windowTitle();
    EXPECT_FALSE(saved.startsWith(u'*'));
    // OK with nothing changed adds no "*" and leaves Save off.
    Edit([](TParam_Frm* frm) { frm->OK_Btn->click(); });
    EXPECT_EQ(window->windowTitle(), saved);
    EXPECT_FALSE(Action("Save_A")->isEnabled());

    Edit([](TParam_Frm* frm) {
        frm->URLMask_Edt->setText(QStringLiteral("*x*"));
        frm->OK_Btn->click();
    });
    EXPECT_EQ(window->windowTitle(), u'*' + saved);
    // ChooseFile answers the next file dialog, the one Save As opens.
    test::ChooseFile(dir.File("copy.lvt"));
    Action("SaveAs_A")->trigger();
    EXPECT_EQ(window->Session().CurrentTaskFile(), dir.File("copy.lvt"));
    EXPECT_FALSE(window->windowTitle().startsWith(u'*')) << window->windowTitle().toStdString();
}

TEST_F(TaskEditingWindowTest, ALinkTableTaskIsConfirmedWithoutAListFileOrAnOutputFile) {
    Open();
    dir.Write("links.udl", "Provider=SQLite;Data Source=links.db\r\n");
    // InputType 2 reads the entries from a database through links.udl.
    ASSERT_TRUE(window->Session().LoadTask(
        Task("table.lvt", {{"InputType", "2"}, {"Input.DBConnectionFileName", "links.udl"}}),
        false));
    Edit([&](TParam_Frm* frm) {
        frm->URLListFileName_Edt->setText(QStringLiteral("URLList.txt"));
        // Output type index 1, together with an output connection, replaces the output file, so
        // the cleared output name is accepted.
        frm->OutputType_Cbo->setCurrentIndex(1);
        frm->OutputDBConnection_Edt->setText(QStringLiteral("links.udl"));
        frm->OutputFileName_Edt->clear();
        frm->OK_Btn->click();
        EXPECT_FALSE(frm->isVisible());
    });
    // No file check refused anything: URLList.txt does not exist and is kept anyway, unused by
    // this input type.
    EXPECT_EQ(Messages(), std::vector<std::string>{});
    EXPECT_EQ(window->Session().TaskParams().InputParam.URLMidListFileName, "URLList.txt");
    EXPECT_TRUE(Action("Save_A")->isEnabled());
}

TEST_F(TaskEditingWindowTest, NewConnectionMakesAConnectionFileForTheField) {
    Open();
    ASSERT_TRUE(window->Session().LoadTask(Task("shop.lvt"), false));
    Edit([&](TParam_Frm* frm) {
        WhenModal([&](QWidget* Modal) {
            auto* form = qobject_cast<TNewConnection_Frm*>(Modal);
            ASSERT_NE(form, nullptr);
            EXPECT_EQ(form->windowTitle(), QStringLiteral("New connection"));
            // A server must be given as a URI: the form stays open.
            form->ConnectionProvider_Cbo->setCurrentIndex(1);
            form->ConnectionTarget_Edt->setText(QStringLiteral("host=db"));
            form->OK_Btn->click();
            EXPECT_TRUE(form->isVisible());
            // Provider index 0 takes a file target. The connection file is written in the task's
            // folder, and its name goes into the output connection field.
            form->ConnectionProvider_Cbo->setCurrentIndex(0);
            form->ConnectionTarget_Edt->setText(QStringLiteral("crawl.db"));
            form->ConnectionFile_Edt->setText(QStringLiteral("crawl.udl"));
            form->OK_Btn->click();
        });
        frm->OutputDBConnectionNew_Btn->click();
        EXPECT_EQ(frm->OutputDBConnection_Edt->text(), QStringLiteral("crawl.udl"));
        frm->reject();
    });
    EXPECT_EQ(Messages(), std::vector<std::string>{DataLinkTargetProblem(true, "host=db")});
    EXPECT_EQ(test::ReadFileBytes(dir.File("crawl.udl")), DataLinkText(false, "crawl.db"));
}

TEST_F(TaskEditingWindowTest, OpenTakesATaskFileOrABatchList) {
    Open();
    const std::string shop = Task("shop.lvt", {{"TaskName", "Shop"}});
    // A batch list names one task per line, relative to the list's folder. It is opened by the
    // same Open command.
    const std::string batch = dir.Write("night.batch", "shop.lvt\r\nshop.lvt\r\n");
    ChooseFile(shop);
    Action("Open_A")->trigger();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("shop.lvt(Shop) - Linkvane"));
    EXPECT_EQ(window->Session().CurrentTaskFile(), shop);
    EXPECT_TRUE(Action("Start_A")->isEnabled());

    ChooseFile(batch);
    Action("Open_A")->trigger();
    // In batch mode the caption counts the tasks instead of naming a file.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("1 of 2 Tasks - night.batch"));
    EXPECT_EQ(window->Session().TaskCount(), 2);
    // The batch list is no recent file; its tasks are once a batch runs them.
    EXPECT_EQ(window->Session().RecentFileNames(), std::vector<std::string>{shop});
    EXPECT_TRUE(Messages().empty());
}

TEST_F(TaskEditingWindowTest, SaveAndSaveAs) {
    Open();
    const std::string shop = Task("shop.lvt");
    ASSERT_TRUE(window->Session().LoadTask(shop, false));
    Edit([](TParam_Frm* frm) {
        // A change through the dialog enables Save and puts "*" in front of the caption.
        frm->URLPrefix_Edt->setText(QStringLiteral("http://one/"));
        frm->OK_Btn->click();
    });
    ASSERT_TRUE(Action("Save_A")->isEnabled());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("*shop.lvt - Linkvane"));

    // Save writes the task's own file, without asking.
    EXPECT_TRUE(ShowsNoDialog([&] { Action("Save_A")->trigger(); }));
    EXPECT_NE(test::ReadFileBytes(shop).find("URLPrefix=http://one/"), std::string::npos);
    EXPECT_FALSE(Action("Save_A")->isEnabled());
    EXPECT_TRUE(Action("SaveAs_A")->isEnabled());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("shop.lvt - Linkvane"));

    // Save As over another file asks first; replaced, it holds the task alone.
    const std::string other = dir.Write("other.lvt", "[Foreign]\r\nKept=1\r\n");
    // Cancel is answered first, so the foreign file is checked unchanged before OK replaces it.
    // After replacing, none of its old section is left.
    for (const TMsgResult answer : {TMsgResult::Cancel, TMsgResult::OK}) {
        messages->BoxAnswer = answer;
        ChooseFile(other);
        Action("SaveAs_A")->trigger();
        EXPECT_EQ(Messages(), std::vector<std::string>{"File '" + other +
                                                       "' already exists.\r\nDo you want to "
                                                       "replace it?"});
        const std::string text = test::ReadFileBytes(other);
        EXPECT_EQ(text.find("[Foreign]") == std::string::npos, answer == TMsgResult::OK);
        EXPECT_EQ(text.find("URLPrefix=http://one/") != std::string::npos,
                  answer == TMsgResult::OK);
    }
    // The default answer is restored, and the task now belongs to the replaced file.
    messages->BoxAnswer = TMsgResult::OK;
    EXPECT_EQ(window->Session().CurrentTaskFile(), other);

    // Save As: the new file is the task's from now on.
    const std::string copy = dir.File("second.lvt");
    ChooseFile(copy);
    Action("SaveAs_A")->trigger();
    EXPECT_NE(test::ReadFileBytes(copy).find("URLPrefix=http://one/"), std::string::npos);
    EXPECT_EQ(window->Session().CurrentTaskFile(), copy);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("second.lvt - Linkvane"));
    // Recent files are listed newest first: copy, then other, then shop.
    EXPECT_EQ(window->Session().RecentFileNames(), (std::vector<std::string>{copy, other, shop}));
    EXPECT_FALSE(Action("Save_A")->isEnabled());

    // A save that fails shows its error and changes nothing.
    Edit([](TParam_Frm* frm) {
        // A fresh change, so the failed save below has something unsaved to keep.
        frm->URLSuffix_Edt->setText(QStringLiteral("?all"));
        frm->OK_Btn->click();
    });
    const std::string nowhere = dir.File("no-such-folder/task.lvt");
    ChooseFile(nowhere);
    Action("SaveAs_A")->trigger();
    // Exactly one message, shown with the error icon.
    ASSERT_EQ(messages->Icons().size(), 1u);
    EXPECT_EQ(messages->Icons()[0], TMsgIcon::Error);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Unable to write to " + nowhere});
    EXPECT_EQ(window->Session().CurrentTaskFile(), copy);
    // After the failure the task keeps its file and its "*" mark.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("*second.lvt - Linkvane"));
    EXPECT_EQ(window->Session().RecentFileNames(), (std::vector<std::string>{copy, other, shop}));
    EXPECT_TRUE(Action("Save_A")->isEnabled());

    // Unsaved edits: New asks Save, Discard or Cancel; Cancel keeps the task.
    EXPECT_TRUE(ShowsNoDialog([&] { Action("New_A")->trigger(); }));
    EXPECT_EQ(Messages(),
              std::vector<std::string>{
                  "The task 'second.lvt' has changes that are not saved.\r\nSave them?"});
    EXPECT_EQ(window->Session().CurrentTaskFile(), copy);
    // Discard is the answer to the next unsaved-changes question, the one New asks below.
    messages->BoxAnswer = TMsgResult::Discard;

    // An untitled task: Save is Save As.
    programDir.Write("Template/NewTask.lvt",
                     test::TaskKeysText({{"URLMidListFileName", dir.File("list.txt")},
                                         {"OutputTextFileName", dir.File("out.txt")}}));
    WhenModal([](QWidget* Modal) { qobject_cast<TParam_Frm*>(Modal)->OK_Btn->click(); });
    Action("New_A")->trigger();
    // Discarded: the edits of second.lvt are gone.
    EXPECT_EQ(Messages().size(), 1u);
    // copy still holds what Save As wrote before; the "?all" suffix was dropped by Discard and
    // never written.
    EXPECT_EQ(test::ReadFileBytes(copy).find("URLPrefix=http://one/") != std::string::npos, true);
    const std::string fresh = dir.File("fresh.lvt");
    ChooseFile(fresh);
    // An untitled task has no file, so Save opens the file dialog that ChooseFile answers.
    Action("Save_A")->trigger();
    EXPECT_TRUE(std::filesystem::exists(fresh));
    EXPECT_EQ(window->Session().CurrentTaskFile(), fresh);
    EXPECT_EQ(window->Session().RecentFileNames().front(), fresh);

    // The check comes before the save dialog.
    Edit([](TParam_Frm* frm) { frm->OK_Btn->click(); });
    // The template names list.txt by its absolute path, and removing it makes the task's files
    // check fail.
    std::filesystem::remove(dir.File("list.txt"));
    // The failed check shows its message and no file dialog is ever opened.
    EXPECT_TRUE(ShowsNoDialog([&] { Action("SaveAs_A")->trigger(); }));
    EXPECT_EQ(Messages(),
              std::vector<std::string>{"File '" + dir.File("list.txt") + "' does not exist!"});
}

TEST_F(TaskEditingWindowTest, ExitWithUnsavedEditsAsksSaveDiscardOrCancel) {
    // Each answer gets a fresh window. Task() rewrites shop.lvt each time, so a Save in an earlier
    // round cannot leave the edit behind in the file.
    for (const TMsgResult answer : {TMsgResult::Cancel, TMsgResult::Save, TMsgResult::Discard}) {
        const std::string shop = Task("shop.lvt");
        Open();
        ASSERT_TRUE(window->Session().LoadTask(shop, false));
        // Shown, so that whether Exit closed the window can be read from isVisible.
        window->show();
        Edit([](TParam_Frm* frm) {
            frm->URLPrefix_Edt->setText(QStringLiteral("http://edited/"));
            frm->OK_Btn->click();
        });
        messages->BoxAnswer = answer;
        Action("Exit_A")->trigger();
        // Copied before Messages() takes the texts, so the buttons of the last question can still
        // be read.
        const std::vector<test::TRecordingHandler::TMessage> asked = messages->Messages;
        ASSERT_EQ(Messages().size(), 1u);
        EXPECT_EQ(asked.back().Buttons, TMsgButtons::SaveDiscardCancel);
        // Only Cancel keeps the window open, and only Save writes the edit to the file.
        EXPECT_EQ(window->isVisible(), answer == TMsgResult::Cancel);
        EXPECT_EQ(test::ReadFileBytes(shop).find("http://edited/") != std::string::npos,
                  answer == TMsgResult::Save);
    }
    // The fixture's default answer is restored for the tests that follow.
    messages->BoxAnswer = TMsgResult::OK;
}

TEST_F(TaskEditingWindowTest, TheReopenMenuListsTheOtherRecentFiles) {
    const std::string a = Task("a.lvt", {{"TaskName", "A"}});
    const std::string b = Task("b.lvt", {{"TaskName", "B"}});
    const std::string batch = dir.Write("two.batch", "a.lvt\r\nb.lvt\r\n");
    Open();
    // No recent file yet, so the menu is disabled.
    EXPECT_FALSE(Reopen()->isEnabled());
    ASSERT_TRUE(window->Session().OpenTaskOrBatch(a));
    // A single file is listed although it is the open task.
    EXPECT_EQ(ReopenEntries(), QStringList{QString::fromStdString("0 " + a)});
    EXPECT_TRUE(Reopen()->isEnabled());
    ASSERT_TRUE(window->Session().OpenTaskOrBatch(b));
    // With b open the list is {b, a}. b, at 0, is hidden as the open task, and a shows as "1 a".
    EXPECT_EQ(ReopenEntries(), QStringList{QString::fromStdString("1 " + a)});

    // Choosing an entry loads it; batch mode ends.
    ASSERT_TRUE(window->Session().OpenTaskOrBatch(batch));
    // The batch's tasks are a and b. The last visible entry names a, and choosing it leaves batch
    // mode with one task.
    Reopen()->actions().last()->trigger();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("a.lvt(A) - Linkvane"));
    EXPECT_EQ(window->Session().TaskCount(), 1);
    EXPECT_EQ(ReopenEntries(), QStringList{QString::fromStdString("1 " + b)});

    // A file that is gone: the message, and the list stays.
    std::filesystem::remove(b);
    // The last entry now names b, which was removed. The load fails with a message, and the recent
    // list and caption stay as they were.
    Reopen()->actions().last()->trigger();
    EXPECT_EQ(Messages(), std::vector<std::string>{"Load Task: File does not exists:\r\n" + b});
    EXPECT_EQ(window->Session().RecentFileNames(), (std::vector<std::string>{a, b}));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("a.lvt(A) - Linkvane"));

    // A name with "&" shows it; it is no short-cut letter.
    const std::string amp = Task("r&d.lvt");
    ASSERT_TRUE(window->Session().OpenTaskOrBatch(amp));
    ASSERT_TRUE(window->Session().OpenTaskOrBatch(a));
    // The entry doubles the "&" so the menu shows it as text, not as a short-cut mark.
    EXPECT_TRUE(ReopenEntries().contains(QString::fromStdString("1 " + dir.Path() + "/r&&d.lvt")))
        << ReopenEntries().join(u',').toStdString();

    // The next start shows every file, the one used last too.
    Open();
    EXPECT_EQ(ReopenEntries(), (QStringList{QString::fromStdString("0 " + a),
                                            QString::fromStdString("1 " + dir.Path() + "/r&&d.lvt"),
                                            QString::fromStdString("2 " + b)}));
}

TEST_F(TaskEditingWindowTest, ATaskMadeFromTheTemplateIsSavedReopenedAndRun) {
    // The template's names are relative, and the dialog below replaces both with absolute ones.
    programDir.Write("Template/NewTask.lvt",
                     test::TaskKeysText({{"TaskName", "New Task"},
                                         {"URLMidListFileName", "URLList.txt"},
                                         {"OutputTextFileName", "Result.txt"},
                                         {"MinRepeatTimes", "0"}}));
    Open();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("(New Task) - Linkvane"));
    // Every key in the window: the three tabs and the advanced one.
    WhenModal([&](QWidget* Modal) {
        auto* frm = qobject_cast<TParam_Frm*>(Modal);
        frm->URLListFileName_Edt->setText(QString::fromStdString(dir.File("list.txt")));
        frm->OutputFileName_Edt->setText(QString::fromStdString(dir.File("made.txt")));
        // Layout index 2 writes each link as its URL, a tab, then its text, as the result below
        // shows.
        frm->OutputLayout_Cbo->setCurrentIndex(2);
        // Only URLs containing "x.html" are kept, so of a.html's two links only x.html is written.
        frm->URLIncludeKeywords_Memo->setPlainText(QStringLiteral("x.html"));
        frm->TaskName_Edt->setText(QStringLiteral("Made"));
        frm->LinkCollectionNodePath_Edt->setText(QStringLiteral("BODY.A"));
        frm->OK_Btn->click();
    });
    Action("New_A")->trigger();
    ChooseFile(dir.File("made.lvt"));
    Action("Save_A")->trigger();
    ASSERT_TRUE(std::filesystem::exists(dir.File("made.lvt")));

    // Opening another task moves made.lvt off slot 0, so it shows as a visible Reopen entry.
    ASSERT_TRUE(window->Session().OpenTaskOrBatch(Task("other.lvt")));
    QAction* entry = nullptr;
    for (QAction* a : Reopen()->actions())
        if (a->isVisible() && a->text().endsWith(QLatin1String("made.lvt")))
            entry = a;
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("made.lvt(Made) - Linkvane"));
    // Reloaded from disk, the advanced path typed in the dialog survived the save.
    EXPECT_EQ(Extract().LinkCollectionNodePath, "BODY.A");

    Action("Start_A")->trigger();
    EXPECT_EQ(test::ReadFileBytes(dir.File("made.txt")),
              "file://" + dir.File("x.html") + "\tx\r\n");
    EXPECT_EQ(Messages(), std::vector<std::string>{FinishedReport(1)});
}

TEST_F(TaskEditingWindowTest, SpeedOptionsChangeTheRunnerAtOnceAlsoDuringARun) {
    dir.Write("b.html", "<a href=\"zb.html\">b</a>");
    dir.Write("c.html", "<a href=\"zc.html\">c</a>");
    // Three pages: a.html has two links and b.html and c.html one each, so a run reports 4.
    dir.Write("list.txt", "file://" + dir.File("a.html") + "\r\nfile://" + dir.File("b.html") +
                              "\r\nfile://" + dir.File("c.html") + "\r\n");
    Open();
    ASSERT_TRUE(window->Session().LoadTask(Task("shop.lvt"), false));
    const auto answer = [](const char* Repeat, const char* Wait, bool OK) {
        WhenModal([=](QWidget* Modal) {
            auto* frm = qobject_cast<TOptions_Frm*>(Modal);
            ASSERT_NE(frm, nullptr);
            frm->MinRepeatTimes_Cbo->setEditText(QString::fromLatin1(Repeat));
            frm->MinWaitSeconds_Cbo->setEditText(QString::fromLatin1(Wait));
            (OK ? frm->OK_Btn : frm->Cancel_Btn)->click();
            // Still open on a text that is no number.
            if (frm->isVisible())
                frm->Cancel_Btn->click();
        });
    };
    // Kept so that the run can be shown to leave MaxWaitSeconds alone while the other values
    // change.
    const int32_t maxWait = window->Session().TaskParams().MaxWaitSeconds;

    // Cancelled: the task keeps its MinRepeatTimes and MinWaitSeconds of 0.
    answer("7", "3", false);
    Action("SpeedOptions_A")->trigger();
    EXPECT_EQ(window->Session().TaskParams().MinRepeatTimes, 0);
    EXPECT_EQ(window->Session().TaskParams().MinWaitSeconds, 0);

    // "fast" is refused and the dialog is then cancelled, so nothing changes.
    answer("fast", "0", true);
    Action("SpeedOptions_A")->trigger();
    EXPECT_EQ(Messages(), std::vector<std::string>{"'fast' is not a valid integer value"});
    EXPECT_EQ(window->Session().TaskParams().MinRepeatTimes, 0);

    // During a run: the next page wait uses the new values; the task has
    // changed, to be saved.
    bool enabled = false;
    bool reopenOff = false;
    QObject::connect(&window->Session(), &TRunSession::ExtractedOnePage, window.get(),
                     [&](const QString&, int URLNo, int, int, int) {
                         // Acts once, after the first entry's page. The later pages then wait with
                         // the new value.
                         if (URLNo != 1)
                             return;
                         // During a run the speed options stay available while the Reopen menu is
                         // disabled.
                         enabled = Action("SpeedOptions_A")->isEnabled();
                         reopenOff = !Reopen()->isEnabled();
                         answer("7", "0", true);
                         Action("SpeedOptions_A")->trigger();
                     });
    Action("Start_A")->trigger();
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(reopenOff);
    // The run applied 7 both to the task and to the page wait settings in use, and MaxWaitSeconds
    // stayed as it was.
    EXPECT_EQ(window->Session().TaskParams().MinRepeatTimes, 7);
    EXPECT_EQ(window->Session().TaskParams().MaxWaitSeconds, maxWait);
    EXPECT_EQ(PageWaitSettings().MinRepeatTimes, 7);
    EXPECT_EQ(PageWaitSettings().MaxWaitSeconds, maxWait);
    EXPECT_EQ(Messages(), std::vector<std::string>{FinishedReport(4)});
    // A change made during the run still marks the task as unsaved.
    EXPECT_TRUE(Action("Save_A")->isEnabled());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("*shop.lvt - Linkvane"));
    EXPECT_TRUE(Reopen()->isEnabled());
}

} // namespace
} // namespace linkvane
