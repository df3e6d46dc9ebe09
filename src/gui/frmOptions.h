// The Speed Options dialog: page waits and fetching.
#pragma once

#include "control/TaskEditing.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace linkvane {

/// The speed options: how long a page wait lasts at least, and how pages are
/// fetched (ahead, per host, with a delay, by robots.txt). It shows the texts
/// and hands them back; what they change is ApplySpeedOptionTexts'.
class TOptions_Frm final : public QDialog {
    Q_OBJECT
public:
    explicit TOptions_Frm(QWidget* Parent = nullptr);

    void SetTexts(const TSpeedOptionTexts& Texts);
    /// Disables the fetch-ahead options, with Reason as their hint; an
    /// empty reason enables them.
    void SetFetchUnusedReason(const std::string& Reason);
    TSpeedOptionTexts Texts() const;
    /// Shows the dialog modally, centred on the screen; true for OK.
    bool Execute();

    QComboBox* MinRepeatTimes_Cbo = nullptr;
    QComboBox* MinWaitSeconds_Cbo = nullptr;
    QComboBox* PrefetchCount_Cbo = nullptr;
    QComboBox* PrefetchPerHost_Cbo = nullptr;
    QComboBox* HostDelayMs_Cbo = nullptr;
    QCheckBox* RespectRobotsTxt_Chk = nullptr;
    QPushButton* OK_Btn = nullptr;
    QPushButton* Cancel_Btn = nullptr;

private:
    void OK_BtnClick();
};

} // namespace linkvane
