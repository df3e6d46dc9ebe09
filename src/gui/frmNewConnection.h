// The New Connection dialog: a data link file for SQLite or PostgreSQL.
#pragma once

#include <QDialog>

#include <string>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace linkvane {

/// "New connection": makes a data link file (".udl") for a SQLite database
/// file or a PostgreSQL server, for a connection field of the task dialog.
class TNewConnection_Frm final : public QDialog {
    Q_OBJECT
public:
    /// BaseDir: the folder relative names count from.
    TNewConnection_Frm(const std::string& BaseDir, QWidget* Parent = nullptr);

    /// The data link file written on OK, as typed.
    std::string FileName() const;

    QComboBox* ConnectionProvider_Cbo = nullptr;
    QLineEdit* ConnectionTarget_Edt = nullptr;
    QLineEdit* ConnectionFile_Edt = nullptr;
    QPushButton* OK_Btn = nullptr;
    QPushButton* Cancel_Btn = nullptr;

private:
    void OK_BtnClick();

    std::string m_baseDir;
};

} // namespace linkvane
