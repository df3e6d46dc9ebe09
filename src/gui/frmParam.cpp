// The Task Parameters dialog: its tabs, and the values it shows and hands back.
#include "gui/frmParam.h"

#include "gui/DialogTools.h"
#include "gui/frmNewConnection.h"
#include "support/ShowMsg.h"
#include "task/TaskTypes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <functional>
#include <vector>

namespace linkvane {
namespace {

/// What a connection field takes.
QString ConnectionFieldHint() {
    // Shown as the placeholder of both connection fields on the Advanced tab, so an empty field
    // still says what it accepts.
    return QStringLiteral("A connection file (.udl), a SQLite database or a postgresql:// address");
}

/// One line under a field with what is wrong with it, cut to the width it
/// has; the whole message is its tool tip. It never changes the dialog's size.
class TProblemLabel final : public QLabel {
public:
    // Makes a one-line, dark red label in a font at 85% of its inherited size, for example 8.5
    // points where the parent uses 10.
    TProblemLabel(QWidget* Parent, const char* Name) : QLabel(Parent) {
        setObjectName(QLatin1String(Name));
        setTextFormat(Qt::PlainText);
        QPalette red = palette();
        red.setColor(QPalette::WindowText, QColor(0xb0, 0x00, 0x00));
        setPalette(red);
        QFont small = font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        setFont(small);
        // Ignored horizontally: a long message never widens the dialog, and the label takes
        // whatever width its layout gives it.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // Measured after setFont, so the height is one line of the smaller font, and the row keeps
        // its height whether a message is shown or not.
        setFixedHeight(fontMetrics().height());
    }
    // An empty Problem clears both the text and the tool tip, which is how a field that passes its
    // check shows nothing.
    void SetProblem(const QString& Problem) {
        m_problem = Problem;
        setToolTip(Problem);
        Refresh();
    }

protected:
    // The width follows the layout, so the cut text is made again on every resize; the base
    // handler runs first.
    void resizeEvent(QResizeEvent* Event) override {
        QLabel::resizeEvent(Event);
        Refresh();
    }

private:
    // The full message stays in m_problem and only the shown text is cut with an ellipsis to the
    // current width, so widening the label later brings back more of it.
    void Refresh() { setText(fontMetrics().elidedText(m_problem, Qt::ElideRight, width())); }

    QString m_problem;
};

/// Checks Field whenever its text changes: the label made here shows the
/// problem, and the field is marked (property "invalid", a tinted background)
/// while it has one.
TProblemLabel* WatchField(QLineEdit* Field, const char* MessageName,
                          std::function<std::string(const std::string&)> Check) {
    // The label gets the field's parent but is placed in no layout here; the caller must add it,
    // as the Extract tab does under each checked field.
    auto* label = new TProblemLabel(Field->parentWidget(), MessageName);
    // Check returns an empty string when the text is fine and a message otherwise; the lambda
    // holds its own copies of both pointers and of Check, so it stays valid after this call
    // returns.
    const auto update = [Field, label, Check](const QString& Text) {
        const QString problem = QString::fromStdString(Check(Text.toStdString()));
        label->SetProblem(problem);
        Field->setProperty("invalid", !problem.isEmpty());
        Field->setStyleSheet(problem.isEmpty() ? QString()
                                               : QStringLiteral("background-color: #ffe6e6;"));
    };
    // textChanged also fires on setText, so values loaded by SetValues are checked as well as
    // typed ones; the field is the context object, so the connection ends with it.
    QObject::connect(Field, &QLineEdit::textChanged, Field, update);
    // Run once now so the label and the tint match the text the field already holds.
    update(Field->text());
    return label;
}

// A memo for keyword lists: wraps at its width, always shows the vertical scroll bar, and Tab
// moves to the next control instead of typing a tab.
QPlainTextEdit* NewMemo(QWidget* Parent, const char* Name) {
    auto* memo = new QPlainTextEdit(Parent);
    memo->setObjectName(QLatin1String(Name));
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setTabChangesFocus(true);
    return memo;
}

QPushButton* NewBrowseButton(QWidget* Parent, const char* Name) {
    // No text; the open-folder icon of the current style is the button's only face.
    QPushButton* button = NewButton(Parent, Name, QString());
    button->setIcon(Parent->style()->standardIcon(QStyle::SP_DirOpenIcon));
    return button;
}

/// Field and its browse button side by side.
QHBoxLayout* WithButton(QWidget* Field, QWidget* Button) {
    auto* row = new QHBoxLayout;
    // The field takes all spare width (stretch 1) while the button keeps its own size.
    row->setSpacing(4);
    row->addWidget(Field, 1);
    row->addWidget(Button);
    return row;
}

/// Field and two buttons side by side.
QHBoxLayout* WithButtons(QWidget* Field, QWidget* Button, QWidget* Second) {
    QHBoxLayout* row = WithButton(Field, Button);
    row->addWidget(Second);
    return row;
}

/// The button that makes a new connection file for a connection field.
QPushButton* NewConnectionButton(QWidget* Parent, const char* Name) {
    QPushButton* button = NewButton(Parent, Name, QStringLiteral("New..."));
    button->setToolTip(QStringLiteral("Make a connection file for a SQLite database or a "
                                      "PostgreSQL server"));
    // Not auto-default, so giving it focus does not make it the button that Enter presses.
    button->setAutoDefault(false);
    return button;
}

/// A group box of the dialog; its title is written as given.
QGroupBox* NewGroup(QWidget* Parent, const char* Name, const QString& Title) {
    auto* group = new QGroupBox(Title, Parent);
    group->setObjectName(QLatin1String(Name));
    return group;
}

/// A task type combo: the known types, and the stored one as it stands when it
/// is none of them, so showing a task never changes it.
void FillTypeCombo(QComboBox* Combo, const QStringList& Names, int Value) {
    // Cleared first, so filling the combo again for each task shown never adds items twice.
    Combo->clear();
    for (int i = 0; i < Names.size(); ++i)
        Combo->addItem(QStringLiteral("%1 - %2").arg(i + 1).arg(Names[i]), i + 1);
    // A stored value outside 1 to Names.size(), say 7 or 0, gets its own item such as "7 -
    // (unknown)" with data 7, so it is selected now and returned unchanged by Values().
    if (Combo->findData(Value) < 0)
        Combo->addItem(QStringLiteral("%1 - (unknown)").arg(Value), Value);
    // findData now always finds Value, either among the known items or in the one just added.
    Combo->setCurrentIndex(Combo->findData(Value));
}

// Copies a fixed array of UTF-8 C strings into a QStringList in the same order, so a combo's index
// matches the array's index.
template <std::size_t N> QStringList NameList(const std::array<const char*, N>& Names) {
    QStringList list;
    for (const char* name : Names)
        list.append(QString::fromUtf8(name));
    return list;
}

// Short helpers between the std::string fields of TParamFormValues and Qt text; both directions go
// through UTF-8.
QString Q(const std::string& Text) {
    return QString::fromStdString(Text);
}
std::string S(const QString& Text) {
    return Text.toStdString();
}

} // namespace

// All controls are made here and stored in members, so SetValues and Values can be used any time
// after construction, before or between runs of Execute.
TParam_Frm::TParam_Frm(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("Param_Frm"));
    setWindowTitle(QStringLiteral("Task Parameters"));

    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    // Each page scrolls where the screen is too small for it (the tab bar,
    // the buttons and the title take the rest).
    constexpr int chrome = 170;
    // Each Create...Tab builds its page and sets the member pointers its controls use;
    // NewFittingPage wraps the page for scrolling.
    PageControl->addTab(NewFittingPage(CreateInputTab(), chrome), QStringLiteral("&Input URLs"));
    PageControl->addTab(NewFittingPage(CreateExtractTab(), chrome),
                        QStringLiteral("How to &Extract"));
    PageControl->addTab(NewFittingPage(CreateOutputTab(), chrome), QStringLiteral("O&utput"));
    // The Advanced tab is added last; showEvent relies on it being the final index when it shows
    // the NodePath fields.
    PageControl->addTab(NewFittingPage(CreateAdvancedTab(), chrome), QStringLiteral("Ad&vanced"));

    QBoxLayout* buttons = NewOkCancelRow(this, QStringLiteral("&OK"), OK_Btn, Cancel_Btn);
    // OK goes through OK_BtnClick, which checks the values and saves the list before it accepts,
    // not straight to accept.
    connect(OK_Btn, &QPushButton::clicked, this, &TParam_Frm::OK_BtnClick);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl);
    layout->addLayout(buttons);
    FixDialogSize(this);
}

QWidget* TParam_Frm::CreateInputTab() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("InputURLs_Tab"));
    URLPrefix_Edt = NewEdit(page, "URLPrefix_Edt");
    URLListFileName_Edt = NewEdit(page, "URLListFileName_Edt");
    Open_Btn = NewBrowseButton(page, "Open_Btn");
    Open_Btn->setToolTip(QStringLiteral("Open"));
    connect(Open_Btn, &QPushButton::clicked, this, &TParam_Frm::Open_BtnClick);
    // Its state is passed on when the list file is read (Open_BtnClick) and when it is written
    // (SaveURLList).
    URLMidIsUnicode_Chk = new QCheckBox(QStringLiteral("Unicode &File"), page);
    URLMidIsUnicode_Chk->setObjectName(QStringLiteral("URLMidIsUnicode_Chk"));
    URLSuffix_Edt = NewEdit(page, "URLSuffix_Edt");

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(NewLabel(page, QStringLiteral("URL &Prefix (optional):"), URLPrefix_Edt));
    layout->addWidget(URLPrefix_Edt);
    layout->addSpacing(16);
    layout->addWidget(
        NewLabel(page, QStringLiteral("URL (Midfix) &List Filename:"), URLListFileName_Edt));
    layout->addLayout(WithButton(URLListFileName_Edt, Open_Btn));
    auto* below = new QHBoxLayout;
    below->addWidget(
        NewLabel(page, QStringLiteral("(This is a text file. One URL or midfix per line. )")));
    below->addStretch(1);
    below->addWidget(URLMidIsUnicode_Chk);
    layout->addLayout(below);
    layout->addSpacing(16);
    layout->addWidget(NewLabel(page, QStringLiteral("URL &Suffix (optional):"), URLSuffix_Edt));
    layout->addWidget(URLSuffix_Edt);
    layout->addSpacing(8);
    URLList_Memo = NewMemo(page, "URLList_Memo");
    // Overrides the NewMemo defaults: no wrapping, since each line is one URL or midfix, and a
    // scroll bar only when needed.
    URLList_Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    URLList_Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    URLList_Memo->setToolTip(
        QStringLiteral("The lines of the list file: saved to it on OK (it is made when missing)"));
    layout->addWidget(
        NewLabel(page, QStringLiteral("URL (Midfix) List, o&ne per line:"), URLList_Memo));
    // Stretch 1: the list takes whatever height is left on this tab.
    layout->addWidget(URLList_Memo, 1);
    layout->addSpacing(8);

    auto* note = new QFrame(page);
    note->setObjectName(QStringLiteral("Note_Pnl"));
    note->setFrameShape(QFrame::StyledPanel);
    note->setFrameShadow(QFrame::Sunken);
    auto* lines = new QVBoxLayout(note);
    for (const QString& line :
         {QStringLiteral("One URL = One line in URL List Text File"), QStringLiteral("OR"),
          QStringLiteral("One URL =   Prefix  +   One Midfix  +   Suffix"),
          QStringLiteral("You may set the URL as \".\"  to extract the links on the current "
                         "opened page")}) {
        // Each line of the note is its own centred label inside the sunken frame.
        QLabel* label = NewLabel(note, line);
        label->setAlignment(Qt::AlignCenter);
        lines->addWidget(label);
    }
    layout->addWidget(note);
    return page;
}

QWidget* TParam_Frm::CreateExtractTab() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("HowToExtract_Tab"));
    auto* layout = new QVBoxLayout(page);

    QGroupBox* targeted = NewGroup(page, "TargetedLinks_Grp", QStringLiteral(" Targeted Links "));
    URLMask_Edt = NewEdit(targeted, "URLMask_Edt");
    // The mask is checked as it is typed with URLMaskProblem; its message label goes in the grid
    // row under it.
    URLMask_Msg = WatchField(URLMask_Edt, "URLMask_Msg", URLMaskProblem);
    // Editable combos: the listed numbers are only presets, any typed text is kept, and Values()
    // returns it as text for CheckParamForm to judge.
    TextMinLength_Cbo = NewEditableCombo(
        targeted, "TextMinLength_Cbo", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 20, 25, 30, 35, 40});
    TextMaxLength_Cbo =
        NewEditableCombo(targeted, "TextMaxLength_Cbo",
                         {10, 20, 30, 40, 50, 100, 150, 200, 300, 400, 500, 600, 800, 1000});
    auto* grid = new QGridLayout(targeted);
    grid->addWidget(NewLabel(targeted, QStringLiteral("URL &Mask:"), URLMask_Edt), 0, 0);
    // The mask spans columns 1 to 3, so it lines up with both length combos below; row 1 holds its
    // message.
    grid->addWidget(URLMask_Edt, 0, 1, 1, 3);
    grid->addWidget(URLMask_Msg, 1, 1, 1, 3);
    grid->addWidget(
        NewLabel(targeted, QStringLiteral("Mi&n Length of Link Text:"), TextMinLength_Cbo), 2, 0);
    grid->addWidget(TextMinLength_Cbo, 2, 1);
    grid->addWidget(
        NewLabel(targeted, QStringLiteral("Ma&x Length of Link Text:"), TextMaxLength_Cbo), 2, 2,
        Qt::AlignRight);
    grid->addWidget(TextMaxLength_Cbo, 2, 3);
    // Columns 1 and 3 stretch equally, so the two length combos share the spare width evenly.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    grid->setVerticalSpacing(2);
    layout->addWidget(targeted);

    QGroupBox* next = NewGroup(page, "NextPage_Grp", QStringLiteral(" Next Page (optional) "));
    NextPageKeyword_Edt = NewEdit(next, "NextPageKeyword_Edt");
    NextPageKeyword_Edt->setToolTip(QStringLiteral("Empty means no next page link"));
    auto* nextRow = new QHBoxLayout(next);
    nextRow->addWidget(
        NewLabel(next, QStringLiteral("&Keyword in \"Next Page\" Link:"), NextPageKeyword_Edt));
    nextRow->addWidget(NextPageKeyword_Edt, 1);
    nextRow->addWidget(NewLabel(next, QStringLiteral("( e.g. Next )")));
    layout->addWidget(next);

    // Each memo label has its own mnemonic: the four read alike.
    const auto filters = [&](const char* Name, const QString& Title, QPlainTextEdit*& Include,
                             const char* IncludeName, const QString& IncludeLabel,
                             QPlainTextEdit*& Exclude, const char* ExcludeName,
                             const QString& ExcludeLabel) {
        // Include and Exclude are references to the dialog's members, so the two calls below set
        // the text memos and the URL memos.
        QGroupBox* group = NewGroup(page, Name, Title);
        Include = NewMemo(group, IncludeName);
        Exclude = NewMemo(group, ExcludeName);
        // As tall as the dialog allows, which the other tabs decide.
        for (QPlainTextEdit* memo : {Include, Exclude}) {
            // Ignored vertically: each memo takes only what the layout gives it, at least 64
            // pixels, and never pushes the dialog taller.
            memo->setMinimumHeight(64);
            memo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
        }
        // Row 0 holds the two labels over columns 0 and 2; row 1 the two memos with the "one per
        // line" note between them.
        auto* g = new QGridLayout(group);
        g->addWidget(NewLabel(group, IncludeLabel, Include), 0, 0);
        g->addWidget(NewLabel(group, ExcludeLabel, Exclude), 0, 2);
        g->addWidget(Include, 1, 0);
        QLabel* note = NewLabel(group, QStringLiteral("one  per line"));
        note->setAlignment(Qt::AlignCenter);
        g->addWidget(note, 1, 1);
        g->addWidget(Exclude, 1, 2);
        g->setColumnStretch(0, 1);
        g->setColumnStretch(2, 1);
        g->setRowStretch(1, 1);
        g->setVerticalSpacing(2);
        // Stretch 1 for each filter group, so the two groups share the spare height of the tab
        // equally.
        layout->addWidget(group, 1);
    };
    filters("TextFilters_Grp", QStringLiteral(" Link Text Filters (optional) "),
            TextIncludeKeywords_Memo, "TextIncludeKeywords_Memo",
            QStringLiteral("In&clude Links with below Keywords/Phases:"), TextExcludeKeywords_Memo,
            "TextExcludeKeywords_Memo",
            QStringLiteral("Exclu&de Links with below Keywords/Phases:"));
    filters("URLFilters_Grp", QStringLiteral(" Link URL Filters (optional) "),
            URLIncludeKeywords_Memo, "URLIncludeKeywords_Memo",
            QStringLiteral("Include Links &with below Keywords/Phases:"), URLExcludeKeywords_Memo,
            "URLExcludeKeywords_Memo",
            QStringLiteral("Exclude Links wi&th below Keywords/Phases:"));
    return page;
}

QWidget* TParam_Frm::CreateOutputTab() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("Output_Tab"));
    OutputLayout_Cbo = new QComboBox(page);
    OutputLayout_Cbo->setObjectName(QStringLiteral("OutputLayout_Cbo"));
    OutputLayout_Cbo->addItems(NameList(kLayoutTypeNames));
    OutputFileName_Edt = NewEdit(page, "OutputFileName_Edt");
    OpenOutputFile_Btn = NewBrowseButton(page, "OpenOutputFile_Btn");
    connect(OpenOutputFile_Btn, &QPushButton::clicked, this, &TParam_Frm::OpenOutputFile_BtnClick);

    auto* layout = new QVBoxLayout(page);
    auto* data = new QHBoxLayout;
    data->addWidget(NewLabel(page, QStringLiteral("Output &Data:"), OutputLayout_Cbo));
    data->addWidget(OutputLayout_Cbo);
    data->addStretch(1);
    layout->addLayout(data);
    layout->addSpacing(10);
    layout->addWidget(NewLabel(page, QStringLiteral("Output &File:"), OutputFileName_Edt));
    layout->addLayout(WithButton(OutputFileName_Edt, OpenOutputFile_Btn));
    layout->addStretch(1);
    return page;
}

QWidget* TParam_Frm::CreateAdvancedTab() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("Advanced_Tab"));
    auto* layout = new QVBoxLayout(page);

    // Each field names its task file key in its tool tip.
    const auto field = [](QWidget* Parent, const char* Name, const char* Key) {
        QLineEdit* edit = NewEdit(Parent, Name);
        edit->setToolTip(QString::fromLatin1(Key));
        return edit;
    };
    // The form layouts of the three groups, gathered so their label columns can be given one width
    // at the end.
    std::vector<QFormLayout*> forms;
    const auto form = [&forms](QGroupBox* Group) {
        auto* f = new QFormLayout(Group);
        // Fields fill the width of the form instead of keeping their size hints.
        f->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        f->setVerticalSpacing(4);
        forms.push_back(f);
        return f;
    };

    QGroupBox* input = NewGroup(page, "AdvancedInput_Grp", QStringLiteral(" Input "));
    TaskName_Edt = field(input, "TaskName_Edt", "[Input] TaskName");
    // Its items are made per task by FillTypeCombo in SetValues, not here.
    InputType_Cbo = new QComboBox(input);
    InputType_Cbo->setObjectName(QStringLiteral("InputType_Cbo"));
    InputType_Cbo->setToolTip(QStringLiteral("[Input] InputType"));
    PostTargetURL_Edt = field(input, "PostTargetURL_Edt", "[Input] PostTargetURL");
    InitURL_Edt = field(input, "InitURL_Edt", "[Input] InitURL");
    InputDBConnection_Edt = field(input, "InputDBConnection_Edt", "[Input] DBConnectionFileName");
    InputDBConnection_Edt->setPlaceholderText(ConnectionFieldHint());
    InputDBConnection_Btn = NewBrowseButton(input, "InputDBConnection_Btn");
    InputDBConnectionNew_Btn = NewConnectionButton(input, "InputDBConnectionNew_Btn");
    URLSQL_Edt = field(input, "URLSQL_Edt", "[Input] URLSQL");
    QFormLayout* in = form(input);
    in->addRow(QStringLiteral("Task &Name:"), TaskName_Edt);
    in->addRow(QStringLiteral("Input &Type:"), InputType_Cbo);
    in->addRow(QStringLiteral("POST Tar&get URL:"), PostTargetURL_Edt);
    in->addRow(QStringLiteral("&Start Page URL:"), InitURL_Edt);
    in->addRow(NewLabel(input, QStringLiteral("&Connection File:"), InputDBConnection_Edt),
               WithButtons(InputDBConnection_Edt, InputDBConnection_Btn, InputDBConnectionNew_Btn));
    in->addRow(QStringLiteral("URL S&QL:"), URLSQL_Edt);
    layout->addWidget(input);

    QGroupBox* extract = NewGroup(page, "AdvancedExtract_Grp", QStringLiteral(" Extract "));
    QFormLayout* ex = form(extract);
    // Tighter than the other groups, since each path row is followed by its message row.
    ex->setVerticalSpacing(1);
    // Each path has a button that takes it to the NodePath workbench.
    const auto path = [&](const char* Label, QLineEdit*& Edit, const char* Name, QLabel*& Msg,
                          const char* MsgName, const char* Key, QPushButton*& Workbench,
                          const char* WorkbenchName, TPathRole Role) {
        // Edit, Msg and Workbench are references to the dialog's members, set here for each of the
        // four paths.
        Edit = field(extract, Name, Key);
        // Each path is checked with NodePathProblem as it is typed.
        Msg = WatchField(Edit, MsgName, NodePathProblem);
        Workbench = NewButton(extract, WorkbenchName, QStringLiteral("Try..."));
        Workbench->setToolTip(
            QStringLiteral("Try this path on the page shown (NodePath Workbench)"));
        Workbench->setAutoDefault(false);
        connect(Workbench, &QPushButton::clicked, this, [this, Role] {
            // Records which path asked; the value is read after the dialog has closed, and Execute
            // clears it at the start of each run.
            m_workbenchRole = Role;
            // Ends the dialog's loop: the window shows the workbench and
            // brings the dialog back, as it was, when a path is chosen.
            done(QDialog::Rejected);
        });
        ex->addRow(NewLabel(extract, QString::fromLatin1(Label), Edit),
                   WithButton(Edit, Workbench));
        // The message row has an empty label, so the message sits under the field column.
        ex->addRow(QString(), Msg);
    };
    path("&Link Collection NodePath:", LinkCollectionNodePath_Edt, "LinkCollectionNodePath_Edt",
         LinkCollectionNodePath_Msg, "LinkCollectionNodePath_Msg",
         "[Extract] LinkCollectionNodePath", LinkCollectionNodePath_Btn,
         "LinkCollectionNodePath_Btn", TPathRole::Collection);
    path("Link &Relative NodePath:", LinkRelativeNodePath_Edt, "LinkRelativeNodePath_Edt",
         LinkRelativeNodePath_Msg, "LinkRelativeNodePath_Msg", "[Extract] LinkRelativeNodePath",
         LinkRelativeNodePath_Btn, "LinkRelativeNodePath_Btn", TPathRole::LinkRelative);
    path("Next &Page NodePath:", NextPageNodePath_Edt, "NextPageNodePath_Edt", NextPageNodePath_Msg,
         "NextPageNodePath_Msg", "[Extract] NextPageNodePath", NextPageNodePath_Btn,
         "NextPageNodePath_Btn", TPathRole::NextPage);
    path("E&xtra Data NodePath:", ExtraDataRelativeNodePath_Edt, "ExtraDataRelativeNodePath_Edt",
         ExtraDataRelativeNodePath_Msg, "ExtraDataRelativeNodePath_Msg",
         "[Extract] ExtraDataRelativeNodePath", ExtraDataRelativeNodePath_Btn,
         "ExtraDataRelativeNodePath_Btn", TPathRole::ExtraData);
    layout->addWidget(extract);

    QGroupBox* output = NewGroup(page, "AdvancedOutput_Grp", QStringLiteral(" Output "));
    // Like the input type, its items are made per task by FillTypeCombo in SetValues.
    OutputType_Cbo = new QComboBox(output);
    OutputType_Cbo->setObjectName(QStringLiteral("OutputType_Cbo"));
    OutputType_Cbo->setToolTip(QStringLiteral("[Output] OutputType"));
    OutputDBConnection_Edt =
        field(output, "OutputDBConnection_Edt", "[Output] DBConnectionFileName");
    OutputDBConnection_Edt->setPlaceholderText(ConnectionFieldHint());
    OutputDBConnection_Btn = NewBrowseButton(output, "OutputDBConnection_Btn");
    OutputDBConnectionNew_Btn = NewConnectionButton(output, "OutputDBConnectionNew_Btn");
    TableSQL_Edt = field(output, "TableSQL_Edt", "[Output] TableSQL");
    URLDataPattern_Edt = field(output, "URLDataPattern_Edt", "[Output] URLDataPattern");
    MaxWaitSeconds_Spn = new QSpinBox(output);
    MaxWaitSeconds_Spn->setObjectName(QStringLiteral("MaxWaitSeconds_Spn"));
    MaxWaitSeconds_Spn->setToolTip(QStringLiteral("[Options] MaxWaitSeconds"));
    // Any value a task file holds is shown as it is.
    MaxWaitSeconds_Spn->setRange(INT_MIN, INT_MAX);
    // Room for ten digit widths plus 40 pixels for the arrows and frame.
    MaxWaitSeconds_Spn->setFixedWidth(
        MaxWaitSeconds_Spn->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")) + 40);
    QFormLayout* out = form(output);
    auto* typeRow = new QHBoxLayout;
    typeRow->addWidget(OutputType_Cbo, 1);
    typeRow->addSpacing(12);
    typeRow->addWidget(NewLabel(output, QStringLiteral("Max &Wait Seconds:"), MaxWaitSeconds_Spn));
    typeRow->addSpacing(4);
    typeRow->addWidget(MaxWaitSeconds_Spn);
    // Tab follows the rows as they read, not the order the controls were made in.
    setTabOrder(OutputType_Cbo, MaxWaitSeconds_Spn);
    setTabOrder(MaxWaitSeconds_Spn, OutputDBConnection_Edt);
    out->addRow(NewLabel(output, QStringLiteral("Output T&ype:"), OutputType_Cbo), typeRow);
    out->addRow(
        NewLabel(output, QStringLiteral("Connection &File:"), OutputDBConnection_Edt),
        WithButtons(OutputDBConnection_Edt, OutputDBConnection_Btn, OutputDBConnectionNew_Btn));
    out->addRow(QStringLiteral("Ta&ble SQL:"), TableSQL_Edt);
    out->addRow(QStringLiteral("URL &Data Pattern:"), URLDataPattern_Edt);
    layout->addWidget(output);
    layout->addStretch(1);

    // The fields of the three groups start in one column.
    int labelWidth = 0;
    // First pass: the widest label size hint across all three forms; hints of 90, 120 and 105
    // pixels give 120.
    for (QFormLayout* f : forms)
        for (int row = 0; row < f->rowCount(); ++row)
            if (QLayoutItem* item = f->itemAt(row, QFormLayout::LabelRole))
                labelWidth = std::max(labelWidth, item->sizeHint().width());
    // Second pass: each label that is a widget gets that width as its minimum, so every field
    // starts at the same x; rows without a label item are skipped.
    for (QFormLayout* f : forms)
        for (int row = 0; row < f->rowCount(); ++row)
            if (QLayoutItem* item = f->itemAt(row, QFormLayout::LabelRole); item && item->widget())
                item->widget()->setMinimumWidth(labelWidth);

    connect(InputDBConnection_Btn, &QPushButton::clicked, this,
            [this] { Browse(*NewConnectionDialog(), InputDBConnection_Edt); });
    // Makes a connection file with the task's base dir; when the form is cancelled the field stays
    // as it was.
    const auto newConnection = [this](QLineEdit* Field) {
        // m_baseDir is set by Execute, so the base dir is the one of the current run.
        TNewConnection_Frm form(m_baseDir, this);
        if (form.exec() == QDialog::Accepted)
            Field->setText(QString::fromStdString(form.FileName()));
    };
    // Both New... buttons share one lambda and differ only in the field they fill.
    connect(InputDBConnectionNew_Btn, &QPushButton::clicked, this,
            [this, newConnection] { newConnection(InputDBConnection_Edt); });
    connect(OutputDBConnectionNew_Btn, &QPushButton::clicked, this,
            [this, newConnection] { newConnection(OutputDBConnection_Edt); });
    connect(OutputDBConnection_Btn, &QPushButton::clicked, this,
            [this] { Browse(*NewConnectionDialog(), OutputDBConnection_Edt); });
    return page;
}

// Loads one task into every control: text fields and memos take the strings as they are, the two
// type combos are rebuilt around the stored type, and the list text is kept as m_listShown, the
// baseline Values() compares the memo with.
void TParam_Frm::SetValues(const TParamFormValues& v) {
    URLPrefix_Edt->setText(Q(v.URLPrefix));
    URLListFileName_Edt->setText(Q(v.URLListFileName));
    URLMidIsUnicode_Chk->setChecked(v.URLMidIsUnicode);
    URLSuffix_Edt->setText(Q(v.URLSuffix));
    URLList_Memo->setPlainText(Q(v.URLListText));
    m_listShown = v.URLListText;
    m_untitled = v.Untitled;

    URLMask_Edt->setText(Q(v.URLMask));
    // setEditText keeps any text, including one that is not among the presets.
    TextMinLength_Cbo->setEditText(Q(v.TextMinLength));
    TextMaxLength_Cbo->setEditText(Q(v.TextMaxLength));
    NextPageKeyword_Edt->setText(Q(v.NextPageKeyword));
    TextIncludeKeywords_Memo->setPlainText(Q(v.TextIncludeKeywords));
    TextExcludeKeywords_Memo->setPlainText(Q(v.TextExcludeKeywords));
    URLIncludeKeywords_Memo->setPlainText(Q(v.URLIncludeKeywords));
    URLExcludeKeywords_Memo->setPlainText(Q(v.URLExcludeKeywords));

    // An index past the last layout name selects nothing (-1), so no wrong layout is shown.
    OutputLayout_Cbo->setCurrentIndex(v.OutputLayout < OutputLayout_Cbo->count() ? v.OutputLayout
                                                                                 : -1);
    OutputFileName_Edt->setText(Q(v.OutputFileName));

    TaskName_Edt->setText(Q(v.TaskName));
    FillTypeCombo(InputType_Cbo, NameList(kInputTypeNames), v.InputType);
    PostTargetURL_Edt->setText(Q(v.PostTargetURL));
    InitURL_Edt->setText(Q(v.InitURL));
    InputDBConnection_Edt->setText(Q(v.InputDBConnectionFileName));
    URLSQL_Edt->setText(Q(v.URLSQL));
    LinkCollectionNodePath_Edt->setText(Q(v.LinkCollectionNodePath));
    LinkRelativeNodePath_Edt->setText(Q(v.LinkRelativeNodePath));
    NextPageNodePath_Edt->setText(Q(v.NextPageNodePath));
    ExtraDataRelativeNodePath_Edt->setText(Q(v.ExtraDataRelativeNodePath));
    URLDataPattern_Edt->setText(Q(v.URLDataPattern));
    FillTypeCombo(OutputType_Cbo, NameList(kOutputTypeNames), v.OutputType);
    OutputDBConnection_Edt->setText(Q(v.OutputDBConnectionFileName));
    TableSQL_Edt->setText(Q(v.TableSQL));
    // The range is every int, so the stored number is shown without clamping.
    MaxWaitSeconds_Spn->setValue(v.MaxWaitSeconds);
}

// Reads every control into a fresh TParamFormValues and changes nothing, so OK_BtnClick and
// SaveURLList can each call it.
TParamFormValues TParam_Frm::Values() const {
    TParamFormValues v;
    v.URLPrefix = S(URLPrefix_Edt->text());
    v.URLListFileName = S(URLListFileName_Edt->text());
    v.URLMidIsUnicode = URLMidIsUnicode_Chk->isChecked();
    v.URLSuffix = S(URLSuffix_Edt->text());
    v.URLListText = S(URLList_Memo->toPlainText());
    // True only when the memo differs from the last text loaded, picked or saved; shown "a\nb" and
    // now "a\nb\nc" gives true, while adding a line and deleting it again gives false.
    v.URLListEdited = v.URLListText != m_listShown;
    // Carried over from SetValues; no control shows it.
    v.Untitled = m_untitled;

    v.URLMask = S(URLMask_Edt->text());
    v.TextMinLength = S(TextMinLength_Cbo->currentText());
    v.TextMaxLength = S(TextMaxLength_Cbo->currentText());
    v.NextPageKeyword = S(NextPageKeyword_Edt->text());
    v.TextIncludeKeywords = S(TextIncludeKeywords_Memo->toPlainText());
    v.TextExcludeKeywords = S(TextExcludeKeywords_Memo->toPlainText());
    v.URLIncludeKeywords = S(URLIncludeKeywords_Memo->toPlainText());
    v.URLExcludeKeywords = S(URLExcludeKeywords_Memo->toPlainText());

    // -1 when no layout is selected, for example after SetValues found the stored index out of
    // range.
    v.OutputLayout = OutputLayout_Cbo->currentIndex();
    v.OutputFileName = S(OutputFileName_Edt->text());

    v.TaskName = S(TaskName_Edt->text());
    // The item data, not the index: the 1-based type number, or the unknown value FillTypeCombo
    // kept.
    v.InputType = InputType_Cbo->currentData().toInt();
    v.PostTargetURL = S(PostTargetURL_Edt->text());
    v.InitURL = S(InitURL_Edt->text());
    v.InputDBConnectionFileName = S(InputDBConnection_Edt->text());
    v.URLSQL = S(URLSQL_Edt->text());
    v.LinkCollectionNodePath = S(LinkCollectionNodePath_Edt->text());
    v.LinkRelativeNodePath = S(LinkRelativeNodePath_Edt->text());
    v.NextPageNodePath = S(NextPageNodePath_Edt->text());
    v.ExtraDataRelativeNodePath = S(ExtraDataRelativeNodePath_Edt->text());
    v.URLDataPattern = S(URLDataPattern_Edt->text());
    v.OutputType = OutputType_Cbo->currentData().toInt();
    v.OutputDBConnectionFileName = S(OutputDBConnection_Edt->text());
    v.TableSQL = S(TableSQL_Edt->text());
    v.MaxWaitSeconds = MaxWaitSeconds_Spn->value();
    return v;
}

// Stores the base dir used by the checks, browsing and new connection files, clears any workbench
// request from an earlier run and runs the dialog; the fields keep what they held, so a run after
// the workbench shows the same task.
bool TParam_Frm::Execute(const std::string& TaskFile, const std::string& BaseDir) {
    Q_UNUSED(TaskFile);
    m_baseDir = BaseDir;
    // Without this, a Cancel after an earlier Try... would still read as a request for the
    // workbench.
    m_workbenchRole.reset();
    CentreOnScreen(this);
    // True only through accept, which OK_BtnClick reaches after its checks and the list save.
    return exec() == QDialog::Accepted;
}

// NextPage, and any value outside the switch, falls through to the next page field.
QLineEdit* TParam_Frm::PathField(TPathRole Role) const {
    switch (Role) {
    case TPathRole::Collection:
        return LinkCollectionNodePath_Edt;
    case TPathRole::LinkRelative:
        return LinkRelativeNodePath_Edt;
    case TPathRole::ExtraData:
        return ExtraDataRelativeNodePath_Edt;
    case TPathRole::NextPage:
        break;
    }
    return NextPageNodePath_Edt;
}

void TParam_Frm::SetChosenPath(TPathRole Role, const QString& CollectionPath, const QString& Path) {
    // Whatever the role, its own field gets Path; for LinkRelative a CollectionPath that is blank
    // or only spaces leaves the collection field as it was.
    PathField(Role)->setText(Path);
    // A link's relative path holds only together with the collection it was
    // tried on; extra data never changes which links are taken.
    if (Role == TPathRole::LinkRelative && !CollectionPath.trimmed().isEmpty())
        LinkCollectionNodePath_Edt->setText(CollectionPath);
    // Read by the next showEvent, which opens the Advanced tab and clears it.
    m_showPathTab = true;
}

// Runs on every show, each run of Execute included, and picks the tab before the base handler
// shows the dialog.
void TParam_Frm::showEvent(QShowEvent* Event) {
    // Back from the workbench: the tab of the NodePath fields.
    PageControl->setCurrentIndex(m_showPathTab ? PageControl->count() - 1 : 0);
    // Cleared so later shows open on the first tab; with the four tabs here the path tab is index
    // 3.
    m_showPathTab = false;
    QDialog::showEvent(Event);
}

// Accepts only when CheckParamForm finds no problem and the URL list, when it needs it, has been
// saved; any failure leaves the dialog open with the fields as typed.
void TParam_Frm::OK_BtnClick() {
    // Checked with the dialog open, on the field in error: nothing typed is lost.
    if (const TParamProblem problem = CheckParamForm(Values(), m_baseDir)) {
        // The field in view first, so the warning is read beside it.
        FocusControl(FieldControl(problem.Field));
        // The warning carries the problem's message while its field is on screen.
        ShowWarning(problem.Message);
        // Focused again once the warning returns, so the caret and selection are back in the field
        // in error.
        FocusControl(FieldControl(problem.Field));
        return;
    }
    // Runs after the checks, so the list file is written only for values that passed them.
    if (!SaveURLList())
        return;
    accept();
}

// Returns false, with a warning shown and focus on the file name, when writing fails; true when
// nothing needs writing or the write worked.
bool TParam_Frm::SaveURLList() {
    const TParamFormValues v = Values();
    // A task without a file keeps its typed lines until it is saved.
    if (!URLListNeedsSaving(v) || v.Untitled)
        return true;
    // An empty string from SaveURLListText means the file was written.
    if (const std::string problem =
            SaveURLListText(v.URLListFileName, v.URLMidIsUnicode, v.URLListText, m_baseDir);
        !problem.empty()) {
        ShowWarning(problem);
        FocusControl(URLListFileName_Edt);
        return false;
    }
    // The written text becomes the baseline, so Values() after accept reports URLListEdited false
    // for it.
    m_listShown = v.URLListText;
    return true;
}

// None and URLListFileName, and any value outside the switch, lead to the list file name field.
QWidget* TParam_Frm::FieldControl(TParamField Field) const {
    switch (Field) {
    case TParamField::None:
    case TParamField::URLListFileName:
        break;
    case TParamField::TextMinLength:
        return TextMinLength_Cbo;
    case TParamField::TextMaxLength:
        return TextMaxLength_Cbo;
    case TParamField::URLMask:
        return URLMask_Edt;
    case TParamField::OutputFileName:
        return OutputFileName_Edt;
    case TParamField::LinkCollectionNodePath:
        return LinkCollectionNodePath_Edt;
    case TParamField::LinkRelativeNodePath:
        return LinkRelativeNodePath_Edt;
    case TParamField::NextPageNodePath:
        return NextPageNodePath_Edt;
    case TParamField::ExtraDataRelativeNodePath:
        return ExtraDataRelativeNodePath_Edt;
    }
    return URLListFileName_Edt;
}

void TParam_Frm::FocusControl(QWidget* Control) {
    // isAncestorOf looks through every level below, so a control inside a page's scrolling wrapper
    // is still found; its tab becomes current so the control can take focus.
    for (int i = 0; i < PageControl->count(); ++i)
        if (PageControl->widget(i)->isAncestorOf(Control))
            PageControl->setCurrentIndex(i);
    Control->setFocus(Qt::OtherFocusReason);
    // A line edit gets its text selected, so typing replaces the value in error; other controls
    // only get focus.
    if (auto* edit = qobject_cast<QLineEdit*>(Control))
        edit->selectAll();
}

// Shared by the URL list and output file buttons; a new dialog is made for each click.
std::unique_ptr<QFileDialog> TParam_Frm::NewOpenDialog() {
    std::unique_ptr<QFileDialog> dialog = NewFileDialog(this, "OpenDialog");
    // A result file is picked here too, before it exists.
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters({QStringLiteral("Text Files (*.txt)"),
                            QStringLiteral("CSV Files (*csv)"), QStringLiteral("Any Files (*.*)")});
    // A typed name with no suffix gets ".txt".
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    return dialog;
}

std::unique_ptr<QFileDialog> TParam_Frm::NewConnectionDialog() {
    std::unique_ptr<QFileDialog> dialog = NewFileDialog(this, "ConnectionDialog");
    // Only a file that exists can be chosen, unlike the list and output dialog.
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters({QStringLiteral("Connection Files (*.udl *.db *.sqlite *.sqlite3)"),
                            QStringLiteral("Data Link Files (*.udl)"),
                            QStringLiteral("SQLite Databases (*.db *.sqlite *.sqlite3)"),
                            QStringLiteral("Any Files (*)")});
    return dialog;
}

void TParam_Frm::Open_BtnClick() {
    // Cancelling the file dialog leaves the memo and its baseline as they were.
    if (!Browse(*NewOpenDialog(), URLListFileName_Edt))
        return;
    // The lines of the file picked.
    m_listShown =
        URLListText(S(URLListFileName_Edt->text()), URLMidIsUnicode_Chk->isChecked(), m_baseDir);
    // The file's lines replace the memo and, being the baseline too, count as not edited.
    URLList_Memo->setPlainText(Q(m_listShown));
}

void TParam_Frm::OpenOutputFile_BtnClick() {
    Browse(*NewOpenDialog(), OutputFileName_Edt);
}

bool TParam_Frm::Browse(QFileDialog& Dialog, QLineEdit* Field) {
    // Starts in the folder BrowseStartDir gives for the field's text and the base dir.
    Dialog.setDirectory(Q(BrowseStartDir(S(Field->text()), m_baseDir)));
    // False on cancel or an empty selection, leaving the field alone; otherwise the first selected
    // file is written into it.
    if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty())
        return false;
    Field->setText(Dialog.selectedFiles().first());
    return true;
}

} // namespace linkvane
