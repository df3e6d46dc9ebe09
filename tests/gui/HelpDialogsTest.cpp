// The window's message boxes, the message dialog and the About box, answered
// by a timer that finds the open modal dialog.
#include "gui/GradientPanel.h"
#include "gui/HelpAbout.h"
#include "gui/WindowMessages.h"
#include "gui/dlgMessage.h"
#include "support/HelpTools.h"
#include "support/ProductInfo.h"
#include "support/ShowMsg.h"
#include "support/SystemTools.h"
#include "testlib/RecordingDesktop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

#include "GuiTestUtil.h"

namespace linkvane {
namespace {

using test::WhenModal;

// Sends a press and then a release at the widget's centre straight to the widget, without going
// through the window system; the press names Button as held, and the release names no held button,
// because the button is up again.
void Click(QWidget* Widget, Qt::MouseButton Button = Qt::LeftButton) {
    const QPointF pos = QRectF(Widget->rect()).center();
    const QPointF global = Widget->mapToGlobal(pos);
    QMouseEvent press(QEvent::MouseButtonPress, pos, global, Button, Button, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, pos, global, Button, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(Widget, &press);
    QApplication::sendEvent(Widget, &release);
}

// Only a key press is sent; the answer tables below show what each kind of box makes of Escape.
void PressEscape(QWidget* Widget) {
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(Widget, &key);
}

// Uses EXPECT and not ASSERT because gtest's ASSERT macros can only be used in functions that
// return void; a missing child is reported with its name and nullptr is returned.
template <typename T> T* Child(QWidget* Parent, const char* Name) {
    T* child = Parent->findChild<T*>(QString::fromLatin1(Name));
    EXPECT_NE(child, nullptr) << Name;
    return child;
}

// A snapshot of the box, taken while it is still open, since it is gone by the time Show returns.
struct TShownBox {
    QString Title, Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons Buttons;
    Qt::TextFormat Format = Qt::AutoText;
    QWidget* Parent = nullptr;
};

// Shows a box through the installed handler, notes what it shows and answers
// it with Answer (NoButton: Escape).
TShownBox Answer(QMessageBox::StandardButton Answer, const std::function<void()>& Show) {
    // The lambda captures shown by reference; this works because Show enters the box's modal loop,
    // the timer fires inside it, and so the lambda runs before Answer returns.
    TShownBox shown;
    WhenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        // Anything else is closed so that Show can return and the test does not wait forever.
        if (!box) {
            ADD_FAILURE() << "not a message box";
            modal->close();
            return;
        }
        // The fields are in the order that TShownBox declares them.
        shown = {box->windowTitle(),     box->text(),       box->icon(),
                 box->standardButtons(), box->textFormat(), box->parentWidget()};
        if (Answer == QMessageBox::NoButton) {
            PressEscape(box);
        } else {
            box->button(Answer)->click();
        }
    });
    Show();
    return shown;
}

// Each row gives the buttons and icon asked for, the button clicked (NoButton: Escape), the result
// expected, and the icon and buttons the box shows; Error shows as Critical, and Escape answers
// OK, Cancel and No for the first three button sets.
TEST(WindowMessagesTest, BoxesShowIconsAndButtonsAndMapTheAnswer) {
    using B = QMessageBox;
    struct Case {
        TMsgButtons Buttons;
        TMsgIcon Icon;
        B::StandardButton Click;
        TMsgResult Result;
        B::Icon ShownIcon;
        B::StandardButtons ShownButtons;
    };
    const Case cases[] = {
        {TMsgButtons::OK, TMsgIcon::Information, B::Ok, TMsgResult::OK, B::Information, B::Ok},
        {TMsgButtons::OK, TMsgIcon::Information, B::NoButton, TMsgResult::OK, B::Information,
         B::Ok},
        {TMsgButtons::OKCancel, TMsgIcon::Warning, B::Ok, TMsgResult::OK, B::Warning,
         B::Ok | B::Cancel},
        {TMsgButtons::OKCancel, TMsgIcon::Warning, B::Cancel, TMsgResult::Cancel, B::Warning,
         B::Ok | B::Cancel},
        {TMsgButtons::OKCancel, TMsgIcon::Warning, B::NoButton, TMsgResult::Cancel, B::Warning,
         B::Ok | B::Cancel},
        {TMsgButtons::YesNo, TMsgIcon::Question, B::Yes, TMsgResult::Yes, B::Question,
         B::Yes | B::No},
        {TMsgButtons::YesNo, TMsgIcon::Question, B::No, TMsgResult::No, B::Question,
         B::Yes | B::No},
        {TMsgButtons::YesNo, TMsgIcon::Question, B::NoButton, TMsgResult::No, B::Question,
         B::Yes | B::No},
        {TMsgButtons::AbortRetryIgnore, TMsgIcon::Error, B::Abort, TMsgResult::Abort, B::Critical,
         B::Abort | B::Retry | B::Ignore},
        {TMsgButtons::AbortRetryIgnore, TMsgIcon::Error, B::Retry, TMsgResult::Retry, B::Critical,
         B::Abort | B::Retry | B::Ignore},
        {TMsgButtons::AbortRetryIgnore, TMsgIcon::Error, B::Ignore, TMsgResult::Ignore, B::Critical,
         B::Abort | B::Retry | B::Ignore},
    };
    // One handler serves every row, so a box must not depend on an earlier one.
    TWindowMessageHandler handler;
    int n = 0;
    for (const Case& c : cases) {
        // Numbers the rows from 1, so a failure names its row in the table.
        SCOPED_TRACE(++n);
        TMsgResult result = TMsgResult::OK;
        const TShownBox shown = Answer(c.Click, [&] {
            // The text has a \r\n line break and markup, both checked below.
            result =
                handler.MessageBox("Line one\r\nLine <b>two</b>", "Caption", c.Buttons, c.Icon);
        });
        EXPECT_EQ(result, c.Result);
        EXPECT_EQ(shown.Icon, c.ShownIcon);
        EXPECT_EQ(shown.Buttons, c.ShownButtons);
        EXPECT_EQ(shown.Title, QStringLiteral("Caption"));
        // Several lines, and a page's markup shown as it is.
        EXPECT_EQ(shown.Text, QStringLiteral("Line one\nLine <b>two</b>"));
        // Plain text is why the <b> tags are shown as they are rather than as bold.
        EXPECT_EQ(shown.Format, Qt::PlainText);
    }
}

TEST(WindowMessagesTest, ProgramMessagesReachTheBoxes) {
    // The window handler stays installed for this scope, so the free functions below show their
    // boxes through it.
    TMessageHandlerScope scope(std::make_shared<TWindowMessageHandler>());
    // The title is saved here and put back at the end, because ShowWarning uses it as its caption.
    const std::string oldTitle = ApplicationTitle();
    SetApplicationTitle("Linkvane - Books.lvt");

    // With no caption given, the box takes the application title; with a caption, as in the next
    // check, it takes that.
    EXPECT_EQ(Answer(QMessageBox::Ok, [] { ShowWarning("Check the list"); }).Title,
              QStringLiteral("Linkvane - Books.lvt"));
    EXPECT_EQ(Answer(QMessageBox::Ok, [] { ShowInfo("Done", "Report"); }).Title,
              QStringLiteral("Report"));
    bool answer = true;
    // With true, the box must have a No button for this click to work; answering No gives false.
    const TShownBox question = Answer(QMessageBox::No, [&] {
        answer = AskConfirm("Are you sure to append the directory \r\n/opt/lv/\r\nto System Path "
                            "Variable?",
                            true);
    });
    EXPECT_FALSE(answer);
    EXPECT_EQ(question.Text,
              QStringLiteral("Are you sure to append the directory \n/opt/lv/\nto System Path "
                             "Variable?"));
    // Reset to true, so that the false below can only have come from the Cancel answer.
    answer = true;
    Answer(QMessageBox::Cancel, [&] { answer = AskConfirm("Go on?", false); });
    EXPECT_FALSE(answer);
    Answer(QMessageBox::Ok, [&] { answer = AskConfirm("Go on?", false); });
    EXPECT_TRUE(answer);

    // The box belongs to the active window.
    QWidget window;
    // The box's parent is checked against a window that is made active here.
    window.show();
    QApplication::setActiveWindow(&window);
    // Activation can take effect only after events are processed, so up to 100 passes are made
    // before giving up.
    for (int i = 0; i < 100 && QApplication::activeWindow() != &window; ++i) {
        QApplication::processEvents();
    }
    ASSERT_EQ(QApplication::activeWindow(), &window);
    EXPECT_EQ(Answer(QMessageBox::Ok, [] { ShowInfo("x"); }).Parent, &window);

    SetApplicationTitle(oldTitle);
}

TEST(MessageDlgTest, DesignedForm) {
    TMessage_Dlg dialog;
    EXPECT_EQ(dialog.size(), QSize(562, 293));
    EXPECT_EQ(Child<TGradientPanel>(&dialog, "Gradient")->EndColor(), QColor(255, 255, 147));
    EXPECT_EQ(Child<TGradientPanel>(&dialog, "Gradient")->BorderWidth(), 2);
    EXPECT_EQ(Child<QLabel>(&dialog, "Msg_Lab")->font().pixelSize(), 13);
    EXPECT_EQ(Child<QPushButton>(&dialog, "OK_Btn")->text(), QStringLiteral("&OK"));
}

// The margins start at -1, so a dialog that was never seen cannot pass as one with equal margins.
struct TShownDlg {
    QString Title, Text, OKCaption;
    int PointSize = 0;
    QSize Size;
    int LeftMargin = -1, RightMargin = -1;
};

// OK clicks OK_Btn and otherwise sends Escape. QRect::right() is left + width - 1, hence the - 1:
// a gradient at x 10 and 542 wide in a 562 dialog has right() 551, and 562 - 551 - 1 gives 10,
// equal to the left margin.
TShownDlg AnswerDlg(bool Ok, const std::function<void()>& Show) {
    TShownDlg shown;
    WhenModal([&](QWidget* modal) {
        auto* label = Child<QLabel>(modal, "Msg_Lab");
        auto* gradient = Child<QWidget>(modal, "Gradient");
        auto* button = Child<QPushButton>(modal, "OK_Btn");
        shown = {modal->windowTitle(),
                 label->text(),
                 button->text(),
                 label->font().pointSize(),
                 modal->size(),
                 gradient->x(),
                 modal->width() - gradient->geometry().right() - 1};
        if (Ok) {
            button->click();
        } else {
            PressEscape(modal);
        }
    });
    Show();
    return shown;
}

// The arguments after the text set the font's point size, the dialog width and the OK caption;
// with none of them the dialog keeps its designed 562 x 293 and &OK.
TEST(MessageDlgTest, ExecuteAndWidth) {
    TMessageHandlerScope scope(std::make_shared<TWindowMessageHandler>());
    bool ok = false;
    const TShownDlg wide = AnswerDlg(true, [&] {
        ok = ShowMessageDlg("Load Task", "Unable to load\r\n/tmp/x.lvt", 16, 700, "&Close");
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(wide.Title, QStringLiteral("Load Task"));
    EXPECT_EQ(wide.Text, QStringLiteral("Unable to load\n/tmp/x.lvt"));
    EXPECT_EQ(wide.PointSize, 16);
    EXPECT_EQ(wide.OKCaption, QStringLiteral("&Close"));
    EXPECT_EQ(wide.Size, QSize(700, 293));
    EXPECT_GT(wide.LeftMargin, 0);
    EXPECT_EQ(wide.LeftMargin, wide.RightMargin);

    // Escape gives false, and equal margins keep the gradient centred at the default width too.
    const TShownDlg plain = AnswerDlg(false, [&] { ok = ShowMessageDlg("Note", "Text"); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(plain.Size, QSize(562, 293));
    EXPECT_EQ(plain.OKCaption, QStringLiteral("&OK"));
    EXPECT_EQ(plain.LeftMargin, plain.RightMargin);
}

TEST(AboutBoxTest, ShowsTheProductAndOpensItsAddresses) {
    // Every address the About box opens is recorded, in the order opened.
    auto desktop = std::make_shared<test::TRecordingDesktop>();
    desktop->StartSucceeds = false;
    TDesktopScope scope(desktop);
    QString title;
    QSize size;
    QPoint offCentre;
    WhenModal([&](QWidget* about) {
        title = about->windowTitle();
        size = about->size();
        // The frame's centre measured against the centre of the screen's available area, with 2
        // pixels allowed below.
        offCentre = about->frameGeometry().center() - about->screen()->availableGeometry().center();

        auto* image = Child<QLabel>(about, "App_Img");
        EXPECT_EQ(image->pixmap().size(), QSize(64, 64));
        EXPECT_EQ(image->toolTip(), QString::fromUtf8(ProductWebSite));
        EXPECT_EQ(image->cursor().shape(), Qt::PointingHandCursor);
        auto* name = Child<QLabel>(about, "AppName_Lab");
        EXPECT_EQ(name->text(), QStringLiteral("Linkvane"));
        EXPECT_EQ(name->font().pixelSize(), 24);
        EXPECT_EQ(Child<QLabel>(about, "Version_Lab")->text(), QStringLiteral("Ver 1.07"));
        EXPECT_EQ(Child<QLabel>(about, "WindowsVersion_Lab")->text(),
                  QString::fromStdString(SystemVersionText()));
        struct Link {
            const char* Name;
            const char* Text;
            const char* Hint;
        };
        // The labels are clicked in this order, which makes Opened[0] to Opened[2] the mail
        // address, the site and the manual.
        for (const Link& link : {Link{"Email_Lab", SupportMailAddress, "Tech Support"},
                                 Link{"URL_Lab", ProductWebSite, "Website"},
                                 Link{"Help_Lab", "User's manual", "Help contents"}}) {
            auto* label = Child<QLabel>(about, link.Name);
            EXPECT_EQ(label->text(), QString::fromUtf8(link.Text));
            EXPECT_EQ(label->toolTip(), QString::fromUtf8(link.Hint));
            EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
            EXPECT_TRUE(label->font().underline());
            Click(label);
        }
        // A left click on the image opens the site again as Opened[3]; the right click adds
        // nothing, which keeps the count at four.
        Click(image);
        // Another button than the left one opens nothing.
        Click(image, Qt::RightButton);
        auto* ok = Child<QPushButton>(about, "OK_Btn");
        EXPECT_EQ(ok->text(), QStringLiteral("&OK"));
        ok->click();
    });
    ShowAbout("Ver 1.07");

    EXPECT_EQ(title, QStringLiteral("About Linkvane"));
    EXPECT_EQ(size, QSize(422, 271));
    // Centred but for the window frame, which is placed where the dialog was put.
    EXPECT_LE(std::abs(offCentre.x()), 2);
    EXPECT_LE(std::abs(offCentre.y()), 2);
    const QUrl site(QString::fromUtf8(ProductWebSite));
    // ASSERT rather than EXPECT, because the lines below index into Opened.
    ASSERT_EQ(desktop->Opened.size(), 4u);
    // FullyEncoded form, so the space in the subject appears as %20.
    EXPECT_EQ(desktop->Opened[0].toString(QUrl::FullyEncoded),
              QStringLiteral("mailto:%1?subject=About%20Linkvane")
                  .arg(QString::fromUtf8(SupportMailAddress)));
    EXPECT_EQ(desktop->Opened[1], site);
    // The manual, as F1 opens it.
    EXPECT_TRUE(desktop->Opened[2].toLocalFile().endsWith(QLatin1String("Linkvane.htm")))
        << desktop->Opened[2].toString().toStdString();
    EXPECT_EQ(desktop->Opened[3], site);
}

} // namespace
} // namespace linkvane
