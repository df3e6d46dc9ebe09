#include "gui/frmBrowserOptions.h"

#include "browser/TWebBrowser.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace linkvane {

TBrowserOptions_Frm::TBrowserOptions_Frm(TWebBrowser& Browser, QWidget* Parent)
    : QDialog(Parent), m_browser(Browser) {
    setWindowTitle(QStringLiteral("Internet Options"));
    JavaScript_Chk = new QCheckBox(QStringLiteral("Run &JavaScript"), this);
    Images_Chk = new QCheckBox(QStringLiteral("Show &images"), this);
    UserAgent_Edt = new QLineEdit(this);
    UserAgent_Edt->setMinimumWidth(420);
    ClearCookies_Btn = new QPushButton(QStringLiteral("&Clear cookies and cache"), this);

    const TWebBrowser::TSettings settings = m_browser.Settings();
    JavaScript_Chk->setChecked(settings.JavaScript);
    Images_Chk->setChecked(settings.Images);
    UserAgent_Edt->setText(settings.UserAgent);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    OK_Btn = buttons->button(QDialogButtonBox::Ok);
    Cancel_Btn = buttons->button(QDialogButtonBox::Cancel);

    auto* form = new QFormLayout;
    form->addRow(JavaScript_Chk);
    form->addRow(Images_Chk);
    form->addRow(QStringLiteral("&User agent:"), UserAgent_Edt);
    form->addRow(ClearCookies_Btn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &TBrowserOptions_Frm::OK_BtnClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ClearCookies_Btn, &QPushButton::clicked, this,
            &TBrowserOptions_Frm::ClearCookies_BtnClick);
}

void TBrowserOptions_Frm::OK_BtnClick() {
    TWebBrowser::TSettings settings;
    settings.JavaScript = JavaScript_Chk->isChecked();
    settings.Images = Images_Chk->isChecked();
    // An empty text brings back the engine's own user agent.
    settings.UserAgent = UserAgent_Edt->text().trimmed();
    m_browser.ApplySettings(settings);
    accept();
}

void TBrowserOptions_Frm::ClearCookies_BtnClick() {
    m_browser.ClearCookiesAndCache();
    ClearCookies_Btn->setEnabled(false);
    ClearCookies_Btn->setText(QStringLiteral("Cookies and cache cleared"));
}

} // namespace linkvane
