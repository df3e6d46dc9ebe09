// Small building blocks the dialogs share: labels, button rows, file dialogs.
#pragma once

#include <QSize>
#include <QString>

#include <initializer_list>
#include <memory>

class QBoxLayout;
class QComboBox;
class QDialog;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace linkvane {

// Small builders shared by the task dialogs, so that every control gets its
// object name and the dialogs look alike.

/// A label showing Text as written (blanks kept); with a buddy, its "&" letter
/// moves the focus there.
QLabel* NewLabel(QWidget* Parent, const QString& Text, QWidget* Buddy = nullptr);
QLineEdit* NewEdit(QWidget* Parent, const char* Name);
QPushButton* NewButton(QWidget* Parent, const char* Name, const QString& Caption);
/// The row of a dialog's buttons at its bottom right: OK_Btn (OKCaption, the
/// default button) and Cancel_Btn ("Cancel", which rejects the dialog). The
/// caller connects OK.
QBoxLayout* NewOkCancelRow(QDialog* Dialog, const QString& OKCaption, QPushButton*& OK,
                           QPushButton*& Cancel);
/// A combo box that takes any text and offers Items.
QComboBox* NewEditableCombo(QWidget* Parent, const char* Name, std::initializer_list<int> Items);
/// A fixed dialog border: the dialog keeps the size its layout asks for.
void FixDialogSize(QDialog* Dialog);
/// A file dialog for one use, named Name, deleted by the caller when done.
/// Made only when used, it watches no folder once it is gone; and it tells
/// files apart by their names alone, never opening one to guess its type:
/// closing any descriptor of a file drops every lock this process holds on
/// it, such as those of a database connection writing beside it.
std::unique_ptr<QFileDialog> NewFileDialog(QWidget* Parent, const char* Name, bool Save = false);
/// Moves a top-level widget to the middle of its screen.
void CentreOnScreen(QWidget* Widget);

/// Page, in a scroll area as large as Page asks for but no larger than its
/// screen leaves for it, ChromeHeight being what the dialog around it takes:
/// a tall page scrolls on a small or scaled screen instead of putting the
/// dialog's buttons beyond its edge. The area takes Page's object name.
QWidget* NewFittingPage(QWidget* Page, int ChromeHeight);
/// The room the dialogs fit into: the available area of Widget's screen, or
/// the size set for tests (an empty size: the screen's again).
QSize DialogScreenArea(const QWidget* Widget);
void SetDialogScreenArea(const QSize& Area);

} // namespace linkvane
