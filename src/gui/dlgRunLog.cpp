// The run's log and its list of failed entries, and a label that elides in the middle.
#include "gui/dlgRunLog.h"

#include "gui/DialogTools.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace linkvane {

// Shows two texts, fixed at construction, in read-only boxes: the last run's log and, below it,
// the entries that failed. Copy List puts the failed box's text on the clipboard. TElidedLabel
// keeps the full text in text() and in its tooltip. It computes the middle-elided form only when
// painting, from its current width.
TRunLog_Dlg::TRunLog_Dlg(const std::string& LogText, const std::string& FailedList, QWidget* Parent)
    : QDialog(Parent) {
    setObjectName(QStringLiteral("RunLog_Dlg"));
    setWindowTitle(QStringLiteral("Run Log"));
    Log_Memo = new QPlainTextEdit(this);
    Log_Memo->setObjectName(QStringLiteral("Log_Memo"));
    Log_Memo->setReadOnly(true);
    Log_Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    // An empty log gets a placeholder. The failed list gets none, since Copy List copies that box
    // word for word.
    Log_Memo->setPlainText(LogText.empty() ? QStringLiteral("(The last run logged nothing.)")
                                           : QString::fromStdString(LogText));
    Failed_Memo = new QPlainTextEdit(this);
    Failed_Memo->setObjectName(QStringLiteral("Failed_Memo"));
    Failed_Memo->setReadOnly(true);
    Failed_Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Failed_Memo->setPlainText(QString::fromStdString(FailedList));
    CopyList_Btn = new QPushButton(QStringLiteral("&Copy List"), this);
    CopyList_Btn->setObjectName(QStringLiteral("CopyList_Btn"));
    // An empty list leaves nothing to copy.
    CopyList_Btn->setEnabled(!FailedList.empty());
    // Not auto-default, so Enter reaches Close rather than copying.
    CopyList_Btn->setAutoDefault(false);
    Close_Btn = new QPushButton(QStringLiteral("C&lose"), this);
    Close_Btn->setObjectName(QStringLiteral("Close_Btn"));
    Close_Btn->setDefault(true);
    connect(CopyList_Btn, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(Failed_Memo->toPlainText()); });
    connect(Close_Btn, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(NewLabel(this, QStringLiteral("&Log of the last run:"), Log_Memo));
    // Stretch 3 against 1: the log takes three quarters of any extra height.
    layout->addWidget(Log_Memo, 3);
    layout->addWidget(
        NewLabel(this, QStringLiteral("&Entries not loaded (one a line, as a list to run again):"),
                 Failed_Memo));
    layout->addWidget(Failed_Memo, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(CopyList_Btn);
    buttons->addStretch(1);
    buttons->addWidget(Close_Btn);
    layout->addLayout(buttons);
    resize(720, 420);
}

TElidedLabel::TElidedLabel(QWidget* Parent) : QLabel(Parent) {
    setTextFormat(Qt::PlainText);
}

void TElidedLabel::SetFullText(const QString& Text) {
    setText(Text);
    setToolTip(Text);
}

QString TElidedLabel::ShownText() const {
    // A negative contents width is clamped to zero before eliding.
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, std::max(0, contentsRect().width()));
}

QSize TElidedLabel::minimumSizeHint() const {
    // It may shrink to a few letters: the rest is elided.
    return {fontMetrics().horizontalAdvance(QStringLiteral("M\u2026M")),
            QLabel::minimumSizeHint().height()};
}

void TElidedLabel::paintEvent(QPaintEvent* Event) {
    Q_UNUSED(Event);
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    // Draws ShownText instead of text(), so the cut falls in the middle rather than where the
    // label ends.
    painter.drawText(contentsRect(), static_cast<int>(alignment()), ShownText());
}

} // namespace linkvane
