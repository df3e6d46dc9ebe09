// The Task Parameters dialog: its tabs, and the values it shows and hands back.
#pragma once

#include "control/TaskEditing.h"
#include "workbench/PathWorkbench.h"

#include <QDialog>

#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace linkvane {

/// The task parameters dialog. It shows a TParamFormValues and hands back
/// what the user made of it; the checks on OK and what confirming changes are
/// decided in runner/TaskEditing. Created once with the main window and
/// refilled on every Edit.
class TParam_Frm final : public QDialog {
    Q_OBJECT
public:
    explicit TParam_Frm(QWidget* Parent = nullptr);

    /// Fills every control.
    void SetValues(const TParamFormValues& Values);
    /// What the controls hold.
    TParamFormValues Values() const;

    /// Shows the dialog modally for the task of TaskFile (empty for an
    /// untitled task), on its first tab, centred on the screen; relative
    /// names are checked against BaseDir. True when it was closed with OK.
    bool Execute(const std::string& TaskFile, const std::string& BaseDir);
    /// The folder relative names are checked against during Execute.
    const std::string& BaseDir() const { return m_baseDir; }

    /// The role of the NodePath field whose workbench button ended the
    /// last Execute (which then answered false); nothing otherwise.
    std::optional<TPathRole> WorkbenchRequest() const { return m_workbenchRole; }
    /// The field of a NodePath role.
    QLineEdit* PathField(TPathRole Role) const;
    /// Puts a path chosen in the workbench into the field of Role alone (a
    /// link's relative path brings the collection path it was tried on
    /// along; extra data never does); the next Execute shows their tab.
    void SetChosenPath(TPathRole Role, const QString& CollectionPath, const QString& Path);

    QTabWidget* PageControl = nullptr;
    // "Input URLs"
    QLineEdit* URLPrefix_Edt = nullptr;
    QLineEdit* URLListFileName_Edt = nullptr;
    QPushButton* Open_Btn = nullptr;
    QCheckBox* URLMidIsUnicode_Chk = nullptr;
    QLineEdit* URLSuffix_Edt = nullptr;
    /// The list file's lines, edited in place and saved to it on OK.
    QPlainTextEdit* URLList_Memo = nullptr;
    // "How to Extract"
    QLineEdit* URLMask_Edt = nullptr;
    QLabel* URLMask_Msg = nullptr;
    QComboBox* TextMinLength_Cbo = nullptr;
    QComboBox* TextMaxLength_Cbo = nullptr;
    QLineEdit* NextPageKeyword_Edt = nullptr;
    QPlainTextEdit* TextIncludeKeywords_Memo = nullptr;
    QPlainTextEdit* TextExcludeKeywords_Memo = nullptr;
    QPlainTextEdit* URLIncludeKeywords_Memo = nullptr;
    QPlainTextEdit* URLExcludeKeywords_Memo = nullptr;
    // "Output"
    QComboBox* OutputLayout_Cbo = nullptr;
    QLineEdit* OutputFileName_Edt = nullptr;
    QPushButton* OpenOutputFile_Btn = nullptr;
    // "Advanced"
    QLineEdit* TaskName_Edt = nullptr;
    QComboBox* InputType_Cbo = nullptr;
    QLineEdit* PostTargetURL_Edt = nullptr;
    QLineEdit* InitURL_Edt = nullptr;
    QLineEdit* InputDBConnection_Edt = nullptr;
    QPushButton* InputDBConnection_Btn = nullptr;
    QPushButton* InputDBConnectionNew_Btn = nullptr;
    QLineEdit* URLSQL_Edt = nullptr;
    QLineEdit* LinkCollectionNodePath_Edt = nullptr;
    QLabel* LinkCollectionNodePath_Msg = nullptr;
    QLineEdit* LinkRelativeNodePath_Edt = nullptr;
    QLabel* LinkRelativeNodePath_Msg = nullptr;
    QLineEdit* NextPageNodePath_Edt = nullptr;
    QLabel* NextPageNodePath_Msg = nullptr;
    QLineEdit* ExtraDataRelativeNodePath_Edt = nullptr;
    QLabel* ExtraDataRelativeNodePath_Msg = nullptr;
    // The buttons that open the NodePath workbench for each path.
    QPushButton* LinkCollectionNodePath_Btn = nullptr;
    QPushButton* LinkRelativeNodePath_Btn = nullptr;
    QPushButton* NextPageNodePath_Btn = nullptr;
    QPushButton* ExtraDataRelativeNodePath_Btn = nullptr;
    QLineEdit* URLDataPattern_Edt = nullptr;
    QComboBox* OutputType_Cbo = nullptr;
    QLineEdit* OutputDBConnection_Edt = nullptr;
    QPushButton* OutputDBConnection_Btn = nullptr;
    QPushButton* OutputDBConnectionNew_Btn = nullptr;
    QLineEdit* TableSQL_Edt = nullptr;
    QSpinBox* MaxWaitSeconds_Spn = nullptr;

    QPushButton* OK_Btn = nullptr;
    QPushButton* Cancel_Btn = nullptr;
    /// The file dialog of both browse buttons of the list and output files,
    /// made for one use.
    std::unique_ptr<QFileDialog> NewOpenDialog();
    /// The file dialog of the connection files, made for one use.
    std::unique_ptr<QFileDialog> NewConnectionDialog();

protected:
    void showEvent(QShowEvent* Event) override;

private:
    QWidget* CreateInputTab();
    QWidget* CreateExtractTab();
    QWidget* CreateOutputTab();
    QWidget* CreateAdvancedTab();

    void OK_BtnClick();
    void Open_BtnClick();
    void OpenOutputFile_BtnClick();
    /// Lets the user pick a file into Field, starting in the folder of its name;
    /// true when one was picked.
    bool Browse(QFileDialog& Dialog, QLineEdit* Field);
    /// The control of a field the checks name.
    QWidget* FieldControl(TParamField Field) const;
    /// Shows the tab of Control and puts the focus there.
    void FocusControl(QWidget* Control);
    /// Saves the list lines when they must be; false (after a warning) when
    /// that failed.
    bool SaveURLList();

    std::string m_baseDir;
    std::optional<TPathRole> m_workbenchRole;
    bool m_showPathTab = false;
    /// The list lines as the tab was filled with.
    std::string m_listShown;
    /// The task has no file yet: typed lines are not written on OK.
    bool m_untitled = false;
};

} // namespace linkvane
