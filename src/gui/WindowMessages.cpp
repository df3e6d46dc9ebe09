// The window's message handler: message boxes and the program's own message dialog.
#include "gui/WindowMessages.h"

#include "gui/dlgMessage.h"

#include <QLabel>
#include <QMessageBox>
#include <QScreen>

#include <QPointer>
#include <algorithm>

namespace linkvane {
namespace {

// Maps the program's icon kinds onto QMessageBox's; Error is shown as Critical.
QMessageBox::Icon BoxIcon(TMsgIcon Icon) {
    switch (Icon) {
    case TMsgIcon::None:
        return QMessageBox::NoIcon;
    case TMsgIcon::Information:
        return QMessageBox::Information;
    case TMsgIcon::Warning:
        return QMessageBox::Warning;
    case TMsgIcon::Question:
        return QMessageBox::Question;
    case TMsgIcon::Error:
        return QMessageBox::Critical;
    }
    // Reached only for a value outside the enumeration.
    return QMessageBox::NoIcon;
}

struct TBoxButtons {
    QMessageBox::StandardButtons Buttons;
    // The answer when the box is closed without a button: the one that
    // changes nothing.
    QMessageBox::StandardButton Escape;
};

// The escape answer is the harmless one: Cancel or No where offered, Abort for abort/retry/ignore,
// and OK when OK is the only button.
TBoxButtons BoxButtons(TMsgButtons Buttons) {
    switch (Buttons) {
    case TMsgButtons::OK:
        return {QMessageBox::Ok, QMessageBox::Ok};
    case TMsgButtons::OKCancel:
        return {QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel};
    case TMsgButtons::YesNo:
        return {QMessageBox::Yes | QMessageBox::No, QMessageBox::No};
    case TMsgButtons::AbortRetryIgnore:
        return {QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, QMessageBox::Abort};
    case TMsgButtons::SaveDiscardCancel:
        return {QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                QMessageBox::Cancel};
    }
    return {QMessageBox::Ok, QMessageBox::Ok};
}

// Any button not listed, Cancel and NoButton included, maps to Cancel.
TMsgResult Result(QMessageBox::StandardButton Button) {
    switch (Button) {
    case QMessageBox::Ok:
        return TMsgResult::OK;
    case QMessageBox::Yes:
        return TMsgResult::Yes;
    case QMessageBox::No:
        return TMsgResult::No;
    case QMessageBox::Abort:
        return TMsgResult::Abort;
    case QMessageBox::Retry:
        return TMsgResult::Retry;
    case QMessageBox::Ignore:
        return TMsgResult::Ignore;
    case QMessageBox::Save:
        return TMsgResult::Save;
    case QMessageBox::Discard:
        return TMsgResult::Discard;
    default:
        return TMsgResult::Cancel;
    }
}

/// Long lines (an address and why it failed) would wrap in the middle in a
/// box of the usual width: the box grows with them, up to half the screen.
void WidenForLongLines(QMessageBox& Box) {
    // Looks up the text label by the object name QMessageBox gives it. If no such label is found,
    // the box keeps its usual width.
    auto* label = Box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (!label)
        return;
    const QFontMetrics metrics(label->font());
    int widest = 0;
    // Each line is measured separately, since the text's own line breaks decide where lines end.
    for (const QString& line : label->text().split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    const QScreen* screen = Box.screen();
    // Example: a widest line of 900 pixels on a screen 1920 pixels wide gives min(904, 960) = 904,
    // the 4 pixels being a margin. With no screen, the bound is 640.
    const int bound = screen ? screen->availableGeometry().width() / 2 : 640;
    label->setMinimumWidth(std::min(widest + 4, bound));
}

} // namespace

TMsgResult TWindowMessageHandler::MessageBox(const std::string& Text, const std::string& Caption,
                                             TMsgButtons Buttons, TMsgIcon Icon) {
    const TBoxButtons buttons = BoxButtons(Buttons);
    // The box is created over DialogOwner() so it stacks above that window. The QPointer notices
    // if the box is destroyed during exec, for instance along with its owner.
    QPointer<QMessageBox> box = new QMessageBox(BoxIcon(Icon), QString::fromStdString(Caption),
                                                DisplayText(Text), buttons.Buttons, DialogOwner());
    // Messages quote pages and files: never read them as markup.
    box->setTextFormat(Qt::PlainText);
    // Esc and the title bar's close button both give this escape answer.
    box->setEscapeButton(buttons.Escape);
    // The box is widened before exec, once its text is final.
    WidenForLongLines(*box);
    box->exec();
    // The answer starts as the escape answer, which stands if the box is gone or no button was
    // recorded.
    QMessageBox::StandardButton answer = buttons.Escape;
    if (box && box->clickedButton()) {
        answer = box->standardButton(box->clickedButton());
    }
    // If the box was already destroyed, data() is null and this delete does nothing.
    delete box.data();
    return Result(answer);
}

bool TWindowMessageHandler::MessageDlg(const std::string& Caption, const std::string& Message,
                                       int FontSize, int Width, const std::string& OKCaption) {
    // Forwards unchanged to the program's own message dialog.
    return RunMessageDlg(Caption, Message, FontSize, Width, OKCaption);
}

void InstallWindowMessageHandler() {
    // Gives SetMessageHandler a shared TWindowMessageHandler, whose MessageBox and MessageDlg show
    // windows over DialogOwner().
    SetMessageHandler(std::make_shared<TWindowMessageHandler>());
}

} // namespace linkvane
