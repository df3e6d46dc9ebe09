// The window's message handler: message boxes and the program's own message dialog.
#pragma once

#include "support/ShowMsg.h"

namespace linkvane {

/// The window's message handler: real modal message boxes over the active
/// window, and the program's own message dialog (TMessage_Dlg).
class TWindowMessageHandler final : public TMessageHandler {
public:
    TMsgResult MessageBox(const std::string& Text, const std::string& Caption, TMsgButtons Buttons,
                          TMsgIcon Icon) override;
    bool MessageDlg(const std::string& Caption, const std::string& Message, int FontSize, int Width,
                    const std::string& OKCaption) override;
};

/// Makes every message of the program (ShowInfo, ShowWarning, AskConfirm,
/// ShowMessageDlg) appear in windows. Call once the QApplication exists.
void InstallWindowMessageHandler();

} // namespace linkvane
