// The Speed Options dialog: page waits and fetching.
#include "gui/frmOptions.h"

#include "gui/DialogTools.h"
#include "support/ShowMsg.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace linkvane {
namespace {

/// The grid of a group's rows: label, combo box, hint.
QGridLayout* NewComboGrid(QGroupBox* Group) {
    // The grid is installed on the group box, which owns it. Only column 2, the hint, stretches,
    // so labels and combos keep their natural widths.
    auto* grid = new QGridLayout(Group);
    grid->setHorizontalSpacing(10);
    grid->setContentsMargins(12, 10, 12, 10);
    grid->setColumnStretch(2, 1);
    return grid;
}

void AddComboRow(QGridLayout* Grid, int Row, const char* Label, QComboBox* Combo,
                 const char* Hint) {
    // This is the group box, because NewComboGrid created the grid on it, so each label is
    // parented to the same group as its combo.
    QWidget* group = Grid->parentWidget();
    // Each combo is at least as wide as six digits plus 30 pixels, so every combo in the dialog
    // gets the same width whatever its preset values.
    Combo->setMinimumWidth(Combo->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 30);
    Grid->addWidget(NewLabel(group, QString::fromLatin1(Label), Combo), Row, 0);
    Grid->addWidget(Combo, Row, 1);
    Grid->addWidget(NewLabel(group, QString::fromLatin1(Hint)), Row, 2);
}

} // namespace

TOptions_Frm::TOptions_Frm(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("Options_Frm"));
    setWindowTitle(QStringLiteral("Speed Options"));

    auto* group = new QGroupBox(QStringLiteral("To wait for loading page ready"), this);
    group->setObjectName(QStringLiteral("Wait_Grp"));
    // The combos are editable, so the numbers are only presets; any typed text reaches
    // CheckSpeedOptionTexts on OK.
    MinRepeatTimes_Cbo = NewEditableCombo(group, "MinRepeatTimes_Cbo",
                                          {0,   1,   2,   3,   4,   5,   10,  20,  30,  40,
                                           50,  60,  70,  80,  90,  100, 150, 200, 250, 300,
                                           350, 400, 450, 500, 550, 600, 650, 700, 750, 800});
    MinWaitSeconds_Cbo =
        NewEditableCombo(group, "MinWaitSeconds_Cbo",
                         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 20, 25, 30, 40, 50, 60});

    QGridLayout* grid = NewComboGrid(group);
    AddComboRow(grid, 0, "Min &Repeat Count", MinRepeatTimes_Cbo, "(The smaller the faster)");
    AddComboRow(grid, 1, "Min &Wait Seconds", MinWaitSeconds_Cbo, "(The smaller the faster)");
    QLabel* note =
        NewLabel(group, QStringLiteral("You may need set them larger  for slow websites."));
    note->setObjectName(QStringLiteral("Note_Lab"));
    // Row 2 stays empty at 8 pixels high and acts as a gap above the note, which spans all three
    // columns in row 3.
    grid->setRowMinimumHeight(2, 8);
    grid->addWidget(note, 3, 0, 1, 3);

    auto* fetch = new QGroupBox(QStringLiteral("To fetch pages"), this);
    fetch->setObjectName(QStringLiteral("Fetch_Grp"));
    PrefetchCount_Cbo = NewEditableCombo(fetch, "PrefetchCount_Cbo", {0, 1, 2, 4, 8, 16, 32, 64});
    PrefetchPerHost_Cbo = NewEditableCombo(fetch, "PrefetchPerHost_Cbo", {1, 2, 4, 6, 8, 12, 16});
    HostDelayMs_Cbo =
        NewEditableCombo(fetch, "HostDelayMs_Cbo", {0, 100, 250, 500, 1000, 2000, 5000, 10000});
    RespectRobotsTxt_Chk = new QCheckBox(QStringLiteral("Respect r&obots.txt"), fetch);
    RespectRobotsTxt_Chk->setObjectName(QStringLiteral("RespectRobotsTxt_Chk"));
    QGridLayout* fetchGrid = NewComboGrid(fetch);
    AddComboRow(fetchGrid, 0, "&Fetch Ahead", PrefetchCount_Cbo, "(pages; 0: one at a time)");
    AddComboRow(fetchGrid, 1, "At Once &Per Host", PrefetchPerHost_Cbo, "(fetches ahead)");
    AddComboRow(fetchGrid, 2, "&Host Delay", HostDelayMs_Cbo, "(ms between requests to a host)");
    // The checkbox has no label column, so it spans all three columns of row 3.
    fetchGrid->addWidget(RespectRobotsTxt_Chk, 3, 0, 1, 3);

    QBoxLayout* buttons = NewOkCancelRow(this, QStringLiteral("&OK"), OK_Btn, Cancel_Btn);
    connect(OK_Btn, &QPushButton::clicked, this, &TOptions_Frm::OK_BtnClick);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->addWidget(group);
    layout->addWidget(fetch);
    layout->addLayout(buttons);
    FixDialogSize(this);
}

// setEditText is used rather than an index, so a value that is not among the presets still shows
// exactly as stored.
void TOptions_Frm::SetTexts(const TSpeedOptionTexts& Texts) {
    MinRepeatTimes_Cbo->setEditText(QString::fromStdString(Texts.MinRepeatTimes));
    MinWaitSeconds_Cbo->setEditText(QString::fromStdString(Texts.MinWaitSeconds));
    PrefetchCount_Cbo->setEditText(QString::fromStdString(Texts.PrefetchCount));
    PrefetchPerHost_Cbo->setEditText(QString::fromStdString(Texts.PrefetchPerHost));
    HostDelayMs_Cbo->setEditText(QString::fromStdString(Texts.HostDelayMs));
    RespectRobotsTxt_Chk->setChecked(Texts.RespectRobotsTxt);
}

// The braces fill TSpeedOptionTexts by position, so this order must follow the order of that
// struct's fields.
TSpeedOptionTexts TOptions_Frm::Texts() const {
    return {MinRepeatTimes_Cbo->currentText().toStdString(),
            MinWaitSeconds_Cbo->currentText().toStdString(),
            PrefetchCount_Cbo->currentText().toStdString(),
            PrefetchPerHost_Cbo->currentText().toStdString(),
            HostDelayMs_Cbo->currentText().toStdString(),
            RespectRobotsTxt_Chk->isChecked()};
}

void TOptions_Frm::OK_BtnClick() {
    // Checked with the dialog open, on the field in error.
    const auto [field, problem] = CheckSpeedOptionTexts(Texts());
    // With no field in error the dialog closes as accepted. Otherwise the warning is shown and the
    // dialog stays open.
    if (field == TSpeedField::None) {
        accept();
        return;
    }
    ShowWarning(problem);
    QComboBox* combo = nullptr;
    switch (field) {
    // None is already handled by the early return. It shares this branch so the switch has a case
    // for it, and combo ends up set on every listed case.
    case TSpeedField::None:
    case TSpeedField::MinWaitSeconds:
        combo = MinWaitSeconds_Cbo;
        break;
    case TSpeedField::MinRepeatTimes:
        combo = MinRepeatTimes_Cbo;
        break;
    case TSpeedField::PrefetchCount:
        combo = PrefetchCount_Cbo;
        break;
    case TSpeedField::PrefetchPerHost:
        combo = PrefetchPerHost_Cbo;
        break;
    case TSpeedField::HostDelayMs:
        combo = HostDelayMs_Cbo;
        break;
    }
    // Selecting the whole text in the offending combo lets the user retype the value at once.
    combo->setFocus(Qt::OtherFocusReason);
    if (combo->lineEdit())
        combo->lineEdit()->selectAll();
}

void TOptions_Frm::SetFetchUnusedReason(const std::string& Reason) {
    const QString hint = QString::fromStdString(Reason);
    // The host delay and robots.txt hold for every engine.
    for (QWidget* control :
         std::initializer_list<QWidget*>{PrefetchCount_Cbo, PrefetchPerHost_Cbo}) {
        // An empty reason enables both combos and clears their tooltips, so a later call can
        // restore them.
        control->setEnabled(Reason.empty());
        control->setToolTip(hint);
    }
}

bool TOptions_Frm::Execute() {
    // The dialog is centred before exec, which blocks until the user presses OK or Cancel.
    CentreOnScreen(this);
    return exec() == QDialog::Accepted;
}

} // namespace linkvane
