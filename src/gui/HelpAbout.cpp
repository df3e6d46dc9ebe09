// The About box, the program's icon and the Help menu's actions.
#include "gui/HelpAbout.h"

#include "gui/GradientPanel.h"
#include "gui/dlgMessage.h"
#include "support/Exception.h"
#include "support/HelpTools.h"
#include "support/ProductInfo.h"
#include "support/ShowMsg.h"
#include "support/SystemTools.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

// Resources of a static library are registered only when asked for by name.
static void InitProgramIconResources() {
    // Q_INIT_RESOURCE must be used outside any namespace, which is why this helper stands before
    // namespace linkvane. It registers the resources compiled under the name ProgramIcon.
    Q_INIT_RESOURCE(ProgramIcon);
}

namespace linkvane {
namespace {

// A label that looks and acts like a link: blue, underlined, hand cursor.
void MakeLink(QLabel* Label, const QString& Hint) {
    // The colour is set on a copy of the label's palette, so only this label turns blue and the
    // dialog's other text keeps its colour.
    QPalette palette = Label->palette();
    palette.setColor(QPalette::WindowText, Qt::blue);
    Label->setPalette(palette);
    QFont font = Label->font();
    font.setUnderline(true);
    Label->setFont(font);
    Label->setCursor(Qt::PointingHandCursor);
    Label->setToolTip(Hint);
}

// Runs a click handler; an error reaches the user as a message instead of
// escaping into the event loop.
void Guarded(const std::function<void()>& Action) {
    // Only Exception is caught. Its Message() is shown as an error box with an OK button and an
    // empty caption.
    try {
        Action();
    } catch (const Exception& e) {
        ShowMessageBox(e.Message(), std::string(), TMsgButtons::OK, TMsgIcon::Error);
    }
}

} // namespace

QPixmap ProgramPicture() {
    // The static's initializer runs only on the first call, so the resources are registered before
    // the first lookup and never again.
    static const bool registered = (InitProgramIconResources(), true);
    (void)registered;
    // If the resource is not found, the result is a null pixmap rather than an error.
    return QPixmap(QStringLiteral(":/linkvane/icons/linkvane.png"));
}

QIcon ProgramIcon() {
    // Wraps the same picture, so the window icon and the About box picture always match.
    return QIcon(ProgramPicture());
}

void TClickLabel::mouseReleaseEvent(QMouseEvent* Event) {
    // The base handler runs first, so the label's own release handling still takes place.
    QLabel::mouseReleaseEvent(Event);
    // A click counts only when the left button is released inside the label, so pressing and then
    // dragging off cancels it. If no OnClick is set, nothing runs.
    if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()) &&
        OnClick) {
        OnClick();
    }
}

TAbout_Frm::TAbout_Frm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle(QStringLiteral("About"));
    // The window gets a title and a close button with a fixed border: no minimise, maximise or
    // context help buttons.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    QFont dialogFont = font();
    // Verdana is used where it is installed; the SansSerif hint lets font matching pick another
    // sans-serif face elsewhere.
    dialogFont.setFamilies({QStringLiteral("Verdana")});
    dialogFont.setStyleHint(QFont::SansSerif);
    setFont(dialogFont);

    Panel = new TGradientPanel(this);
    Panel->setObjectName(QStringLiteral("Panel"));
    Panel->SetStartColor(Qt::white);
    // The gradient runs from white at the top-left to the palette's button colour, inside a
    // one-pixel lowered bevel.
    Panel->SetEndColor(palette().color(QPalette::Button));
    Panel->SetBorderWidth(1);

    App_Img = new TClickLabel(Panel);
    App_Img->setObjectName(QStringLiteral("App_Img"));
    // The picture is clickable as well and opens the web site, just as URL_Lab does.
    App_Img->setPixmap(ProgramPicture());
    App_Img->setFixedSize(64, 64);
    App_Img->setCursor(Qt::PointingHandCursor);
    App_Img->setToolTip(QString::fromUtf8(ProductWebSite));
    // The lambdas capture this. The labels are children of the dialog and are destroyed with it,
    // so they never call into a dialog that is gone.
    App_Img->OnClick = [this] { URL_LabClick(); };

    AppName_Lab = new QLabel(QString::fromUtf8(ProductName), Panel);
    AppName_Lab->setObjectName(QStringLiteral("AppName_Lab"));
    QFont nameFont = AppName_Lab->font();
    nameFont.setPixelSize(24);
    nameFont.setBold(true);
    AppName_Lab->setFont(nameFont);

    // Left empty here; ShowAbout fills in the version.
    Version_Lab = new QLabel(Panel);
    Version_Lab->setObjectName(QStringLiteral("Version_Lab"));

    Support_Lab = new QLabel(QStringLiteral("Support:"), Panel);
    Support_Lab->setObjectName(QStringLiteral("Support_Lab"));
    Email_Lab = new TClickLabel(QString::fromUtf8(SupportMailAddress), Panel);
    Email_Lab->setObjectName(QStringLiteral("Email_Lab"));
    MakeLink(Email_Lab, QStringLiteral("Tech Support"));
    Email_Lab->OnClick = [this] { Email_LabClick(); };

    Website_Lab = new QLabel(QStringLiteral("Website:"), Panel);
    Website_Lab->setObjectName(QStringLiteral("Website_Lab"));
    URL_Lab = new TClickLabel(QString::fromUtf8(ProductWebSite), Panel);
    URL_Lab->setObjectName(QStringLiteral("URL_Lab"));
    MakeLink(URL_Lab, QStringLiteral("Website"));
    URL_Lab->OnClick = [this] { URL_LabClick(); };

    Manual_Lab = new QLabel(QStringLiteral("Manual:"), Panel);
    Manual_Lab->setObjectName(QStringLiteral("Manual_Lab"));
    Help_Lab = new TClickLabel(QStringLiteral("User's manual"), Panel);
    Help_Lab->setObjectName(QStringLiteral("Help_Lab"));
    MakeLink(Help_Lab, QStringLiteral("Help contents"));
    Help_Lab->OnClick = [this] { Help_LabClick(); };

    Bevel = new QFrame(Panel);
    Bevel->setObjectName(QStringLiteral("Bevel"));
    Bevel->setFrameShape(QFrame::HLine);
    Bevel->setFrameShadow(QFrame::Sunken);

    WindowsVersion_Lab = new QLabel(Panel);
    WindowsVersion_Lab->setObjectName(QStringLiteral("WindowsVersion_Lab"));
    // Word wrap lets a long system description fit within the dialog's fixed width.
    WindowsVersion_Lab->setWordWrap(true);

    // The product name, addresses and system text are shown as written, never read as markup. The
    // casts give the list a single element type.
    for (QLabel* label : {AppName_Lab, Version_Lab, Support_Lab, static_cast<QLabel*>(Email_Lab),
                          Website_Lab, static_cast<QLabel*>(URL_Lab), Manual_Lab,
                          static_cast<QLabel*>(Help_Lab), WindowsVersion_Lab}) {
        label->setTextFormat(Qt::PlainText);
    }

    // "&O" makes Alt+O press the button. Being the default, it also closes the box with accept
    // when Enter is pressed.
    OK_Btn = new QPushButton(QStringLiteral("&OK"), this);
    OK_Btn->setObjectName(QStringLiteral("OK_Btn"));
    OK_Btn->setDefault(true);
    OK_Btn->setMinimumWidth(75);
    connect(OK_Btn, &QPushButton::clicked, this, &QDialog::accept);

    auto* grid = new QGridLayout(Panel);
    grid->setContentsMargins(16, 16, 16, 12);
    grid->setHorizontalSpacing(16);
    // The picture spans rows 0 and 1, beside the name and version. Row 2 is an 8-pixel gap that
    // can stretch and row 6 stretches too, so spare height goes above and below the three link
    // rows.
    grid->addWidget(App_Img, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(AppName_Lab, 0, 1, Qt::AlignBottom);
    grid->addWidget(Version_Lab, 1, 1, Qt::AlignTop);
    grid->setRowMinimumHeight(2, 8);
    grid->setRowStretch(2, 1);
    grid->addWidget(Support_Lab, 3, 0);
    grid->addWidget(Email_Lab, 3, 1, Qt::AlignLeft);
    grid->addWidget(Website_Lab, 4, 0);
    grid->addWidget(URL_Lab, 4, 1, Qt::AlignLeft);
    grid->addWidget(Manual_Lab, 5, 0);
    grid->addWidget(Help_Lab, 5, 1, Qt::AlignLeft);
    grid->setRowStretch(6, 1);
    // The bevel and the system text span both columns at the bottom.
    grid->addWidget(Bevel, 7, 0, 1, 2);
    grid->addWidget(WindowsVersion_Lab, 8, 0, 1, 2);
    // Column 1 takes the spare width. AlignLeft keeps each link label only as wide as its text, so
    // only the text itself reacts to clicks.
    grid->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout;
    // Stretches on both sides centre the OK button.
    buttons->addStretch();
    buttons->addWidget(OK_Btn);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(Panel, 1);
    layout->addLayout(buttons);

    // The size is fixed at 422 × 271, so rect().center() below is 210,135. On a 1920 × 1040 area
    // at 0,0, the box moves to 749,384.
    setFixedSize(422, 271);
    // Centred on the desktop, not on the window that opened it.
    if (const QScreen* screen = Parent ? Parent->screen() : QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    // This runs last because it reads AppName_Lab and fills WindowsVersion_Lab, which must already
    // exist.
    FormCreate();
}

void TAbout_Frm::FormCreate() {
    // The title becomes "About" followed by a space and the product name.
    setWindowTitle(windowTitle() + QLatin1Char(' ') + AppName_Lab->text());
    WindowsVersion_Lab->setText(QString::fromStdString(SystemVersionText()));
}

void TAbout_Frm::URL_LabClick() {
    // Opens whatever URL_Lab shows, so the text clicked and the address opened are always the
    // same. Clicks on the picture come here too.
    Guarded([this] { OpenDocument(URL_Lab->text().toStdString()); });
}

void TAbout_Frm::Email_LabClick() {
    Guarded([] { MailSupport(); });
}

void TAbout_Frm::Help_LabClick() {
    Guarded([] { ShowHelpContents(); });
}

void ShowAbout(const std::string& VersionText) {
    // Over the owner window for stacking; guarded, since that window may be
    // closed while the box is open.
    QPointer<TAbout_Frm> about = new TAbout_Frm(DialogOwner());
    // The version is filled in before exec, since the constructor leaves it empty.
    about->Version_Lab->setText(QString::fromStdString(VersionText));
    about->exec();
    // If the box was destroyed along with its owner, data() is null and this delete does nothing.
    delete about.data();
}

} // namespace linkvane
