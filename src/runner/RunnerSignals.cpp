/*
 * Turns the callback members of one runner and one task control into Qt signals. Attach stores the
 * object and installs an emitting lambda for each signal that already has a receiver, clearing the
 * events of signals nobody hears. connectNotify repeats the install for later connections but
 * clears nothing. Every lambda captures this, so both objects call into this one until Detach,
 * which the destructor runs, nulls the events and both pointers.
 */
#include "runner/RunnerSignals.h"

#include "runner/TaskControl.h"

#include <QMetaMethod>

namespace linkvane {

TRunnerSignals::TRunnerSignals(QObject* Parent) : QObject(Parent) {}

// Detaching here keeps the runner and task control from calling lambdas that still point at this
// object once it is gone.
TRunnerSignals::~TRunnerSignals() {
    Detach();
}

// Clearing unheard events here means a runner attached before anyone listens does none of the
// optional work; later connections fill the events in through connectNotify.
void TRunnerSignals::Attach(TURLExtractor& Runner) {
    m_runner = &Runner;
    InstallRunnerEvents(true);
}

void TRunnerSignals::Attach(TTaskControl& Control) {
    m_control = &Control;
    InstallControlEvents(true);
}

// Each event is set to null whoever set it last, and each pointer is cleared, so a second Detach,
// or the destructor after it, does nothing.
void TRunnerSignals::Detach() {
    if (m_runner) {
        m_runner->OnBeforeExectuteOneEntry = nullptr;
        m_runner->OnExtractedOnePage = nullptr;
        m_runner->OnAfterExectuteOneEntry = nullptr;
        m_runner->OnCheckLinkValid = nullptr;
        m_runner->OnLinkStored = nullptr;
        m_runner->OnRowHeld = nullptr;
        m_runner = nullptr;
    }
    if (m_control) {
        m_control->OnTaskLoaded = nullptr;
        m_control->OnTaskStarted = nullptr;
        m_control->OnTaskFinished = nullptr;
        m_control = nullptr;
    }
}

// The signal argument is not used: every signal of both objects is checked again, so one new
// connection installs any event whose signal has gained a receiver.
void TRunnerSignals::connectNotify(const QMetaMethod&) {
    // Connecting may happen inside a handler of the run, so an event that is
    // set (and may be running) is left alone.
    InstallRunnerEvents(false);
    InstallControlEvents(false);
}

/// Sets an empty Event to Handler when Signal has a receiver; with
/// ClearUnheard, clears Event when it has none.
template <typename TSignal, typename TEvent, typename THandler>
void TRunnerSignals::Install(TSignal Signal, TEvent& Event, THandler Handler, bool ClearUnheard) {
    // With a receiver on LinkStored and OnLinkStored empty, the emitting lambda is stored; if
    // OnLinkStored already holds a handler, that handler is kept.
    if (isSignalConnected(QMetaMethod::fromSignal(Signal))) {
        if (!Event) {
            Event = Handler;
        }
    } else if (ClearUnheard) {
        Event = nullptr;
    }
}

void TRunnerSignals::InstallRunnerEvents(bool ClearUnheard) {
    if (!m_runner) {
        return;
    }
    TURLExtractor& r = *m_runner;
    const auto before = [this](TURLExtractor* Sender, const QString& EntryURL, int URLNo,
                               int URLCount) {
        Q_EMIT BeforeExectuteOneEntry(Sender, EntryURL, URLNo, URLCount);
    };
    const auto page = [this](TURLExtractor* Sender, const QString& EntryURL, int URLNo,
                             int URLCount, int NextPageNo, int RecordCount) {
        Q_EMIT ExtractedOnePage(Sender, EntryURL, URLNo, URLCount, NextPageNo, RecordCount);
    };
    const auto after = [this](TURLExtractor* Sender, const QString& EntryURL, int URLNo,
                              int URLCount) {
        Q_EMIT AfterExectuteOneEntry(Sender, EntryURL, URLNo, URLCount);
    };
    const auto check = [this](TURLExtractor* Sender, QString& LinkURL, QString& LinkText,
                              bool& IsValid) {
        Q_EMIT CheckLinkValid(Sender, LinkURL, LinkText, IsValid);
    };
    const auto stored = [this](TURLExtractor* Sender, const TLinkRecord& Link) {
        Q_EMIT LinkStored(Sender, Link);
    };
    Install(&TRunnerSignals::BeforeExectuteOneEntry, r.OnBeforeExectuteOneEntry, before,
            ClearUnheard);
    Install(&TRunnerSignals::ExtractedOnePage, r.OnExtractedOnePage, page, ClearUnheard);
    Install(&TRunnerSignals::AfterExectuteOneEntry, r.OnAfterExectuteOneEntry, after, ClearUnheard);
    Install(&TRunnerSignals::CheckLinkValid, r.OnCheckLinkValid, check, ClearUnheard);
    Install(&TRunnerSignals::LinkStored, r.OnLinkStored, stored, ClearUnheard);
    const auto held = [this](TURLExtractor* Sender, const QString& EntryURL, int HeldCount) {
        Q_EMIT RowHeld(Sender, EntryURL, HeldCount);
    };
    Install(&TRunnerSignals::RowHeld, r.OnRowHeld, held, ClearUnheard);
}

void TRunnerSignals::InstallControlEvents(bool ClearUnheard) {
    if (!m_control) {
        return;
    }
    TTaskControl& c = *m_control;
    const auto loaded = [this](const std::string& FileName, bool AsNew) {
        Q_EMIT TaskLoaded(FileName, AsNew);
    };
    const auto started = [this] { Q_EMIT TaskStarted(); };
    const auto finished = [this](int Records) { Q_EMIT TaskFinished(Records); };
    Install(&TRunnerSignals::TaskLoaded, c.OnTaskLoaded, loaded, ClearUnheard);
    Install(&TRunnerSignals::TaskStarted, c.OnTaskStarted, started, ClearUnheard);
    Install(&TRunnerSignals::TaskFinished, c.OnTaskFinished, finished, ClearUnheard);
}

} // namespace linkvane
