// The NodePath workbench dock: a path tried on the shown page, its selection and proposals.
#pragma once

#include "query/PageQuery.h"
#include "workbench/PathProposal.h"
#include "workbench/PathWorkbench.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace linkvane {

class TWebBrowser;

/// The NodePath workbench: a path tried on the page the browser shows, as
/// a run would evaluate it, with the parse shown as the path is typed; the
/// elements it selects listed and outlined in the page; and paths proposed
/// for an element picked in the page. Evaluation and proposals are the
/// query engine's (query/PathWorkbench, query/PathProposal); this form
/// shows them and forwards.
class TPathWorkbench_Frm final : public QWidget {
    Q_OBJECT
public:
    explicit TPathWorkbench_Frm(TWebBrowser& Browser, QWidget* Parent = nullptr);
    ~TPathWorkbench_Frm() override;

    /// Shows Path in Role; CollectionPath is where relative roles start.
    void SetPath(TPathRole Role, const QString& Path, const QString& CollectionPath = {});
    TPathRole Role() const;
    /// Removes the outline and ends pick mode (the panel was closed).
    void Leave();
    /// Where Preview takes the task's extraction and output parameters from.
    using TTaskSource = std::function<void(TURLExtractParam& Extract, TURLOutputParam& Output)>;
    void SetTaskSource(TTaskSource Source) { m_taskSource = std::move(Source); }

    /// The rows of the last test (for the window's tests).
    const TPathTestResult& LastResult() const { return m_result; }
    const TPagePreview& LastPreview() const { return m_preview; }
    const std::vector<TPathProposal>& Proposals() const { return m_proposals; }
    /// For a next-page pick, what clicking each proposal did (in their
    /// order); nothing for one not clicked yet.
    const std::vector<std::optional<TNextPageCheck>>& NextPageChecks() const {
        return m_nextPageChecks;
    }

    QComboBox* WorkbenchRole_Cbo = nullptr;
    QLineEdit* WorkbenchCollection_Edit = nullptr;
    QLabel* WorkbenchCollection_Lab = nullptr;
    QLineEdit* WorkbenchPath_Edit = nullptr;
    QLabel* WorkbenchParse_Lab = nullptr;
    QPushButton* WorkbenchTest_Btn = nullptr;
    QPushButton* WorkbenchPick_Btn = nullptr;
    QPushButton* WorkbenchPreview_Btn = nullptr;
    QLabel* WorkbenchCount_Lab = nullptr;
    QTableWidget* WorkbenchResults_View = nullptr;
    QListWidget* WorkbenchProposals_List = nullptr;
    QPushButton* WorkbenchUse_Btn = nullptr;

Q_SIGNALS:
    /// "Use": the path (and, for a relative role, the collection path it
    /// starts from) goes into the task.
    void PathChosen(TPathRole Role, const QString& CollectionPath, const QString& Path);

private:
    void UpdateParse();
    void PathChanged();
    void RoleChanged();
    void WorkbenchTest_BtnClick();
    void WorkbenchPreview_BtnClick();
    void ShowError(const std::string& Message);
    void WorkbenchPick_BtnToggled(bool On);
    void OnPicked(const TNode& Picked);
    void ProposalSelected();
    void ResultSelected();
    void WorkbenchUse_BtnClick();
    void ClearResults();
    std::vector<TNode> RowElements() const;
    /// The proposals the role can use: for Extra Data only paths from the
    /// task's own collection.
    std::vector<TPathProposal> UsableProposals(std::vector<TPathProposal> Proposals) const;
    /// The role and paths a proposal is shown and tested in.
    TPathRole ProposalRole(const TPathProposal& Proposal) const;
    /// Whether Test accepts the proposal in its role (and, for a next
    /// page, clicking it reached another page).
    bool ProposalPasses(size_t Index);
    TWebBrowser& ScratchBrowser();
    QString ProposalText(size_t Index) const;
    /// Clicks a next-page proposal not clicked yet (see CheckNextPagePath).
    void CheckNextPageProposal(size_t Index);

    TWebBrowser& m_browser;
    TPageQuery m_engine;
    TPathTestResult m_result;
    TPagePreview m_preview;
    TTaskSource m_taskSource;
    std::vector<TPathProposal> m_proposals;
    std::vector<std::optional<TNextPageCheck>> m_nextPageChecks;
    /// The page the proposals were made on.
    QString m_checkedPage;
    /// Where next-page proposals are clicked, away from the page shown.
    std::unique_ptr<TWebBrowser> m_scratch;
    /// A proposal is being shown: its own change of the path keeps the list.
    bool m_showingProposal = false;
};

} // namespace linkvane
