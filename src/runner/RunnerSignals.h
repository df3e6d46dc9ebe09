#pragma once

#include "runner/uURLExtractor.h"

#include <QObject>
#include <QString>
#include <string>

namespace linkvane {

class TTaskControl;

/// The events of a runner and of its task control as Qt signals, so that any
/// number of listeners can hear them (the window's progress display, its
/// results list, the command-line progress lines). Attaching installs the
/// events; each signal keeps its event's arguments, Sender first.
///
/// An event is installed only once its signal has a receiver: the runner
/// does the work behind an event (reading the page's address for each stored
/// link, copying a link back after the host's check) only for a host that
/// listens.
///
/// CheckLinkValid passes its arguments by reference: a receiver may rewrite
/// the address and the text, or set IsValid to false to drop the link, and
/// each receiver sees what the ones connected before it left. That needs a
/// direct connection (the default between objects of one thread, and the
/// runner runs on the thread of its window); Qt refuses to queue it.
///
/// Attaching takes the events over: handlers set on them directly are
/// replaced. It takes its events back from them when it goes, so attach to
/// objects that outlive it, or call Detach before they go. One object per
/// runner: attaching a second replaces the first one's events.
class TRunnerSignals : public QObject {
    Q_OBJECT

public:
    explicit TRunnerSignals(QObject* Parent = nullptr);
    ~TRunnerSignals() override;

    void Attach(TURLExtractor& Runner);
    void Attach(TTaskControl& Control);
    /// Takes the installed events back from the runner and the task control.
    void Detach();

Q_SIGNALS:
    void BeforeExectuteOneEntry(linkvane::TURLExtractor* Sender, const QString& EntryURL, int URLNo,
                                int URLCount);
    void ExtractedOnePage(linkvane::TURLExtractor* Sender, const QString& EntryURL, int URLNo,
                          int URLCount, int NextPageNo, int RecordCount);
    void AfterExectuteOneEntry(linkvane::TURLExtractor* Sender, const QString& EntryURL, int URLNo,
                               int URLCount);
    void CheckLinkValid(linkvane::TURLExtractor* Sender, QString& LinkURL, QString& LinkText,
                        bool& IsValid);
    void LinkStored(linkvane::TURLExtractor* Sender, const linkvane::TLinkRecord& Link);
    void RowHeld(linkvane::TURLExtractor* Sender, const QString& EntryURL, int HeldCount);

    void TaskLoaded(const std::string& FileName, bool AsNew);
    void TaskStarted();
    void TaskFinished(int Records);

protected:
    void connectNotify(const QMetaMethod& Signal) override;

private:
    /// Installs the events whose signals have receivers; with ClearUnheard
    /// clears the others.
    void InstallRunnerEvents(bool ClearUnheard);
    void InstallControlEvents(bool ClearUnheard);
    template <typename TSignal, typename TEvent, typename THandler>
    void Install(TSignal Signal, TEvent& Event, THandler Handler, bool ClearUnheard);

    TURLExtractor* m_runner = nullptr;
    TTaskControl* m_control = nullptr;
};

} // namespace linkvane
