#include "gui/frmOptions.h"

#include "gui/DialogTools.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace linkvane {

TOptions_Frm::TOptions_Frm(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("Options_Frm"));
    setWindowTitle(QStringLiteral("Speed Options"));

    auto* group = new QGroupBox(QStringLiteral("To wait for loading page ready"), this);
    group->setObjectName(QStringLiteral("Wait_Grp"));
    MinRepeatTimes_Cbo = NewEditableCombo(group, "MinRepeatTimes_Cbo",
                                          {0,   1,   2,   3,   4,   5,   10,  20,  30,  40,
                                           50,  60,  70,  80,  90,  100, 150, 200, 250, 300,
                                           350, 400, 450, 500, 550, 600, 650, 700, 750, 800});
    MinWaitSeconds_Cbo =
        NewEditableCombo(group, "MinWaitSeconds_Cbo",
                         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 20, 25, 30, 40, 50, 60});

    for (QComboBox* combo : {MinRepeatTimes_Cbo, MinWaitSeconds_Cbo})
        combo->setMinimumWidth(combo->fontMetrics().horizontalAdvance(QStringLiteral("000000")) +
                               30);
    auto* grid = new QGridLayout(group);
    grid->setHorizontalSpacing(10);
    grid->setContentsMargins(12, 10, 12, 10);
    const auto row = [&](int Row, const char* Label, QComboBox* Combo) {
        QLabel* label = NewLabel(group, QString::fromLatin1(Label), Combo);
        grid->addWidget(label, Row, 0);
        grid->addWidget(Combo, Row, 1);
        grid->addWidget(NewLabel(group, QStringLiteral("(The smaller the faster)")), Row, 2);
    };
    row(0, "Min Repeat Count", MinRepeatTimes_Cbo);
    row(1, "Min Wait Seconds", MinWaitSeconds_Cbo);
    grid->setColumnStretch(2, 1);
    QLabel* note =
        NewLabel(group, QStringLiteral("You may need set them larger  for slow websites."));
    note->setObjectName(QStringLiteral("Note_Lab"));
    grid->setRowMinimumHeight(2, 8);
    grid->addWidget(note, 3, 0, 1, 3);

    auto* fetch = new QGroupBox(QStringLiteral("To fetch pages (without scripts)"), this);
    fetch->setObjectName(QStringLiteral("Fetch_Grp"));
    PrefetchCount_Cbo = NewEditableCombo(fetch, "PrefetchCount_Cbo", {0, 1, 2, 4, 8, 16, 32, 64});
    PrefetchPerHost_Cbo = NewEditableCombo(fetch, "PrefetchPerHost_Cbo", {1, 2, 4, 6, 8, 12, 16});
    HostDelayMs_Cbo =
        NewEditableCombo(fetch, "HostDelayMs_Cbo", {0, 100, 250, 500, 1000, 2000, 5000, 10000});
    RespectRobotsTxt_Chk = new QCheckBox(QStringLiteral("Respect robots.txt"), fetch);
    RespectRobotsTxt_Chk->setObjectName(QStringLiteral("RespectRobotsTxt_Chk"));
    for (QComboBox* combo : {PrefetchCount_Cbo, PrefetchPerHost_Cbo, HostDelayMs_Cbo})
        combo->setMinimumWidth(combo->fontMetrics().horizontalAdvance(QStringLiteral("000000")) +
                               30);
    auto* fetchGrid = new QGridLayout(fetch);
    fetchGrid->setHorizontalSpacing(10);
    fetchGrid->setContentsMargins(12, 10, 12, 10);
    const auto fetchRow = [&](int Row, const char* Label, QComboBox* Combo, const char* Hint) {
        fetchGrid->addWidget(NewLabel(fetch, QString::fromLatin1(Label), Combo), Row, 0);
        fetchGrid->addWidget(Combo, Row, 1);
        fetchGrid->addWidget(NewLabel(fetch, QString::fromLatin1(Hint)), Row, 2);
    };
    fetchRow(0, "Fetch Ahead", PrefetchCount_Cbo, "(pages; 0: one at a time)");
    fetchRow(1, "At Once Per Host", PrefetchPerHost_Cbo, "(fetches ahead)");
    fetchRow(2, "Host Delay", HostDelayMs_Cbo, "(ms between requests to a host)");
    fetchGrid->addWidget(RespectRobotsTxt_Chk, 3, 0, 1, 3);
    fetchGrid->setColumnStretch(2, 1);

    QBoxLayout* buttons = NewOkCancelRow(this, QStringLiteral("OK"), OK_Btn, Cancel_Btn);
    connect(OK_Btn, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->addWidget(group);
    layout->addWidget(fetch);
    layout->addLayout(buttons);
    FixDialogSize(this);
}

void TOptions_Frm::SetTexts(const TSpeedOptionTexts& Texts) {
    MinRepeatTimes_Cbo->setEditText(QString::fromStdString(Texts.MinRepeatTimes));
    MinWaitSeconds_Cbo->setEditText(QString::fromStdString(Texts.MinWaitSeconds));
    PrefetchCount_Cbo->setEditText(QString::fromStdString(Texts.PrefetchCount));
    PrefetchPerHost_Cbo->setEditText(QString::fromStdString(Texts.PrefetchPerHost));
    HostDelayMs_Cbo->setEditText(QString::fromStdString(Texts.HostDelayMs));
    RespectRobotsTxt_Chk->setChecked(Texts.RespectRobotsTxt);
}

TSpeedOptionTexts TOptions_Frm::Texts() const {
    return {MinRepeatTimes_Cbo->currentText().toStdString(),
            MinWaitSeconds_Cbo->currentText().toStdString(),
            PrefetchCount_Cbo->currentText().toStdString(),
            PrefetchPerHost_Cbo->currentText().toStdString(),
            HostDelayMs_Cbo->currentText().toStdString(),
            RespectRobotsTxt_Chk->isChecked()};
}

bool TOptions_Frm::Execute() {
    CentreOnScreen(this);
    return exec() == QDialog::Accepted;
}

} // namespace linkvane
