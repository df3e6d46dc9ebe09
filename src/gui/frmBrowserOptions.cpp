// The Internet Options dialog: the browser engine's settings.
#include "gui/frmBrowserOptions.h"

#include "browser/TWebBrowser.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace linkvane {

// Lets the user edit the browser's settings in a form, filling each control from a copy of
// TWebBrowser::Settings() taken at construction. OK takes a fresh copy of the settings and
// overwrites only the fields the form shows. It applies the result with ApplySettings and accepts.
// Cancel just rejects, so no setting changes. Clearing cookies and cache acts on the browser as
// soon as it is clicked, whichever way the dialog later closes, and then disables its button.
TBrowserOptions_Frm::TBrowserOptions_Frm(TWebBrowser& Browser, QWidget* Parent)
    : QDialog(Parent), m_browser(Browser) {
    setWindowTitle(QStringLiteral("Internet Options"));
    JavaScript_Chk = new QCheckBox(QStringLiteral("Run &JavaScript"), this);
    Images_Chk = new QCheckBox(QStringLiteral("Show &images"), this);
    UserAgent_Edt = new QLineEdit(this);
    // Wide enough to read a long user-agent string.
    UserAgent_Edt->setMinimumWidth(420);
    // Milliseconds, up to ten minutes.
    constexpr int maxMs = 600000;
    SettleMs_Edt = new QSpinBox(this);
    SettleMs_Edt->setRange(0, maxMs);
    SettleMs_Edt->setSingleStep(50);
    SettleMs_Edt->setSuffix(QStringLiteral(" ms"));
    // The special text shows in place of the value whenever the box is at its minimum, 0.
    SettleMs_Edt->setSpecialValueText(QStringLiteral("0 ms (ready once loaded)"));
    SettleMs_Edt->setToolTip(QStringLiteral(
        "A loaded page counts as ready once it has had no request in flight and no change "
        "for this long; at once when nothing went on after its load"));
    SettleMaxMs_Edt = new QSpinBox(this);
    SettleMaxMs_Edt->setRange(0, maxMs);
    SettleMaxMs_Edt->setSingleStep(1000);
    SettleMaxMs_Edt->setSuffix(QStringLiteral(" ms"));
    SettleMaxMs_Edt->setToolTip(
        QStringLiteral("A page that keeps changing counts as ready this long after its load"));
    SettleTimerMs_Edt = new QSpinBox(this);
    SettleTimerMs_Edt->setRange(0, maxMs);
    SettleTimerMs_Edt->setSingleStep(500);
    SettleTimerMs_Edt->setSuffix(QStringLiteral(" ms"));
    SettleTimerMs_Edt->setToolTip(QStringLiteral(
        "Timers of page scripts due within this long are waited for before a page is ready"));
    RenderAhead_Edt = new QSpinBox(this);
    RenderAhead_Edt->setObjectName(QStringLiteral("RenderAhead_Edt"));
    // Between none and sixteen pages.
    RenderAhead_Edt->setRange(0, 16);
    RenderAhead_Edt->setSuffix(QStringLiteral(" pages"));
    RenderAhead_Edt->setSpecialValueText(QStringLiteral("0 pages (one page at a time)"));
    RenderAhead_Edt->setToolTip(QStringLiteral(
        "In a run, this many coming pages are loaded and settle in pages of their own while "
        "the page shown is read"));
    Scroll_Cbo = new QComboBox(this);
    Scroll_Cbo->setObjectName(QStringLiteral("Scroll_Cbo"));
    // Each item stores its mode as integer data, so the current setting and the chosen item map to
    // each other by value rather than by position.
    for (const TScrollMode mode : {TScrollMode::Auto, TScrollMode::Always, TScrollMode::Never})
        Scroll_Cbo->addItem(QString::fromLatin1(ScrollModeName(mode)), static_cast<int>(mode));
    Scroll_Cbo->setToolTip(QStringLiteral(
        "auto: pages that react to scrolling are scrolled before they are ready; always: every "
        "page taller than its window; never: none"));
    ViewportWidth_Edt = new QSpinBox(this);
    // A page size of zero is not allowed in either direction.
    ViewportWidth_Edt->setRange(1, 10000);
    ViewportWidth_Edt->setSuffix(QStringLiteral(" px"));
    ViewportHeight_Edt = new QSpinBox(this);
    ViewportHeight_Edt->setRange(1, 10000);
    ViewportHeight_Edt->setSuffix(QStringLiteral(" px"));
    ClearCookies_Btn = new QPushButton(QStringLiteral("&Clear cookies and cache"), this);

    // setValue clamps to each box's range, so a stored SettleMs of 900000 shows as 600000 and is
    // saved as such on OK.
    const TWebBrowser::TSettings settings = m_browser.Settings();
    JavaScript_Chk->setChecked(settings.JavaScript);
    Images_Chk->setChecked(settings.Images);
    UserAgent_Edt->setText(settings.UserAgent);
    SettleMs_Edt->setValue(settings.SettleMs);
    SettleMaxMs_Edt->setValue(settings.SettleMaxMs);
    SettleTimerMs_Edt->setValue(settings.SettleTimerMs);
    Scroll_Cbo->setCurrentIndex(Scroll_Cbo->findData(static_cast<int>(settings.Scroll)));
    RenderAhead_Edt->setValue(settings.RenderAhead);
    ViewportWidth_Edt->setValue(settings.ViewportWidth);
    ViewportHeight_Edt->setValue(settings.ViewportHeight);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Kept as fields so the dialog's standard buttons can be reached by name.
    OK_Btn = buttons->button(QDialogButtonBox::Ok);
    Cancel_Btn = buttons->button(QDialogButtonBox::Cancel);

    auto* form = new QFormLayout;
    form->addRow(JavaScript_Chk);
    form->addRow(Images_Chk);
    form->addRow(QStringLiteral("&User agent:"), UserAgent_Edt);
    form->addRow(QStringLiteral("Ready after &quiet period:"), SettleMs_Edt);
    form->addRow(QStringLiteral("Ready at the &latest after:"), SettleMaxMs_Edt);
    form->addRow(QStringLiteral("Wait for &timers up to:"), SettleTimerMs_Edt);
    form->addRow(QStringLiteral("&Scroll pages before they are ready:"), Scroll_Cbo);
    form->addRow(QStringLiteral("&Render ahead in a run:"), RenderAhead_Edt);
    auto* viewport = new QHBoxLayout;
    viewport->addWidget(ViewportWidth_Edt);
    viewport->addWidget(ViewportHeight_Edt);
    // A row of two boxes gets no buddy from the form, and without one the
    // label would show its "&" instead of underlining the key.
    auto* viewportLabel = new QLabel(QStringLiteral("Page size without a &window:"), this);
    viewportLabel->setBuddy(ViewportWidth_Edt);
    form->addRow(viewportLabel, viewport);
    form->addRow(ClearCookies_Btn);
    // Tab follows the rows as they read.
    setTabOrder(SettleTimerMs_Edt, Scroll_Cbo);
    setTabOrder(Scroll_Cbo, RenderAhead_Edt);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // Accepted goes to OK_BtnClick, which applies the settings and then accepts, instead of
    // straight to accept.
    connect(buttons, &QDialogButtonBox::accepted, this, &TBrowserOptions_Frm::OK_BtnClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ClearCookies_Btn, &QPushButton::clicked, this,
            &TBrowserOptions_Frm::ClearCookies_BtnClick);
}

void TBrowserOptions_Frm::OK_BtnClick() {
    // Starting from the browser's current settings keeps any field this form does not show
    // unchanged.
    TWebBrowser::TSettings settings = m_browser.Settings();
    settings.JavaScript = JavaScript_Chk->isChecked();
    settings.Images = Images_Chk->isChecked();
    // An empty text brings back the engine's own user agent.
    settings.UserAgent = UserAgent_Edt->text().trimmed();
    settings.SettleMs = SettleMs_Edt->value();
    settings.SettleMaxMs = SettleMaxMs_Edt->value();
    settings.SettleTimerMs = SettleTimerMs_Edt->value();
    // The mode comes back from the item's data, not from its index.
    settings.Scroll = static_cast<TScrollMode>(Scroll_Cbo->currentData().toInt());
    settings.RenderAhead = RenderAhead_Edt->value();
    settings.ViewportWidth = ViewportWidth_Edt->value();
    settings.ViewportHeight = ViewportHeight_Edt->value();
    m_browser.ApplySettings(settings);
    accept();
}

void TBrowserOptions_Frm::ClearCookies_BtnClick() {
    m_browser.ClearCookiesAndCache();
    // One click is enough; the button then says it is done and cannot be pressed again.
    ClearCookies_Btn->setEnabled(false);
    ClearCookies_Btn->setText(QStringLiteral("Cookies and cache cleared"));
}

} // namespace linkvane
