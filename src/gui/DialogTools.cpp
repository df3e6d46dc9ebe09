// Small building blocks the dialogs share: labels, button rows, file dialogs.
#include "gui/DialogTools.h"

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

namespace linkvane {
namespace {

/// Icons and type names from a file's name and kind, never from its content.
class TNameIconProvider final : public QAbstractFileIconProvider {
public:
    // Only the kind passed in is looked at: a folder gets the style's folder icon, and every other
    // kind, drives and the computer included, gets the file icon.
    QIcon icon(IconType Type) const override {
        return QApplication::style()->standardIcon(Type == Folder ? QStyle::SP_DirIcon
                                                                  : QStyle::SP_FileIcon);
    }
    // Decides from isDir() alone and reuses the kind overload, so no file is opened to pick its
    // icon.
    QIcon icon(const QFileInfo& Info) const override { return icon(Info.isDir() ? Folder : File); }
    QString type(const QFileInfo& Info) const override {
        if (Info.isDir())
            return QStringLiteral("Folder");
        // The type column shows the upper-cased suffix: "report.csv" gives "CSV File",
        // "archive.tar.gz" gives "GZ File", "README" gives "File".
        return Info.suffix().isEmpty() ? QStringLiteral("File")
                                       : Info.suffix().toUpper() + QStringLiteral(" File");
    }
};

} // namespace

// Only builds and configures the dialog; nothing is shown here.
std::unique_ptr<QFileDialog> NewFileDialog(QWidget* Parent, const char* Name, bool Save) {
    // One provider for every dialog: it holds nothing.
    static TNameIconProvider names;
    auto dialog = std::make_unique<QFileDialog>(Parent);
    // Name is read as Latin-1, so it should be plain ASCII.
    dialog->setObjectName(QLatin1String(Name));
    // The platform's own dialog would guess types by content again.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // The dialog keeps only a pointer to the provider, which is why the provider is the
    // function-local static above and lives as long as the program.
    dialog->setIconProvider(&names);
    dialog->setAcceptMode(Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    return dialog;
}

QLabel* NewLabel(QWidget* Parent, const QString& Text, QWidget* Buddy) {
    auto* label = new QLabel(Text, Parent);
    // Plain text shows "<b>" or "&lt;" as typed rather than as markup.
    label->setTextFormat(Qt::PlainText);
    if (Buddy)
        label->setBuddy(Buddy);
    return label;
}

QLineEdit* NewEdit(QWidget* Parent, const char* Name) {
    auto* edit = new QLineEdit(Parent);
    edit->setObjectName(QLatin1String(Name));
    return edit;
}

QPushButton* NewButton(QWidget* Parent, const char* Name, const QString& Caption) {
    auto* button = new QPushButton(Caption, Parent);
    button->setObjectName(QLatin1String(Name));
    // With auto-default off, giving a button the focus does not make it the one Enter presses.
    // Only a button made default explicitly, like OK in NewOkCancelRow, reacts to Enter.
    button->setAutoDefault(false);
    return button;
}

QBoxLayout* NewOkCancelRow(QDialog* Dialog, const QString& OKCaption, QPushButton*& OK,
                           QPushButton*& Cancel) {
    OK = NewButton(Dialog, "OK_Btn", OKCaption);
    OK->setDefault(true);
    Cancel = NewButton(Dialog, "Cancel_Btn", QStringLiteral("Cancel"));
    // Only Cancel is wired here; OK's clicked signal is left for the caller to connect.
    QObject::connect(Cancel, &QPushButton::clicked, Dialog, &QDialog::reject);
    // The row has no parent; once the caller adds it to the dialog's layout, that layout owns it.
    auto* row = new QHBoxLayout;
    // The stretch takes all free width, which pushes both buttons to the right edge.
    row->addStretch(1);
    row->addWidget(OK);
    row->addWidget(Cancel);
    return row;
}

QComboBox* NewEditableCombo(QWidget* Parent, const char* Name, std::initializer_list<int> Items) {
    auto* combo = new QComboBox(Parent);
    combo->setObjectName(QLatin1String(Name));
    combo->setEditable(true);
    // NoInsert keeps typed text out of the item list, so Enter never adds an entry. Items {10, 25}
    // show as "10" and "25".
    combo->setInsertPolicy(QComboBox::NoInsert);
    for (const int item : Items)
        combo->addItem(QString::number(item));
    return combo;
}

void FixDialogSize(QDialog* Dialog) {
    // Adds the fixed-border hint and drops the title bar's "?" button in one call. Changing window
    // flags hides a visible widget, so this belongs before the dialog is shown.
    Dialog->setWindowFlags((Dialog->windowFlags() | Qt::MSWindowsFixedSizeDialogHint) &
                           ~Qt::WindowContextHelpButtonHint);
    // SetFixedSize makes the dialog take its layout's size hint and stops the user resizing it.
    // With no layout set yet only the flags change, so call this after the layout exists.
    if (QLayout* layout = Dialog->layout())
        layout->setSizeConstraint(QLayout::SetFixedSize);
}

void CentreOnScreen(QWidget* Widget) {
    // adjustSize comes first, so a widget not yet shown has the size its layout asks for.
    Widget->adjustSize();
    const QScreen* screen = Widget->screen() ? Widget->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // Before the widget is shown its frame size is not reliable, so the widget's own size is used
    // instead.
    const QSize size =
        Widget->frameSize().isValid() && Widget->isVisible() ? Widget->frameSize() : Widget->size();
    // Example: an available area of 1280 × 720 at 0,0 has its centre at 639,359, so a 400 × 300
    // widget moves to 439,209.
    Widget->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
}

namespace {

// Size set by SetDialogScreenArea; a default QSize is invalid, so until a size is set
// DialogScreenArea asks the screen.
QSize g_screenArea;

/// A scroll area whose size hint is its page's, bounded by the screen.
class TFittingScrollArea final : public QScrollArea {
public:
    // ChromeHeight is the height the dialog needs outside the page, such as its button row and
    // margins.
    TFittingScrollArea(QWidget* Page, int ChromeHeight) : m_chrome(ChromeHeight) {
        setWidget(Page);
        // Resizable: the page is stretched to the area's size, and it scrolls only when it is
        // taller than the area.
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        // There is no horizontal scrolling. Instead, sizeHint adds the vertical bar's width, so
        // the bar never covers the page.
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Tab goes to the page's controls, which the area scrolls into view.
        setFocusPolicy(Qt::NoFocus);
    }
    QSize sizeHint() const override {
        // Starts from the page's own hint. Example: page 500 × 900, area 1280 × 720, chrome 100
        // gives room 620, so the hint becomes 620 high and 500 plus the scroll bar's width wide.
        QSize hint = widget()->sizeHint();
        const QSize area = DialogScreenArea(this);
        const int room = area.height() - m_chrome;
        // If room is zero or less (chrome taller than the screen), the page's height is left
        // unchanged.
        if (room > 0 && hint.height() > room) {
            hint.setHeight(room);
            hint.rwidth() += verticalScrollBar()->sizeHint().width();
        }
        // Only the width is capped here, at the screen's width; the height was settled above.
        return hint.boundedTo(QSize(area.width(), hint.height()));
    }
    // The minimum equals the hint, so a layout with SetFixedSize uses exactly this size and cannot
    // squeeze the area.
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    int m_chrome;
};

} // namespace

QWidget* NewFittingPage(QWidget* Page, int ChromeHeight) {
    // setWidget makes the area own Page. The area itself has no parent until the caller lays it
    // out.
    auto* area = new TFittingScrollArea(Page, ChromeHeight);
    // The names swap so the name the caller gave now finds the area. A page named "Options"
    // becomes "Options_Page", and its area becomes "Options".
    area->setObjectName(Page->objectName());
    Page->setObjectName(Page->objectName() + QStringLiteral("_Page"));
    return area;
}

QSize DialogScreenArea(const QWidget* Widget) {
    // A size set for tests wins over every screen.
    if (g_screenArea.isValid())
        return g_screenArea;
    const QScreen* screen =
        Widget && Widget->screen() ? Widget->screen() : QGuiApplication::primaryScreen();
    // With no screen at all, 1024 × 768 is assumed.
    return screen ? screen->availableGeometry().size() : QSize(1024, 768);
}

void SetDialogScreenArea(const QSize& Area) {
    // Passing QSize(), which is invalid, makes DialogScreenArea ask the screen again.
    g_screenArea = Area;
}

} // namespace linkvane
