// The program's own message dialog: a sizeable text on a gradient and one button.
#include "gui/dlgMessage.h"

#include "gui/GradientPanel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace linkvane {

// Builds a modal dialog that shows one message as plain text on a gradient panel, with a
// right-aligned OK button below it. RunMessageDlg creates the dialog over DialogOwner() and can
// widen it. It then calls Execute and deletes the dialog. Execute sets the caption and the text
// (line ends normalised by DisplayText), plus an optional point size and button caption, then
// blocks in exec() until the dialog closes.
TMessage_Dlg::TMessage_Dlg(QWidget* Parent) : QDialog(Parent) {
    Gradient = new TGradientPanel(this);
    Gradient->setObjectName(QStringLiteral("Gradient"));
    Gradient->SetStartColor(Qt::white);
    Gradient->SetEndColor(QColor(255, 255, 147));
    Gradient->SetBorderWidth(2);

    Msg_Lab = new QLabel(Gradient);
    Msg_Lab->setObjectName(QStringLiteral("Msg_Lab"));
    // Messages quote pages and files: never read them as markup.
    Msg_Lab->setTextFormat(Qt::PlainText);
    Msg_Lab->setWordWrap(true);
    Msg_Lab->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Ignored size policy: the label's own size hint never makes the dialog grow, so a long
    // message wraps inside whatever space the gradient has.
    Msg_Lab->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    QFont font = Msg_Lab->font();
    font.setFamilies({QStringLiteral("Tahoma")});
    font.setStyleHint(QFont::SansSerif);
    // A pixel size is the default; a FontSize given to Execute replaces it with a point size.
    font.setPixelSize(13);
    Msg_Lab->setFont(font);

    OK_Btn = new QPushButton(QStringLiteral("&OK"), this);
    OK_Btn->setObjectName(QStringLiteral("OK_Btn"));
    // Being the default button, Enter closes the dialog with OK.
    OK_Btn->setDefault(true);
    OK_Btn->setMinimumWidth(75);
    connect(OK_Btn, &QPushButton::clicked, this, &QDialog::accept);

    auto* text = new QVBoxLayout(Gradient);
    text->setContentsMargins(14, 12, 14, 12);
    text->addWidget(Msg_Lab);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OK_Btn);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    // Stretch 1 gives the gradient all extra height, while the button row keeps its natural
    // height.
    layout->addWidget(Gradient, 1);
    layout->addLayout(buttons);

    // The designed size; RunMessageDlg may change only the width.
    resize(562, 293);
}

bool TMessage_Dlg::Execute(const std::string& Caption, const std::string& Message, int FontSize,
                           const std::string& OKCaption) {
    setWindowTitle(QString::fromStdString(Caption));
    Msg_Lab->setText(DisplayText(Message));
    if (FontSize > 0) {
        QFont font = Msg_Lab->font();
        font.setPointSize(FontSize);
        Msg_Lab->setFont(font);
    }
    if (!OKCaption.empty()) {
        OK_Btn->setText(QString::fromStdString(OKCaption));
    }
    // Esc or closing the window rejects, which gives false.
    return exec() == QDialog::Accepted;
}

bool RunMessageDlg(const std::string& Caption, const std::string& Message, int FontSize, int Width,
                   const std::string& OKCaption) {
    // Over the owner window, which also centres it there. Guarded, since that
    // window may be closed while the dialog is open.
    QPointer<TMessage_Dlg> dialog = new TMessage_Dlg(DialogOwner());
    if (Width > 0) {
        // The width of the dialog's own area; the frame is the window manager's.
        dialog->resize(Width, dialog->height());
    }
    const bool ok = dialog->Execute(Caption, Message, FontSize, OKCaption);
    // If the owner's closing already destroyed the dialog, data() is null and this delete does
    // nothing.
    delete dialog.data();
    return ok;
}

QWidget* DialogOwner() {
    // The active window may itself be one of the program's dialogs, so a nested message opens over
    // that dialog.
    if (QWidget* active = QApplication::activeWindow()) {
        return active;
    }
    // Fallback: the first visible top-level QMainWindow found.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && qobject_cast<QMainWindow*>(widget)) {
            return widget;
        }
    }
    // With no owner the dialog opens as a top-level window, placed by the window manager.
    return nullptr;
}

QString DisplayText(const std::string& Text) {
    QString text = QString::fromStdString(Text);
    // CR LF must go first: replacing lone CRs first would turn "a\r\nb" into "a\n\nb", adding a
    // blank line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace linkvane
