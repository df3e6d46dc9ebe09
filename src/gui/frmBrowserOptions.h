// The Internet Options dialog: the browser engine's settings.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace linkvane {

class TWebBrowser;

/// The browser engine's settings: JavaScript and images on or off, the user
/// agent, how long a loaded page must stay quiet to count as ready, how long
/// it is waited for at most and which timers are waited for, scrolling pages
/// through, how many coming pages of a run are loaded at once besides the
/// page read, the size of a page no window shows, and clearing cookies and
/// cache. OK applies the settings to the browser; clearing happens at once.
class TBrowserOptions_Frm final : public QDialog {
    Q_OBJECT
public:
    TBrowserOptions_Frm(TWebBrowser& Browser, QWidget* Parent = nullptr);

    QCheckBox* JavaScript_Chk = nullptr;
    QCheckBox* Images_Chk = nullptr;
    QLineEdit* UserAgent_Edt = nullptr;
    QSpinBox* SettleMs_Edt = nullptr;
    QSpinBox* SettleMaxMs_Edt = nullptr;
    QSpinBox* SettleTimerMs_Edt = nullptr;
    QSpinBox* RenderAhead_Edt = nullptr;
    QComboBox* Scroll_Cbo = nullptr;
    QSpinBox* ViewportWidth_Edt = nullptr;
    QSpinBox* ViewportHeight_Edt = nullptr;
    QPushButton* ClearCookies_Btn = nullptr;
    QPushButton* OK_Btn = nullptr;
    QPushButton* Cancel_Btn = nullptr;

private:
    void OK_BtnClick();
    void ClearCookies_BtnClick();

    TWebBrowser& m_browser;
};

} // namespace linkvane
