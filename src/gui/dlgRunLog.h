// The run's log and its list of failed entries, shown in the window.
#pragma once

#include <QDialog>
#include <QLabel>

#include <string>

class QPlainTextEdit;
class QPushButton;

namespace linkvane {

/// "View Log": what the last run (or batch) logged, a line each, and the
/// entries it could not load as the list a rerun takes, to be copied.
class TRunLog_Dlg final : public QDialog {
    Q_OBJECT
public:
    TRunLog_Dlg(const std::string& LogText, const std::string& FailedList,
                QWidget* Parent = nullptr);

    QPlainTextEdit* Log_Memo = nullptr;
    QPlainTextEdit* Failed_Memo = nullptr;
    QPushButton* CopyList_Btn = nullptr;
    QPushButton* Close_Btn = nullptr;
};

/// A label for a status bar: a text too long for it is drawn cut in the
/// middle, never at its end, and the whole text is its tooltip (text()
/// keeps it whole).
class TElidedLabel final : public QLabel {
    Q_OBJECT
public:
    explicit TElidedLabel(QWidget* Parent = nullptr);
    void SetFullText(const QString& Text);
    /// The text as drawn at the label's width.
    QString ShownText() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* Event) override;
};

} // namespace linkvane
