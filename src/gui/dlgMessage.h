// The program's own message dialog: a sizeable text on a gradient and one button.
#pragma once

#include <QDialog>

#include <string>

class QLabel;
class QPushButton;

namespace linkvane {

class TGradientPanel;

/// The program's own message dialog: a larger, freely sized text on a
/// gradient, and one button. The caption is given on every use.
class TMessage_Dlg final : public QDialog {
public:
    explicit TMessage_Dlg(QWidget* Parent = nullptr);

    /// Shows Message modally under Caption; FontSize > 0 sets the text's size
    /// in points, a non-empty OKCaption the button's caption. True when
    /// closed with OK.
    bool Execute(const std::string& Caption, const std::string& Message, int FontSize = 0,
                 const std::string& OKCaption = std::string());

    TGradientPanel* Gradient = nullptr;
    QLabel* Msg_Lab = nullptr;
    QPushButton* OK_Btn = nullptr;
};

/// A message dialog for one use, over the active window: with Width > 0 the
/// dialog takes that width (the gradient keeps equal margins), with 0 its
/// designed size. True when closed with OK.
bool RunMessageDlg(const std::string& Caption, const std::string& Message, int FontSize = 0,
                   int Width = 0, const std::string& OKCaption = std::string());

/// The window a dialog opens over: the active window, or the program's main
/// window when none of the program's windows is active.
QWidget* DialogOwner();

/// Text as a label shows it: CR LF and lone CR become LF.
QString DisplayText(const std::string& Text);

} // namespace linkvane
