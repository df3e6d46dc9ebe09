// The About box, the program's icon and the Help menu's actions.
#pragma once

#include <QDialog>
#include <QLabel>

#include <functional>
#include <string>

class QFrame;
class QIcon;
class QPixmap;
class QPushButton;

namespace linkvane {

class TGradientPanel;

/// The program's 64 × 64 picture.
QPixmap ProgramPicture();
/// The program's picture as a window icon.
QIcon ProgramIcon();

/// A label that runs OnClick when clicked with the left mouse button.
class TClickLabel final : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> OnClick;

protected:
    void mouseReleaseEvent(QMouseEvent* Event) override;
};

/// The About box: the product's name, version, support and web addresses and
/// the running system.
class TAbout_Frm final : public QDialog {
public:
    explicit TAbout_Frm(QWidget* Parent = nullptr);

    TGradientPanel* Panel = nullptr;
    TClickLabel* App_Img = nullptr;
    QLabel* AppName_Lab = nullptr;
    QLabel* Version_Lab = nullptr;
    QLabel* Support_Lab = nullptr;
    TClickLabel* Email_Lab = nullptr;
    QLabel* Website_Lab = nullptr;
    TClickLabel* URL_Lab = nullptr;
    /// The user's manual (the help file), as F1 opens it.
    QLabel* Manual_Lab = nullptr;
    TClickLabel* Help_Lab = nullptr;
    QFrame* Bevel = nullptr;
    QLabel* WindowsVersion_Lab = nullptr;
    QPushButton* OK_Btn = nullptr;

private:
    void FormCreate();
    void URL_LabClick();
    void Email_LabClick();
    void Help_LabClick();
};

/// Shows the About box modally with VersionText ("Ver 1.07") as its version.
void ShowAbout(const std::string& VersionText);

} // namespace linkvane
