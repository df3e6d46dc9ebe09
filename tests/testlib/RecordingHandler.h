#pragma once

#include "support/ShowMsg.h"

#include <string>
#include <vector>

namespace linkvane::test {

/// Records every message instead of showing it.
class TRecordingHandler final : public TMessageHandler {
public:
    struct TMessage {
        std::string Text;
        std::string Caption;
        TMsgButtons Buttons = TMsgButtons::OK;
        TMsgIcon Icon = TMsgIcon::None;
        bool IsDialog = false; ///< shown by MessageDlg, not as a message box
    };

    TMsgResult MessageBox(const std::string& Text, const std::string& Caption, TMsgButtons Buttons,
                          TMsgIcon Icon) override {
        Messages.push_back({Text, Caption, Buttons, Icon, false});
        return Buttons == TMsgButtons::YesNo ? TMsgResult::No : BoxAnswer;
    }
    bool MessageDlg(const std::string& Caption, const std::string& Message, int, int,
                    const std::string&) override {
        Messages.push_back({Message, Caption, TMsgButtons::OK, TMsgIcon::None, true});
        return true;
    }

    /// Each message as one text: a box's text, a dialog's "Caption: Message".
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const TMessage& m : Messages)
            texts.push_back(m.IsDialog ? m.Caption + ": " + m.Text : m.Text);
        return texts;
    }
    std::vector<TMsgIcon> Icons() const {
        std::vector<TMsgIcon> icons;
        for (const TMessage& m : Messages)
            icons.push_back(m.Icon);
        return icons;
    }
    /// The message boxes only.
    std::vector<TMessage> Boxes() const {
        std::vector<TMessage> boxes;
        for (const TMessage& m : Messages)
            if (!m.IsDialog)
                boxes.push_back(m);
        return boxes;
    }
    /// Answers the messages recorded so far and forgets them.
    std::vector<std::string> TakeTexts() {
        std::vector<std::string> texts = Texts();
        Messages.clear();
        return texts;
    }

    std::vector<TMessage> Messages;
    /// What a box answers unless it asks Yes or No (then No).
    TMsgResult BoxAnswer = TMsgResult::OK;
};

} // namespace linkvane::test
