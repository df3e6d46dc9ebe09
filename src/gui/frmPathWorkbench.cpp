// The NodePath workbench dock: a path tried on the shown page, its selection and proposals.
#include "gui/frmPathWorkbench.h"

#include "browser/TWebBrowser.h"
#include "gui/DialogTools.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <array>

namespace linkvane {
namespace {

// Converts a std::string to QString; Qt reads the bytes as UTF-8.
QString Q(const std::string& Text) {
    return QString::fromStdString(Text);
}

/// A value as one line of the list (line breaks shown as blanks).
QString OneLine(const std::string& Text) {
    // Each CR and each LF becomes one blank, so "a\r\nb" shows as "a  b" with two blanks. The
    // table cells do not wrap, so this keeps every value on a single row line.
    QString line = Q(Text);
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

// Only these two roles start from a Link Collection NodePath. For them the Collection field is
// shown, and TestNodePath gets the collection as a second path.
bool IsRelative(TPathRole Role) {
    return Role == TPathRole::LinkRelative || Role == TPathRole::ExtraData;
}

} // namespace

TPathWorkbench_Frm::TPathWorkbench_Frm(TWebBrowser& Browser, QWidget* Parent)
    : QWidget(Parent), m_browser(Browser) {
    setObjectName(QStringLiteral("PathWorkbench_Frm"));
    // The query engine evaluates paths, previews and proposals against the page of the main
    // browser, not against the scratch browser used for next-page clicks.
    m_engine.SetMainWB(&Browser);

    WorkbenchRole_Cbo = new QComboBox(this);
    WorkbenchRole_Cbo->setObjectName(QStringLiteral("WorkbenchRole_Cbo"));
    // In the order of TPathRole.
    WorkbenchRole_Cbo->addItems(
        {QStringLiteral("Link Collection NodePath"), QStringLiteral("Link Relative NodePath"),
         QStringLiteral("Extra Data NodePath"), QStringLiteral("Next Page NodePath")});
    WorkbenchCollection_Edit = NewEdit(this, "WorkbenchCollection_Edit");
    WorkbenchCollection_Edit->setToolTip(
        QStringLiteral("The Link Collection NodePath the relative path starts from"));
    WorkbenchPath_Edit = NewEdit(this, "WorkbenchPath_Edit");
    WorkbenchPath_Edit->setPlaceholderText(QStringLiteral("NodePath, e.g. UL[1].LI.A"));
    WorkbenchTest_Btn = NewButton(this, "WorkbenchTest_Btn", QStringLiteral("T&est"));
    WorkbenchTest_Btn->setToolTip(
        QStringLiteral("Evaluate the path on the page shown, as a run would"));
    WorkbenchPick_Btn = NewButton(this, "WorkbenchPick_Btn", QStringLiteral("P&ick"));
    WorkbenchPick_Btn->setCheckable(true);
    WorkbenchPick_Btn->setToolTip(
        QStringLiteral("Point at an element of the page and click it to get paths that select it"));
    // Pick mode needs the browser to outline and report clicked elements. On an engine without
    // that capability the button stays disabled.
    WorkbenchPick_Btn->setEnabled(Browser.Capabilities().OutlinesAndPicks);
    WorkbenchPreview_Btn = NewButton(this, "WorkbenchPreview_Btn", QStringLiteral("Pre&view"));
    WorkbenchPreview_Btn->setToolTip(
        QStringLiteral("The links a run of the task would store from the page shown, with its "
                       "filters applied; each link a filter drops is marked with that filter"));

    WorkbenchParse_Lab = new QLabel(this);
    WorkbenchParse_Lab->setObjectName(QStringLiteral("WorkbenchParse_Lab"));
    WorkbenchParse_Lab->setTextFormat(Qt::PlainText);
    WorkbenchParse_Lab->setTextInteractionFlags(Qt::TextSelectableByMouse);
    WorkbenchParse_Lab->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    WorkbenchParse_Lab->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    WorkbenchParse_Lab->setMargin(3);
    // One line per step, as long as its fields make it: scrolled, not wrapped.
    auto* parseArea = new QScrollArea(this);
    parseArea->setObjectName(QStringLiteral("WorkbenchParse_Area"));
    parseArea->setWidget(WorkbenchParse_Lab);
    parseArea->setWidgetResizable(true);
    // The height fits four text lines plus 12 pixels of margin. For example, a line spacing of 15
    // gives 72 pixels. A parse longer than four steps scrolls inside the area.
    parseArea->setFixedHeight(WorkbenchParse_Lab->fontMetrics().lineSpacing() * 4 + 12);
    parseArea->setBackgroundRole(QPalette::Base);
    WorkbenchCount_Lab = new QLabel(this);
    WorkbenchCount_Lab->setObjectName(QStringLiteral("WorkbenchCount_Lab"));
    WorkbenchCount_Lab->setTextFormat(Qt::PlainText);
    WorkbenchCount_Lab->setWordWrap(true);

    // Four columns: position, address, text and the filter that dropped a link. The fourth column
    // is shown only while a preview fills the table.
    WorkbenchResults_View = new QTableWidget(0, 4, this);
    WorkbenchResults_View->setObjectName(QStringLiteral("WorkbenchResults_View"));
    WorkbenchResults_View->setHorizontalHeaderLabels(
        {QStringLiteral("Pos"), QStringLiteral("Address"), QStringLiteral("Text"),
         QStringLiteral("Dropped by")});
    // The filter column belongs to the preview.
    WorkbenchResults_View->setColumnHidden(3, true);
    WorkbenchResults_View->setSelectionBehavior(QAbstractItemView::SelectRows);
    WorkbenchResults_View->setSelectionMode(QAbstractItemView::SingleSelection);
    WorkbenchResults_View->setEditTriggers(QAbstractItemView::NoEditTriggers);
    WorkbenchResults_View->setWordWrap(false);
    WorkbenchResults_View->verticalHeader()->hide();
    // Rows are sized to one line of the font plus 4 pixels, which matches the cells that never
    // wrap.
    WorkbenchResults_View->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    WorkbenchResults_View->horizontalHeader()->setStretchLastSection(true);
    WorkbenchResults_View->setColumnWidth(0, 40);
    WorkbenchResults_View->setColumnWidth(1, 220);

    WorkbenchProposals_List = new QListWidget(this);
    WorkbenchProposals_List->setObjectName(QStringLiteral("WorkbenchProposals_List"));
    WorkbenchProposals_List->setWordWrap(true);
    WorkbenchUse_Btn = NewButton(this, "WorkbenchUse_Btn", QStringLiteral("&Use"));
    WorkbenchUse_Btn->setToolTip(QStringLiteral("Put the path into the task"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // No mnemonic of the menu bar's (T, A, O, H): the dock sits beside it.
    form->addRow(NewLabel(this, QStringLiteral("&Role:"), WorkbenchRole_Cbo), WorkbenchRole_Cbo);
    WorkbenchCollection_Lab =
        NewLabel(this, QStringLiteral("&Collection:"), WorkbenchCollection_Edit);
    form->addRow(WorkbenchCollection_Lab, WorkbenchCollection_Edit);
    form->addRow(NewLabel(this, QStringLiteral("&Path:"), WorkbenchPath_Edit), WorkbenchPath_Edit);
    layout->addLayout(form);
    layout->addWidget(parseArea);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(WorkbenchTest_Btn);
    buttons->addWidget(WorkbenchPick_Btn);
    buttons->addWidget(WorkbenchPreview_Btn);
    buttons->addStretch(1);
    buttons->addWidget(WorkbenchUse_Btn);
    layout->addLayout(buttons);
    layout->addWidget(WorkbenchCount_Lab);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->setObjectName(QStringLiteral("Workbench_Split"));
    split->addWidget(WorkbenchResults_View);
    auto* proposals = new QWidget(split);
    auto* proposalsLayout = new QVBoxLayout(proposals);
    proposalsLayout->setContentsMargins(0, 4, 0, 0);
    proposalsLayout->setSpacing(2);
    proposalsLayout->addWidget(NewLabel(proposals, QStringLiteral("Paths of the picked element:"),
                                        WorkbenchProposals_List));
    proposalsLayout->addWidget(WorkbenchProposals_List, 1);
    split->addWidget(proposals);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    layout->addWidget(split, 1);

    // Both edits lead to PathChanged. Editing the collection therefore also drops the results and
    // outlines of the path tested before.
    connect(WorkbenchPath_Edit, &QLineEdit::textChanged, this, &TPathWorkbench_Frm::PathChanged);
    connect(WorkbenchCollection_Edit, &QLineEdit::textChanged, this,
            &TPathWorkbench_Frm::PathChanged);
    // Enter in the path field runs Test through the button's click.
    connect(WorkbenchPath_Edit, &QLineEdit::returnPressed, WorkbenchTest_Btn, &QPushButton::click);
    // currentIndexChanged also fires when SetPath changes the role, so the Collection field
    // follows every role change. The activated handler below fires only on a user's choice.
    connect(WorkbenchRole_Cbo, &QComboBox::currentIndexChanged, this,
            &TPathWorkbench_Frm::RoleChanged);
    // The path of one role means nothing in another: a role the user
    // switches to starts empty, so Use cannot put it into the wrong field.
    connect(WorkbenchRole_Cbo, &QComboBox::activated, this, [this] {
        // Clearing the path emits textChanged, and through PathChanged this also clears the
        // results and the outlines.
        m_proposals.clear();
        m_nextPageChecks.clear();
        WorkbenchProposals_List->clear();
        WorkbenchPath_Edit->clear();
    });
    connect(WorkbenchTest_Btn, &QPushButton::clicked, this,
            &TPathWorkbench_Frm::WorkbenchTest_BtnClick);
    connect(WorkbenchPreview_Btn, &QPushButton::clicked, this,
            &TPathWorkbench_Frm::WorkbenchPreview_BtnClick);
    // toggled fires both for clicks and for setChecked from code. Leave and a failed
    // SetPickHandler therefore also remove the pick handler through this slot.
    connect(WorkbenchPick_Btn, &QPushButton::toggled, this,
            &TPathWorkbench_Frm::WorkbenchPick_BtnToggled);
    connect(WorkbenchResults_View, &QTableWidget::itemSelectionChanged, this,
            &TPathWorkbench_Frm::ResultSelected);
    connect(WorkbenchProposals_List, &QListWidget::currentRowChanged, this,
            &TPathWorkbench_Frm::ProposalSelected);
    connect(WorkbenchUse_Btn, &QPushButton::clicked, this,
            &TPathWorkbench_Frm::WorkbenchUse_BtnClick);
    // Syncs the Collection field's visibility and the parse label with the initial role before the
    // dock is first shown.
    RoleChanged();
}

// The browser may be gone already (the window's browser goes before its
// children); a pick handler that outlives the form does nothing.
TPathWorkbench_Frm::~TPathWorkbench_Frm() = default;

// The role is set first so the Collection field is shown or hidden for it. Each setText that
// changes a field then runs PathChanged, so the final parse is of the full new path and no old
// results remain.
void TPathWorkbench_Frm::SetPath(TPathRole Role, const QString& Path,
                                 const QString& CollectionPath) {
    WorkbenchRole_Cbo->setCurrentIndex(static_cast<int>(Role));
    WorkbenchCollection_Edit->setText(CollectionPath);
    WorkbenchPath_Edit->setText(Path);
}

// currentIndex is -1 when no item is current. std::max maps that to 0, the first role.
TPathRole TPathWorkbench_Frm::Role() const {
    return static_cast<TPathRole>(std::max(0, WorkbenchRole_Cbo->currentIndex()));
}

// Unchecking the pick button emits toggled(false) only if it was checked, which clears the pick
// handler. ClearResults then removes the outlines from the page.
void TPathWorkbench_Frm::Leave() {
    WorkbenchPick_Btn->setChecked(false);
    ClearResults();
}

// Showing or hiding the Collection field changes nothing in the path text, so PathChanged is
// called here to re-parse and drop results tested under the old role.
void TPathWorkbench_Frm::RoleChanged() {
    const bool relative = IsRelative(Role());
    WorkbenchCollection_Lab->setVisible(relative);
    WorkbenchCollection_Edit->setVisible(relative);
    PathChanged();
}

// The parse depends only on the path text, never on the page. An invalid path shows its message in
// red, and a valid path lists one line per step.
void TPathWorkbench_Frm::UpdateParse() {
    const TNodePathCheck check = CheckNodePath(WorkbenchPath_Edit->text().toStdString());
    if (!check.Valid) {
        WorkbenchParse_Lab->setStyleSheet(QStringLiteral("color: #b00000;"));
        WorkbenchParse_Lab->setText(Q(check.Message));
        return;
    }
    WorkbenchParse_Lab->setStyleSheet(QString());
    if (check.StepLines.empty()) {
        WorkbenchParse_Lab->setText(QStringLiteral("(no steps: the start node itself)"));
        return;
    }
    QStringList lines;
    for (const std::string& line : check.StepLines)
        lines << Q(line).replace(QLatin1Char('\t'), QStringLiteral("  "));
    WorkbenchParse_Lab->setText(lines.join(QLatin1Char('\n')));
}

void TPathWorkbench_Frm::PathChanged() {
    UpdateParse();
    // What was tested and outlined belonged to the path before.
    ClearResults();
    // A change made by ProposalSelected keeps the chosen row. A change typed by the user deselects
    // it, because the path then no longer is that proposal.
    if (!m_showingProposal)
        WorkbenchProposals_List->setCurrentRow(-1);
}

void TPathWorkbench_Frm::ClearResults() {
    // Both the test result and the preview are reset, since RowElements joins the two. Leaving
    // either one set would shift table rows against outlined elements.
    m_result = {};
    m_preview = {};
    WorkbenchResults_View->setRowCount(0);
    WorkbenchResults_View->setColumnHidden(3, true);
    WorkbenchCount_Lab->clear();
    WorkbenchCount_Lab->setStyleSheet(QString());
    m_browser.OutlineElements({});
}

// Test rows come first, then preview rows. Every Test and Preview starts with ClearResults, so
// only one of the two holds rows, and table row i matches element i.
std::vector<TNode> TPathWorkbench_Frm::RowElements() const {
    std::vector<TNode> elements;
    for (const TPathRow& row : m_result.Rows)
        elements.push_back(row.Element);
    for (const TPreviewRow& row : m_preview.Rows)
        elements.push_back(row.Element);
    return elements;
}

void TPathWorkbench_Frm::WorkbenchTest_BtnClick() {
    // Starts from an empty table and no outlines. On an error, nothing of the previous test stays
    // visible beside the red message.
    ClearResults();
    m_result = TestNodePath(m_engine, Role(), WorkbenchPath_Edit->text().toStdString(),
                            WorkbenchCollection_Edit->text().toStdString());
    if (!m_result.Error.empty()) {
        ShowError(m_result.Error);
        return;
    }
    // The label shows m_result.Count, while the table gets one row per entry in m_result.Rows.
    WorkbenchCount_Lab->setText(m_result.Count == 1
                                    ? QStringLiteral("1 match")
                                    : QStringLiteral("%1 matches").arg(m_result.Count));
    WorkbenchResults_View->setRowCount(static_cast<int>(m_result.Rows.size()));
    for (int i = 0; i < static_cast<int>(m_result.Rows.size()); ++i) {
        const TPathRow& row = m_result.Rows[static_cast<size_t>(i)];
        auto* position = new QTableWidgetItem(QString::number(row.Position));
        position->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        WorkbenchResults_View->setItem(i, 0, position);
        WorkbenchResults_View->setItem(i, 1, new QTableWidgetItem(OneLine(row.URL)));
        WorkbenchResults_View->setItem(i, 2, new QTableWidgetItem(OneLine(row.Text)));
    }
    // Every element the path selected is outlined in the page.
    m_browser.OutlineElements(RowElements());
}

void TPathWorkbench_Frm::ShowError(const std::string& Message) {
    WorkbenchCount_Lab->setStyleSheet(QStringLiteral("color: #b00000;"));
    WorkbenchCount_Lab->setText(Q(Message));
}

void TPathWorkbench_Frm::WorkbenchPreview_BtnClick() {
    ClearResults();
    // Without a task source there are no task parameters to run with, so Preview only clears the
    // results.
    if (!m_taskSource)
        return;
    TURLExtractParam extract;
    TURLOutputParam output;
    // The source fills the extraction and output parameters the preview applies, so the preview
    // reflects the task as it currently stands.
    m_taskSource(extract, output);
    m_preview = PreviewPage(m_engine, extract, output);
    if (!m_preview.Error.empty()) {
        ShowError(m_preview.Error);
        return;
    }
    const int count = static_cast<int>(m_preview.Rows.size());
    // For example, Stored 3 and 5 rows read give "would store 3 of the 5 links read from this
    // page".
    QString summary =
        QStringLiteral("A run of the task would store %1 of the %2 links read from this page")
            .arg(m_preview.Stored)
            .arg(count);
    if (m_preview.WithoutAddress > 0) {
        // The paths lead to elements that are no links: their HTML would be stored.
        summary += QStringLiteral("\nWarning: %1 of them are no links (A, IMG or EMBED), so a run "
                                  "would store their HTML as the address; check the Link "
                                  "Collection and Link Relative NodePaths.")
                       .arg(m_preview.WithoutAddress);
        WorkbenchCount_Lab->setStyleSheet(QStringLiteral("color: #b00000;"));
    }
    WorkbenchCount_Lab->setText(summary);
    WorkbenchResults_View->setColumnHidden(3, false);
    WorkbenchResults_View->setRowCount(count);
    // Rows a filter drops, or that failed, are drawn in the palette's disabled text colour across
    // all four cells.
    const QBrush dropped = palette().brush(QPalette::Disabled, QPalette::Text);
    std::vector<TNode> stored;
    for (int i = 0; i < count; ++i) {
        const TPreviewRow& row = m_preview.Rows[static_cast<size_t>(i)];
        // A row counts as stored only when this text is empty. A non-empty verdict name, or
        // "Error: " with the row's error, greys the row out and keeps its element out of the
        // outline.
        const QString filter = row.Error.empty() ? Q(LinkVerdictName(row.Verdict))
                                                 : QStringLiteral("Error: ") + Q(row.Error);
        auto* position = new QTableWidgetItem(QString::number(row.Position));
        position->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        const std::array<QTableWidgetItem*, 4> items{
            position, new QTableWidgetItem(OneLine(row.URL)),
            new QTableWidgetItem(OneLine(row.Text)), new QTableWidgetItem(filter)};
        for (int c = 0; c < 4; ++c) {
            if (!filter.isEmpty())
                items[static_cast<size_t>(c)]->setForeground(dropped);
            WorkbenchResults_View->setItem(i, c, items[static_cast<size_t>(c)]);
        }
        if (filter.isEmpty())
            stored.push_back(row.Element);
    }
    // Only the stored elements are outlined. Dropped ones stay listed in the table without an
    // outline.
    m_browser.OutlineElements(stored);
}

void TPathWorkbench_Frm::ResultSelected() {
    const int row = WorkbenchResults_View->currentRow();
    const std::vector<TNode> elements = RowElements();
    // The current row can stay set after the selection is cleared. Without the selectedItems
    // check, a deselection would still outline a row.
    if (row < 0 || row >= static_cast<int>(elements.size()) ||
        WorkbenchResults_View->selectedItems().isEmpty())
        return;
    // All rows' elements are passed together with the selected row's element, which includes
    // preview rows that were not outlined after Preview.
    m_browser.OutlineElements(elements, elements[static_cast<size_t>(row)]);
}

void TPathWorkbench_Frm::WorkbenchPick_BtnToggled(bool On) {
    if (!On) {
        m_browser.SetPickHandler({});
        return;
    }
    ClearResults();
    WorkbenchCount_Lab->setText(QStringLiteral("Click an element of the page..."));
    // The handler holds a QPointer, so a pick that arrives after this form is destroyed does
    // nothing instead of calling into a dead object.
    const QPointer<TPathWorkbench_Frm> self(this);
    // When the browser refuses the handler, the button is unchecked again. Its toggled(false) then
    // clears the handler.
    if (!m_browser.SetPickHandler([self](const TNode& Picked) {
            if (self)
                self->OnPicked(Picked);
        }))
        WorkbenchPick_Btn->setChecked(false);
}

void TPathWorkbench_Frm::OnPicked(const TNode& Picked) {
    {
        // The blocker stops toggled from firing, so WorkbenchPick_BtnToggled does not reset the
        // pick handler from inside this pick callback.
        const QSignalBlocker block(WorkbenchPick_Btn);
        WorkbenchPick_Btn->setChecked(false);
    }
    const bool nextPage = Role() == TPathRole::NextPage;
    // Proposals for the picked element are made for the current role, turned into rows, then
    // filtered by UsableProposals (only for Extra Data).
    m_proposals = UsableProposals(ProposalRows(ProposeNodePaths(m_engine, Picked, Role())));
    // Holds one empty slot per proposal for Next Page and none for other roles. Elsewhere, "Index
    // < m_nextPageChecks.size()" is therefore the test for a next-page proposal.
    m_nextPageChecks.assign(nextPage ? m_proposals.size() : 0, std::nullopt);
    // The page URL is kept so that later next-page clicks reload this page, even if the shown page
    // changes meanwhile.
    m_checkedPage = m_browser.LocationURL();
    WorkbenchProposals_List->clear();
    if (m_proposals.empty()) {
        WorkbenchCount_Lab->setText(
            Role() == TPathRole::ExtraData
                ? QStringLiteral("No path leads to the element picked from the elements of the "
                                 "Link Collection NodePath; pick within one of them, or write "
                                 "the path.")
                : QStringLiteral("No path can name the element picked; pick another one."));
        return;
    }
    for (size_t i = 0; i < m_proposals.size(); ++i)
        WorkbenchProposals_List->addItem(ProposalText(i));
    // The preferred proposal is the general one for links (the links of
    // the list) and the first for a next page (by its text); never one that
    // Test rejects. Next-page proposals are clicked in turn until one
    // reaches another page; the others are clicked when selected.
    // CSS twins come after the NodePath paths, which task files keep.
    std::vector<size_t> order;
    // NodePath proposals are tried before CSS ones. Next-page proposals go in list order; others
    // go from the last one back. For example, with three non-next-page proposals whose Css flags
    // are false, false, true, the order is 1, 0, 2.
    for (const bool css : {false, true})
        for (size_t i = 0; i < m_proposals.size(); ++i) {
            const size_t at = nextPage ? i : m_proposals.size() - 1 - i;
            if (m_proposals[at].Css == css)
                order.push_back(at);
        }
    // The first proposal that passes becomes current, which triggers ProposalSelected and its
    // Test. For Next Page, each proposal tried before it is clicked in the scratch browser.
    for (const size_t i : order) {
        if (ProposalPasses(i)) {
            WorkbenchProposals_List->setCurrentRow(static_cast<int>(i));
            return;
        }
    }
    WorkbenchCount_Lab->setText(
        nextPage ? QStringLiteral("No proposal reaches another page; pick another "
                                  "element or write the path.")
                 : QStringLiteral("No proposal passes Test; pick another "
                                  "element or write the path."));
}

// Each proposal label shows its count and collection path, with the relative path after an arrow.
// A next-page proposal gets a second line with its click outcome, or a note that it is clicked
// when selected.
QString TPathWorkbench_Frm::ProposalText(size_t Index) const {
    const TPathProposal& p = m_proposals[Index];
    QString text = p.Kind == TPathProposal::Exact     ? QStringLiteral("Exact (%1): %2")
                   : p.Kind == TPathProposal::ByClass ? QStringLiteral("By class (%1): %2")
                   : p.Kind == TPathProposal::ByText  ? QStringLiteral("By text (%1): %2")
                                                      : QStringLiteral("General (%1): %2");
    // A CSS proposal's label replaces the kind label and is indented beneath its NodePath twin.
    if (p.Css)
        text = QStringLiteral("    CSS (%1): %2");
    text = text.arg(p.Count).arg(Q(p.CollectionPath));
    if (!p.RelativePath.empty())
        text += QStringLiteral("  \u2192  ") + Q(p.RelativePath);
    if (Index < m_nextPageChecks.size()) {
        const auto& check = m_nextPageChecks[Index];
        text += !check             ? QStringLiteral("\n    (clicked when selected)")
                : check->Paginates ? QStringLiteral("\n    \u2713 ") + Q(check->Message)
                                   : QStringLiteral("\n    \u2717 ") + Q(check->Message);
    }
    return text;
}

void TPathWorkbench_Frm::CheckNextPageProposal(size_t Index) {
    // Returns at once for proposals of other roles, where the checks vector is empty, and for
    // proposals already clicked. Each proposal is therefore clicked at most once per pick.
    if (Index >= m_nextPageChecks.size() || m_nextPageChecks[Index])
        return;
    // Clicked on a fresh load of the page in a browser of its own; the page
    // shown stays as it is.
    WorkbenchCount_Lab->setText(QStringLiteral("Clicking the proposal on the page..."));
    // The form is disabled while the click runs, so no other action starts before the check is
    // stored.
    setEnabled(false);
    try {
        m_nextPageChecks[Index] =
            CheckNextPagePath(ScratchBrowser(), m_checkedPage, m_proposals[Index].CollectionPath);
    } catch (const std::exception& e) {
        // A thrown error is stored as a failed check with its message. The proposal then shows the
        // cross mark and never passes.
        m_nextPageChecks[Index] = TNextPageCheck{false, e.what()};
    }
    setEnabled(true);
    WorkbenchCount_Lab->clear();
    if (QListWidgetItem* item = WorkbenchProposals_List->item(static_cast<int>(Index)))
        item->setText(ProposalText(Index));
}

std::vector<TPathProposal>
TPathWorkbench_Frm::UsableProposals(std::vector<TPathProposal> Proposals) const {
    if (Role() != TPathRole::ExtraData)
        return Proposals;
    // Extra data is read from each element the task collects: only a path
    // from the task's own collection will do, and the collection stays.
    std::string collection = WorkbenchCollection_Edit->text().trimmed().toStdString();
    if (collection.empty() && m_taskSource) {
        TURLExtractParam extract;
        TURLOutputParam output;
        m_taskSource(extract, output);
        collection = extract.LinkCollectionNodePath;
    }
    // Removes proposals without a relative path. When a collection is known, it also removes those
    // starting from any other collection. For example, with the collection "UL.LI", a proposal
    // from "DIV.LI" is dropped.
    std::erase_if(Proposals, [&collection](const TPathProposal& P) {
        return P.RelativePath.empty() || (!collection.empty() && P.CollectionPath != collection);
    });
    return Proposals;
}

// Decides the role in which a proposal is shown, tested and used. With the role Collection, a
// proposal carrying a relative path goes to Link Relative, while one without goes to Collection.
TPathRole TPathWorkbench_Frm::ProposalRole(const TPathProposal& Proposal) const {
    // A relative path stays in the field the workbench was opened for
    // (Extra Data keeps its role).
    if (!Proposal.RelativePath.empty())
        return IsRelative(Role()) ? Role() : TPathRole::LinkRelative;
    return Role() == TPathRole::NextPage ? TPathRole::NextPage : TPathRole::Collection;
}

bool TPathWorkbench_Frm::ProposalPasses(size_t Index) {
    // For a next-page proposal, the check is filled here, so the dereference below always finds a
    // value. A proposal that did not reach another page fails without being tested.
    CheckNextPageProposal(Index);
    if (Index < m_nextPageChecks.size() && !m_nextPageChecks[Index]->Paginates)
        return false;
    const TPathProposal& p = m_proposals[Index];
    const TPathRole role = ProposalRole(p);
    // A relative proposal is tested from its own collection path. Others are tested as the whole
    // path. A pass needs no error and at least one match.
    const TPathTestResult tried =
        IsRelative(role) ? TestNodePath(m_engine, role, p.RelativePath, p.CollectionPath)
                         : TestNodePath(m_engine, role, p.CollectionPath);
    return tried.Error.empty() && tried.Count > 0;
}

TWebBrowser& TPathWorkbench_Frm::ScratchBrowser() {
    // The scratch browser is made on first use, with the main browser's engine and settings, and
    // then kept for later next-page clicks.
    if (!m_scratch) {
        m_scratch = CreateWebBrowser(m_browser.EngineName());
        m_scratch->ApplySettings(m_browser.Settings());
    }
    return *m_scratch;
}

void TPathWorkbench_Frm::ProposalSelected() {
    const int row = WorkbenchProposals_List->currentRow();
    if (row < 0 || row >= static_cast<int>(m_proposals.size()))
        return;
    // A next-page proposal not clicked yet is clicked now.
    CheckNextPageProposal(static_cast<size_t>(row));
    const TPathProposal& p = m_proposals[static_cast<size_t>(row)];
    // The flag makes PathChanged, reached from SetPath, keep this row selected. It is reset before
    // Test so that later typing deselects the row again.
    m_showingProposal = true;
    if (!p.RelativePath.empty())
        SetPath(ProposalRole(p), Q(p.RelativePath), Q(p.CollectionPath));
    else
        SetPath(ProposalRole(p), Q(p.CollectionPath));
    m_showingProposal = false;
    // The chosen proposal is tested right away, so its matches are listed and outlined.
    WorkbenchTest_BtnClick();
}

void TPathWorkbench_Frm::WorkbenchUse_BtnClick() {
    // The collection text is sent for every role, including roles whose Collection field is
    // hidden. The form that receives it puts the collection path along only with a link's relative
    // path.
    Q_EMIT PathChosen(Role(), WorkbenchCollection_Edit->text(), WorkbenchPath_Edit->text());
}

} // namespace linkvane
