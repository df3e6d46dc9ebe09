// The New Connection dialog: a data link file for SQLite or PostgreSQL.
#include "gui/frmNewConnection.h"

#include "control/TaskEditing.h"
#include "gui/DialogTools.h"
#include "support/PathTools.h"
#include "support/ShowMsg.h"
#include "support/SystemTools.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace linkvane {

// Keeps BaseDir so that OK_BtnClick can resolve the connection file name against it. The combo's
// item order matters: index 0 is SQLite and index 1 is PostgreSQL, and both the hint lambda and
// OK_BtnClick test for index 1.
TNewConnection_Frm::TNewConnection_Frm(const std::string& BaseDir, QWidget* Parent)
    : QDialog(Parent), m_baseDir(BaseDir) {
    setObjectName(QStringLiteral("NewConnection_Frm"));
    setWindowTitle(QStringLiteral("New connection"));
    ConnectionProvider_Cbo = new QComboBox(this);
    ConnectionProvider_Cbo->setObjectName(QStringLiteral("ConnectionProvider_Cbo"));
    ConnectionProvider_Cbo->addItems(
        {QStringLiteral("SQLite database file"), QStringLiteral("PostgreSQL server")});
    ConnectionTarget_Edt = NewEdit(this, "ConnectionTarget_Edt");
    ConnectionTarget_Edt->setText(QStringLiteral("links.db"));
    ConnectionTarget_Edt->setMinimumWidth(
        ConnectionTarget_Edt->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 48);
    ConnectionFile_Edt = NewEdit(this, "ConnectionFile_Edt");
    ConnectionFile_Edt->setText(QStringLiteral("links.udl"));
    // This is connected after addItems, so the initial index 0 sets no placeholder or tooltip. The
    // hints appear only once the user changes the selection.
    connect(ConnectionProvider_Cbo, &QComboBox::currentIndexChanged, this, [this](int Index) {
        ConnectionTarget_Edt->setPlaceholderText(
            Index == 1 ? QStringLiteral("postgresql://user@host:5432/database")
                       : QStringLiteral("links.db"));
        ConnectionTarget_Edt->setToolTip(
            Index == 1 ? QStringLiteral("The server as a postgresql:// URI")
                       : QStringLiteral("The database file; a relative name counts from the "
                                        "connection file's folder"));
    });
    auto* form = new QFormLayout;
    form->addRow(NewLabel(this, QStringLiteral("&Database:"), ConnectionProvider_Cbo),
                 ConnectionProvider_Cbo);
    form->addRow(NewLabel(this, QStringLiteral("&File or URI:"), ConnectionTarget_Edt),
                 ConnectionTarget_Edt);
    form->addRow(NewLabel(this, QStringLiteral("&Connection file:"), ConnectionFile_Edt),
                 ConnectionFile_Edt);
    QBoxLayout* buttons = NewOkCancelRow(this, QStringLiteral("&OK"), OK_Btn, Cancel_Btn);
    // Only OK goes through OK_BtnClick, which closes the dialog only after the file has been
    // written.
    connect(OK_Btn, &QPushButton::clicked, this, &TNewConnection_Frm::OK_BtnClick);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    FixDialogSize(this);
}

// Returns the text as typed, not expanded against the base folder, so a caller that needs the
// written path must resolve it the same way OK_BtnClick does.
std::string TNewConnection_Frm::FileName() const {
    return ConnectionFile_Edt->text().toStdString();
}

void TNewConnection_Frm::OK_BtnClick() {
    // Any index other than 1 is treated as SQLite.
    const bool postgreSQL = ConnectionProvider_Cbo->currentIndex() == 1;
    const std::string target = ConnectionTarget_Edt->text().toStdString();
    // The target is checked before anything is written. On a problem the dialog stays open, with
    // focus on the target field.
    if (const std::string problem = DataLinkTargetProblem(postgreSQL, target); !problem.empty()) {
        ShowWarning(problem);
        ConnectionTarget_Edt->setFocus();
        return;
    }
    const std::string file = ExpandRelativePath(m_baseDir, FileName());
    // An empty name is reported as a write failure, with the expanded path in the message. In that
    // case nothing is written.
    if (FileName().empty() || !ReplaceFileContents(file, DataLinkText(postgreSQL, target))) {
        ShowWarning("Cannot write '" + file + "'");
        ConnectionFile_Edt->setFocus();
        return;
    }
    // The dialog is accepted only after a successful write, so Accepted means the data link file
    // now holds the new text.
    accept();
}

} // namespace linkvane
